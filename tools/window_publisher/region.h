// The panel's region as the window publisher writes it: the picture first, then the header
// that announces it, with a new sequence for every new picture only.
#pragma once

#include <cstdint>

#include "picture.h"

namespace window_region {

struct Publication {
    uint8_t* region = nullptr;
    uint32_t sequence = 0;
    uint32_t recenterRequest = 0xFFFFFFFF; // never asks for a recentre: the driver's place stays
    bool active = false;
    window_picture::Size size;
    uint32_t flags = 0;
};

// A region that already holds a header (an earlier run's) goes on from its sequence and keeps
// its recentre request, so the layer neither misses the first picture nor recentres the panel.
Publication open(uint8_t* region);
uint8_t* pictureBytes(Publication& publication);
// Announces the picture just written into `pictureBytes`.
void publish(Publication& publication, window_picture::Size size, bool ownAlpha);
// Says the pictures have stopped: the layer shows the panel's placeholder, or takes the panel
// out of the frames.
void stop(Publication& publication);

} // namespace window_region
