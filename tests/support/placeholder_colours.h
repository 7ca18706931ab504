// The placeholder's colours as the driver sees them, in the panels' byte order (B, G, R, A):
// the state colours inside a black frame with red corners.
#pragma once

#include <cstdint>
#include <vector>

struct Bgra {
    uint8_t b = 0, g = 0, r = 0, a = 255;
    bool operator==(const Bgra&) const = default;
    std::vector<uint8_t> bytes() const { return {b, g, r, a}; }
    static Bgra at(const uint8_t* pixel) { return {pixel[0], pixel[1], pixel[2], pixel[3]}; }
};

namespace colours {
constexpr Bgra black{0, 0, 0}, red{16, 16, 240};
constexpr Bgra yellow{16, 224, 240}, sky{240, 192, 16};  // Main, Inputs
constexpr Bgra orange{16, 128, 240}, green{64, 240, 32}; // in edit mode, fixed to the car
} // namespace colours
