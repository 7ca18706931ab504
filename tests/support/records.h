// What the two watchers of the chain wrote down: the virtual headset's record (what the runtime
// received, whatever our code believes it sent; tests/runtime/record.h has the vocabulary) and
// the Khronos core validation layer's text output.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// Frames of one session that the headset received with the same layers: frames `first` to
// `last` (counted from 1 in the session) carried that many projection layers and quads.
struct FrameSpan {
    uint64_t session = 0;
    uint64_t first = 0;
    uint64_t last = 0;
    int projections = 0;
    int quads = 0;
};

struct HeadsetRecord {
    std::vector<std::string> lines;

    static HeadsetRecord read(const std::string& path);
    // The lines that begin with `word` and a blank, without them.
    std::vector<std::string> starting(const std::string& word) const;
    std::vector<std::string> errors() const { return starting("error"); }
    // Lines that report an object still alive where none should be (live-...=N, N > 0); what a
    // process still held when it ended is not counted.
    std::vector<std::string> leaks() const;
    // The most layers any recorded frame had.
    int mostLayers() const;
    // The swapchains the layers of the last recorded frame named, in layer order.
    std::vector<uint64_t> lastFrameSwapchains() const;
    // The format a swapchain was created with; 0 when the record does not say.
    int64_t swapchainFormat(uint64_t swapchain) const;
    // Every frame of every session that ended, as spans of frames with the same layers.
    std::vector<FrameSpan> frameSpans() const;
    // How many frames those spans hold.
    uint64_t framesReceived() const;
};

// Frames of the application, counted as XrApp counts them, from the first to the last.
struct FrameWindow {
    uint64_t first = 0;
    uint64_t last = 0;
};

// How many of the quads the panels should have added reached the headset. A frame that carries
// the application's layer carries both panels' quads, but for the frames the churn explains:
// the first frame of a session and of every new swapchain, a wait for an image that timed out,
// and the frames in which the driver hid one of the panels (give or take the frames a key takes to
// reach the layer). `offsets` holds, by the headset's session handle, the application's frames
// before that session's first.
struct Coverage {
    uint64_t expected = 0;
    uint64_t missing = 0;
    uint64_t explained = 0;
    double ratio() const {
        return expected == 0 ? 0 : double(expected - missing + explained) / double(expected);
    }
};
Coverage panelCoverage(const HeadsetRecord& record, const std::map<uint64_t, uint64_t>& offsets,
                       const std::vector<FrameWindow>& onePanelHidden);

// Bytes as the headset's record writes them: two lower-case hex digits each.
std::string bytesInHex(const void* data, size_t size);

// The validation layer's findings in its text output: every message but the two DEBUG lines
// it always writes when an instance comes and goes.
std::vector<std::string> validationFindings(const std::string& path);
// Findings without what differs from run to run (the time and the handles' values), once each.
std::set<std::string> findingsInWords(const std::vector<std::string>& findings);
// The findings of `run`, in words, that `control` does not have.
std::vector<std::string> findingsOnlyIn(const std::vector<std::string>& run,
                                        const std::vector<std::string>& control);

// Where each quad of the last composed frame landed in the headset's picture, by its index in
// the frame: its corners in pixels, from the top left, clockwise (x, y each).
using QuadCorners = std::array<float, 8>;
std::map<size_t, QuadCorners> quadCorners(const HeadsetRecord& record);

// The headset's picture of its last frame (view.png in a folder), with the corners its record
// gives for each quad of that frame.
struct HeadsetView {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    std::map<size_t, QuadCorners> quads;

    static HeadsetView read(const std::string& folder);
    // The point of a quad at (u, v), fractions of its width and height from its top left.
    std::array<float, 2> at(size_t layer, float u, float v) const;
    // Whether the picture shows that colour (R, G, B, within 2) at the point or next to it; what
    // it shows there, in words, when not.
    bool shows(size_t layer, float u, float v, const std::array<int, 3>& colour,
               std::string& seen) const;
    // The pairs of quads that cover each other, as "1 and 3".
    std::vector<std::string> overlapping() const;
};

// Where the headset's picture of a frame (view.png and record.txt in `folder`) fails to show
// the flat colours the frame publisher paints on Main and Inputs at the places its record says
// the quads landed, in words; empty when it shows them all.
std::vector<std::string> publishedColoursNotShown(const std::string& folder);
