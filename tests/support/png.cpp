// PNG files through stb, the one place its implementation is compiled.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "support/png.h"

bool writePng(const std::string& path, uint32_t width, uint32_t height,
              const std::vector<uint8_t>& rgb) {
    // The stride of width * 3 says that rows follow each other without padding, so `rgb` must hold
    // width * height * 3 bytes.
    return stbi_write_png(path.c_str(), int(width), int(height), 3, rgb.data(), int(width) * 3) !=
           0;
}

std::vector<uint8_t> bgraToRgb(const std::vector<uint8_t>& bgra) {
    // Eight bytes in give six out: alpha is dropped, and bytes after the last whole pixel are
    // ignored.
    std::vector<uint8_t> rgb(bgra.size() / 4 * 3);
    for (size_t i = 0, j = 0; i + 3 < bgra.size(); i += 4, j += 3) {
        rgb[j] = bgra[i + 2];
        rgb[j + 1] = bgra[i + 1];
        rgb[j + 2] = bgra[i];
    }
    return rgb;
}

std::vector<uint8_t> readPng(const std::string& path, uint32_t& width, uint32_t& height) {
    int w = 0, h = 0, channels = 0;
    // The final 3 makes stb convert to three channels whatever the file holds, which the size of
    // the copy below relies on.
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &channels, 3);
    if (data == nullptr) {
        return {};
    }
    width = uint32_t(w);
    height = uint32_t(h);
    std::vector<uint8_t> rgb(data, data + size_t(w) * size_t(h) * 3);
    stbi_image_free(data);
    return rgb;
}
