# One panel per measure of samples.csv against time: gnuplot -e "csv='...'; png='...'" soak.gnuplot
set terminal png size 1000,1200 font ",10"
set output png
set datafile separator ","
set key off
set grid
set xlabel "minutes"
set multiplot layout 5,1 title "Tidewright VR soak: the simulator process"
set ylabel "MB"
set title "private bytes"
plot csv using ($1/60):($2/1e6) every ::1 with linespoints pointtype 7 pointsize 0.4
set ylabel "handles"
set title "handles"
plot csv using ($1/60):3 every ::1 with linespoints pointtype 7 pointsize 0.4
set ylabel "objects"
set title "GDI objects"
plot csv using ($1/60):4 every ::1 with linespoints pointtype 7 pointsize 0.4
set title "USER objects"
plot csv using ($1/60):5 every ::1 with linespoints pointtype 7 pointsize 0.4
set ylabel "references"
set title "immediate context references"
plot csv using ($1/60):6 every ::1 with linespoints pointtype 7 pointsize 0.4
unset multiplot
