// The player's car, from the session information the simulator publishes as YAML text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// DriverInfo's DriverCarIdx, then the entry of DriverInfo's Drivers with that CarIdx, then its
// CarPath; empty when any of them is missing. The text is outside input: it is read once, from
// start to end, and nothing beyond it.
std::string playerCarPath(std::string_view yaml);

// A car path as a folder name: letters, digits, space, '-' and '_' kept, every other byte '_',
// at most `carFolderMaxLength` bytes. Leading and trailing spaces become '_' (Windows drops a
// trailing one) and a device name (CON, NUL, COM1...) gets a '_' after it. Empty for an empty
// path.
constexpr size_t carFolderMaxLength = 64;
std::string carFolderName(std::string_view carPath);
