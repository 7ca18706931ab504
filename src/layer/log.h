// The data folder and the diagnostic log, the layer's only way of reporting.
#pragma once

#include <cstdint>
#include <string>

// "<Documents>\iRacing\TidewrightVR", created on every call; "." without a Documents folder.
std::string dataDirectory();

// Appends "[hh:mm:ss.mmm] message" and CR LF to the log. Never fails, never throws.
void layerLog(const std::string& message) noexcept;

// Numbers in messages: integers in plain decimal, floats as printf "%f" writes them.
std::string decimal(int64_t value);
std::string decimal(uint64_t value);
inline std::string decimal(int32_t value) {
    return decimal(int64_t(value));
}
inline std::string decimal(uint32_t value) {
    return decimal(uint64_t(value));
}
std::string sixDecimals(double value);
