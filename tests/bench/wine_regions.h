// The companion apps inside a Wine benchmark's own process: the frame sources at 1024 x 600,
// Main's and Inputs' first, then panels 3 to 8 as asked.
#pragma once

#include <cstring>

#include "panels/frame_source_layout.h"
#include "platform/windows/win32.h"

inline constexpr uint32_t width = 1024, height = 600;
inline constexpr size_t pictureBytes = size_t(width) * height * 4;
inline constexpr int mostPanels = 8;

// Companion apps in this process: a region each, with a picture.
struct Regions {
    HANDLE mappings[mostPanels] = {};
    uint8_t* views[mostPanels] = {};
    int count = 0;

    // Regions for the panels up to `panels`, those there already kept.
    bool create(int panels = 2) {
        const wchar_t* names[mostPanels] = {frame_source::mainRegionName,
                                            frame_source::inputsRegionName};
        for (int p = 2; p < mostPanels; ++p) {
            names[p] = frame_source::extraRegionNames[p - 2];
        }
        for (int p = count; p < panels; ++p) {
            mappings[p] = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                             DWORD(frame_source::regionSize), names[p]);
            views[p] = mappings[p] != nullptr
                           ? static_cast<uint8_t*>(MapViewOfFile(mappings[p], FILE_MAP_ALL_ACCESS,
                                                                 0, 0, frame_source::regionSize))
                           : nullptr;
            if (views[p] == nullptr) {
                return false;
            }
            for (size_t i = 0; i < pictureBytes; ++i) {
                views[p][frame_source::pictureOffset + i] = uint8_t(i * 7 + p);
            }
            const PanelFrameHeader header{frame_source::magic, 0, 1, 1, width, height, 0xFFFFFFFF};
            std::memcpy(views[p], &header, sizeof header);
            count = p + 1;
        }
        return true;
    }
    // Every app says that its sequence changes with every new picture (flag bit 1), and none
    // publishes a new one.
    void noNewPictures() {
        for (int p = 0; p < count; ++p) {
            const uint32_t flags = frame_source::flagNewPicturesOnly;
            std::memcpy(views[p] + 0x04, &flags, sizeof flags);
        }
    }
    // And new ones again, in every frame, as before.
    void everyPictureNew() {
        for (int p = 0; p < count; ++p) {
            const uint32_t flags = 0;
            std::memcpy(views[p] + 0x04, &flags, sizeof flags);
        }
    }
    ~Regions() {
        for (int p = 0; p < count; ++p) {
            if (views[p] != nullptr) {
                UnmapViewOfFile(views[p]);
            }
            if (mappings[p] != nullptr) {
                CloseHandle(mappings[p]);
            }
        }
    }
};
