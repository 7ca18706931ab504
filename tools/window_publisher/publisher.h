// The window publisher's loop, on a desktop it is given: the Windows desktop in the program,
// a scripted one in the host suites.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "choice.h"
#include "picture.h"

namespace window_publisher {

enum class Shown { gone, hidden, minimised, shown };

// What the desktop says of a window now.
struct Details {
    Shown shown = Shown::gone;
    uint32_t clientWidth = 0, clientHeight = 0;
    window_picture::Transparency transparency;
    bool ownPictureOnly = false;  // a layered window drawn by UpdateLayeredWindow
    bool refusesCapture = false;  // its display affinity keeps it out of captures
    bool higherIntegrity = false; // a program run with more rights than the publisher's
    bool notAnswering = false;    // its thread has not taken messages for seconds
};

// PrintWindow first; BitBlt from the window's device context where it draws nothing; the screen
// under the window for a layered window whose picture only the system holds.
enum class Method { printWindow, bitBlt, screen };

struct Capture {
    enum Outcome { taken, drewNothing, failed, timedOut, busy } outcome = failed;
    // The client area's pixels, top-down BGRA rows `width * 4` bytes apart. The last capture
    // taken stays valid through the next one, so that the two can be compared.
    const uint8_t* pixels = nullptr;
};

struct Desktop {
    virtual ~Desktop() = default;
    virtual std::vector<window_choice::Window> windows() = 0;
    virtual Details details(uint64_t window) = 0;
    // The client area at this size (the size `details` gave). `deciding`: the method's first
    // try on this window, which must tell a capture that drew nothing from one that did.
    virtual Capture capture(uint64_t window, Method method, uint32_t width, uint32_t height,
                            bool deciding) = 0;
    virtual double now() = 0; // seconds
    virtual void waitUntil(double time) = 0;
    virtual bool stopRequested() = 0; // Ctrl+C
    virtual double processorSeconds() = 0;
};

struct Options {
    window_choice::Query query;
    std::wstring panelName; // "Main", "Inputs", "panel 3"
    double fps = 30;
    std::optional<window_picture::Rect> crop; // within the client area
    double seconds = 0;                       // 0: until Ctrl+C
    bool wait = false;                        // wait for the window rather than give up
};

// The exit codes, which the README lists.
enum Exit : int {
    done = 0,
    noWindow = 3,
    captureRefused = 4,
};

// Publishes the chosen window into the region (a panel's whole mapped region) until the time is
// up or Ctrl+C, and returns the exit code. Every line for the driver goes to `say`.
int run(const Options& options, Desktop& desktop, uint8_t* region,
        const std::function<void(const std::wstring&)>& say);

} // namespace window_publisher
