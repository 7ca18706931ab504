#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool writePng(const std::string& path, uint32_t width, uint32_t height,
              const std::vector<uint8_t>& rgb);
std::vector<uint8_t> bgraToRgb(const std::vector<uint8_t>& bgra);
// RGB, or empty when the file cannot be read.
std::vector<uint8_t> readPng(const std::string& path, uint32_t& width, uint32_t& height);
