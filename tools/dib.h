// The description of a top-down 32-bit DIB: rows from top to bottom, blue, green, red, alpha,
// as a panel's region holds a picture.
#pragma once

#include <cstdint>

#include "platform/windows/win32.h"

inline BITMAPINFO topDownDib(uint32_t width, uint32_t height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = LONG(width);
    info.bmiHeader.biHeight = -LONG(height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}
