/*
 * Keeps a local copy of the panel's header state and writes it out whole after each change.
 * Opening takes over what an earlier writer left, publishing announces the bytes already placed at
 * the picture offset, and stopping clears the active mark.
 */
#include "region.h"

#include <atomic>
#include <cstring>

#include "panels/frame_source_layout.h"

namespace window_region {

namespace {

void writeHeader(const Publication& publication) {
    const PanelFrameHeader header{frame_source::magic,          publication.flags,
                                  publication.active ? 1u : 0u, publication.sequence,
                                  publication.size.width,       publication.size.height,
                                  publication.recenterRequest};
    // The picture's bytes before the header's: the layer reads the header first.
    std::atomic_thread_fence(std::memory_order_release);
    std::memcpy(publication.region, &header, sizeof header);
}

} // namespace

Publication open(uint8_t* region) {
    Publication publication;
    publication.region = region;
    PanelFrameHeader header{};
    std::memcpy(&header, region, sizeof header);
    // Without the magic the defaults stay: inactive, so stop() writes nothing before a first
    // publish().
    if (header.magic == frame_source::magic) {
        publication.sequence = header.sequence;
        publication.recenterRequest = header.recenterRequest;
        // A writer that ended without clearing `active` left its picture showing: the first
        // stop clears it.
        publication.active = header.active != 0;
        publication.size = {header.pictureWidth, header.pictureHeight};
        publication.flags = header.flags;
    }
    return publication;
}

uint8_t* pictureBytes(Publication& publication) {
    return publication.region + frame_source::pictureOffset;
}

// The caller must have filled pictureBytes() first; this writes only the header.
void publish(Publication& publication, window_picture::Size size, bool ownAlpha) {
    publication.sequence += 1;
    // The reserved value is skipped, so no picture carries it.
    if (publication.sequence == frame_source::noSequence) {
        publication.sequence = 0;
    }
    publication.size = size;
    publication.flags =
        frame_source::flagNewPicturesOnly | (ownAlpha ? frame_source::flagOwnAlpha : 0u);
    publication.active = true;
    writeHeader(publication);
}

void stop(Publication& publication) {
    // Repeated stops leave the region untouched. The sequence stays, and the next picture counts
    // on from it.
    if (!publication.active) {
        return;
    }
    publication.active = false;
    writeHeader(publication);
}

} // namespace window_region
