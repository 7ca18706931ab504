// Panel files as the layer writes them, byte for byte: each panel at its default place, and
// Main fixed to the car and enlarged.
#pragma once

namespace panel_files {

constexpr const char* defaultMain = "mode=world\r\nscale=1\r\npx=0.04\r\npy=-0.12\r\npz=-0.55\r\n"
                                    "qx=-0.069756\r\nqy=0\r\nqz=0\r\nqw=0.997564\r\n";
constexpr const char* defaultInputs = "mode=world\r\nscale=1\r\npx=0.56\r\npy=-0.12\r\npz=-0.55\r\n"
                                      "qx=-0.069756\r\nqy=0\r\nqz=0\r\nqw=0.997564\r\n";
constexpr const char* carMain = "mode=car\r\nscale=1.2\r\npx=0.31\r\npy=-0.1\r\npz=-0.52\r\n"
                                "qx=-0.069756\r\nqy=0\r\nqz=0\r\nqw=0.997564\r\n"
                                "car_px=0.3\r\ncar_py=-0.09\r\ncar_pz=-0.48\r\n"
                                "car_qx=-0.069756\r\ncar_qy=0\r\ncar_qz=0\r\ncar_qw=0.997564\r\n"
                                "fix_px=0.01\r\nfix_py=-0.01\r\nfix_pz=-0.04\r\n"
                                "fix_qx=0\r\nfix_qy=0\r\nfix_qz=0\r\nfix_qw=1\r\n";

} // namespace panel_files
