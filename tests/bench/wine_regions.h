// The companion app inside a Wine benchmark's own process: both frame sources at 1024 x 600.
#pragma once

#include <cstring>

#include "panels/frame_source_layout.h"
#include "platform/windows/win32.h"

inline constexpr uint32_t width = 1024, height = 600;
// Four bytes a pixel: 1024 x 600 x 4 = 2,457,600. The cast comes first so that the product is
// computed in size_t, not in 32 bits.
inline constexpr size_t pictureBytes = size_t(width) * height * 4;

// A companion app in this process: both regions, each with a picture that changes now and then.
struct Regions {
    HANDLE mappings[2] = {};
    uint8_t* views[2] = {};
    bool create() {
        const wchar_t* names[] = {frame_source::mainRegionName, frame_source::inputsRegionName};
        for (int p = 0; p < 2; ++p) {
            mappings[p] = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                             DWORD(frame_source::regionSize), names[p]);
            views[p] = mappings[p] != nullptr
                           ? static_cast<uint8_t*>(MapViewOfFile(mappings[p], FILE_MAP_ALL_ACCESS,
                                                                 0, 0, frame_source::regionSize))
                           : nullptr;
            // Giving up here leaves the handles and views made so far in the arrays, where the
            // destructor finds and releases them.
            if (views[p] == nullptr) {
                return false;
            }
            // The cast keeps the low eight bits, so the pattern repeats every 256 bytes and the
            // second panel is one step ahead: byte 40 is 280 - 256 = 24 in the first and 25 in the
            // second.
            for (size_t i = 0; i < pictureBytes; ++i) {
                views[p][frame_source::pictureOffset + i] = uint8_t(i * 7 + p);
            }
            // Copied in after the picture, so the header never describes bytes that are not there
            // yet.
            const PanelFrameHeader header{frame_source::magic, 0, 1, 1, width, height, 0xFFFFFFFF};
            std::memcpy(views[p], &header, sizeof header);
        }
        return true;
    }
    // Also cleans up after a create() that stopped halfway, hence the null checks.
    ~Regions() {
        for (int p = 0; p < 2; ++p) {
            if (views[p] != nullptr) {
                UnmapViewOfFile(views[p]);
            }
            if (mappings[p] != nullptr) {
                CloseHandle(mappings[p]);
            }
        }
    }
};
