@echo off
rem Unregisters Tidewright VR from the OpenXR loader: this copy and any older copy of it, for all
rem users by default (administrator rights needed) or with /user for the current account only.
rem Other layers are left alone.
setlocal EnableExtensions

set "SCOPE=HKLM"
if /i "%~1"=="/user" set "SCOPE=HKCU"
set "KEY=%SCOPE%\SOFTWARE\Khronos\OpenXR\1\ApiLayers\Implicit"
set "FAILED="

for /f "delims=" %%L in ('reg query "%KEY%" 2^>nul') do call :removeIfOurs "%%L"
if defined FAILED goto refused
echo Tidewright VR is no longer registered under %KEY%.
exit /b 0

:refused
if /i "%SCOPE%"=="HKLM" (
    echo Removing the layer for all users needs administrator rights.
    echo Right-click uninstall-layer.cmd and choose "Run as administrator".
) else (
    echo Could not write to %KEY%.
)
exit /b 1

rem One line of "reg query": four blanks, the value's name, four blanks, REG_DWORD, its data.
:removeIfOurs
set "LINE=%~1"
set "LINE=%LINE:    REG_DWORD=|%"
for /f "tokens=1 delims=|" %%N in ("%LINE%") do set "NAME=%%N"
set "NAME=%NAME:~4%"
if /i not "%NAME:~-18%"=="Tidewright_VR.json" exit /b 0
reg delete "%KEY%" /v "%NAME%" /f >nul 2>&1
if errorlevel 1 (
    set "FAILED=1"
) else (
    echo Removed: %NAME%
)
exit /b 0
