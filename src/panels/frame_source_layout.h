// The shared-memory layout of a panel's frame source, as the companion application writes it.
// The layer and the test publishers both include this one declaration.
#pragma once

#include <cstddef>
#include <cstdint>

namespace frame_source {

// "TVR1" as a four-character constant: the bytes 31 52 56 54 in memory.
constexpr uint32_t magic = 0x54565231;

constexpr size_t headerBlockSize = 0x1000;
constexpr size_t pictureOffset = headerBlockSize;
constexpr uint32_t maxPictureWidth = 1024;
constexpr uint32_t maxPictureHeight = 600;
constexpr uint32_t minPictureSide = 64;
constexpr size_t regionSize = pictureOffset + size_t(maxPictureWidth) * maxPictureHeight * 4;
static_assert(regionSize == 0x259000);

// A sequence the writer never publishes; the layer's "no picture taken yet" mark.
constexpr uint32_t noSequence = 0xFFFFFFFF;

// The header's flags; the other bits are not read.
constexpr uint32_t flagOwnAlpha = 1u << 0;        // the picture's alpha is its transparency
constexpr uint32_t flagNewPicturesOnly = 1u << 1; // the sequence changes with every new picture

constexpr const wchar_t* mainRegionName = L"Local\\Tidewright_VR_Main";
constexpr const wchar_t* inputsRegionName = L"Local\\Tidewright_VR_Inputs";
// Panels 3 to 8, each from a companion app of its own.
constexpr const wchar_t* extraRegionNames[] = {
    L"Local\\Tidewright_VR_Panel3", L"Local\\Tidewright_VR_Panel4", L"Local\\Tidewright_VR_Panel5",
    L"Local\\Tidewright_VR_Panel6", L"Local\\Tidewright_VR_Panel7", L"Local\\Tidewright_VR_Panel8"};

} // namespace frame_source

struct PanelFrameHeader {
    uint32_t magic;
    uint32_t flags;
    uint32_t active;
    uint32_t sequence;
    uint32_t pictureWidth;
    uint32_t pictureHeight;
    uint32_t recenterRequest;
};

static_assert(sizeof(PanelFrameHeader) == 28);
static_assert(offsetof(PanelFrameHeader, flags) == 0x04);
static_assert(offsetof(PanelFrameHeader, active) == 0x08);
static_assert(offsetof(PanelFrameHeader, sequence) == 0x0C);
static_assert(offsetof(PanelFrameHeader, pictureWidth) == 0x10);
static_assert(offsetof(PanelFrameHeader, pictureHeight) == 0x14);
static_assert(offsetof(PanelFrameHeader, recenterRequest) == 0x18);
