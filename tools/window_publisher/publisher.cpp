/*
 * Captures one window of the desktop at a set pace and publishes its picture into a panel's
 * region. Each pass asks the desktop for the window's state, turns the panel off while there is
 * nothing to show, captures with the method found to work, and writes a picture only when the
 * shown part has changed. What is known of the window sits in one record, replaced whole when
 * another window is taken, so its method, last capture and messages start afresh together. A
 * picture's bytes go into the region before the header that announces them, and the publication is
 * stopped once the loop ends.
 */
#include "publisher.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "region.h"

namespace window_publisher {

namespace {

using window_choice::Window;
using window_picture::Rect;
using window_picture::Size;

// Holds 511 characters at most, so callers join titles and panel names, which may be long, to the
// result instead of passing them in. The values go through C varargs: each must have the very type
// its pattern names.
std::wstring format(const wchar_t* pattern, auto... values) {
    wchar_t text[512];
    std::swprintf(text, 512, pattern, values...);
    return text;
}

// Completes a phrase that ends in "window"; a program, when given, is named and the title part is
// left out.
std::wstring sought(const window_choice::Query& query) {
    return query.program.empty() ? L"whose title holds \"" + query.titlePart + L"\""
                                 : L"of " + query.program;
}

// The part of the client area that is shown: the crop, cut to the client area.
Rect shownPart(const Options& options, uint32_t width, uint32_t height) {
    if (!options.crop) {
        return {0, 0, width, height};
    }
    const Rect& crop = *options.crop;
    // Must come before the subtractions below: they are unsigned, and a crop that starts past the
    // edge would wrap to a huge size. The empty result is what tick() takes for a crop outside the
    // window.
    if (crop.x >= width || crop.y >= height) {
        return {};
    }
    // In a client area 800 wide, a crop at x 700 and 200 wide keeps min(200, 800 - 700) = 100.
    return {crop.x, crop.y, std::min(crop.width, width - crop.x),
            std::min(crop.height, height - crop.y)};
}

// At 30 pictures a second this is about one second of failures.
constexpr int failuresBeforeChoosingAgain = 30;

// One chosen window, and what has been said of it.
struct Chosen {
    uint64_t id = 0;
    std::wstring title;
    // Empty until a first capture succeeds, and again after too many failures.
    std::optional<Method> method;
    int failures = 0;                // captures in a row that failed with the method
    bool screenWithoutAlpha = false; // the screen under a layered window holds no alpha
    // The state last told to the driver. It starts as shown, so a newly chosen window is not
    // announced as "shown again".
    Shown saidShown = Shown::shown;
    bool saidNotAnswering = false;
    bool saidTransparency = false;
    bool saidCropOutside = false;
    Size saidFit;
    // The last capture taken, to compare the next with.
    const uint8_t* last = nullptr;
    // The size of the whole client area, not of the crop, since the rows of `last` are laid out by
    // it.
    uint32_t lastWidth = 0, lastHeight = 0;
};

// Keeps references to the options, the desktop and `say`, which must outlive it. The publication
// and the chosen window carry over from one tick to the next.
class Loop {
public:
    Loop(const Options& o, Desktop& d, uint8_t* region,
         const std::function<void(const std::wstring&)>& s)
        : options(o), desktop(d), say(s), publication(window_region::open(region)) {}

    int run() {
        say(L"Publishing into " + options.panelName + L" the window " + sought(options.query) +
            format(L", %g pictures a second at most.", options.fps));
        // choose() runs first in either case, so a window that is already there is taken at once
        // even when waiting is allowed.
        if (!choose() && !options.wait) {
            say(L"No window " + sought(options.query) + L".");
            window_region::stop(publication); // an earlier run's picture, if it left one
            return noWindow;
        }
        if (!window) {
            say(L"Waiting for a window " + sought(options.query) + L".");
        }
        const double start = desktop.now();
        const double busyBefore = desktop.processorSeconds(); // not the program's start
        // The floor of 0.1 keeps a rate of zero or less from dividing by zero or going negative:
        // the slowest pace is one tick in 10 s.
        const double interval = 1.0 / std::max(options.fps, 0.1);
        double next = start;
        int exit = done;
        while (!desktop.stopRequested() &&
               (options.seconds <= 0 || desktop.now() - start < options.seconds)) {
            // `done` from a tick means go on; another code ends the loop and becomes the exit
            // code.
            exit = tick();
            if (exit != done) {
                break;
            }
            // Counted from the planned time, not from now, so that small delays do not add up and
            // lower the rate.
            next += interval;
            const double now = desktop.now();
            if (next < now) {
                next = now; // behind: no burst to catch up
            }
            desktop.waitUntil(next);
        }
        window_region::stop(publication);
        // A refused capture has already given its reason, so the summary is only for a run that
        // ended by time or request.
        if (exit == done) {
            const double elapsed = std::max(desktop.now() - start, 1e-9);
            const double busy = desktop.processorSeconds() - busyBefore;
            // With 2 s of processor time over 10 s and 400 captures, this says 20 % of one core
            // and 5 ms a capture.
            say(format(L"Stopped after %.1f s: %llu captures, %llu new pictures; %.1f %% of one "
                       L"core (%.2f ms a capture).",
                       elapsed, (unsigned long long)captures, (unsigned long long)pictures,
                       100.0 * busy / elapsed, captures ? 1000.0 * busy / double(captures) : 0.0));
        }
        return exit;
    }

private:
    const Options& options;
    Desktop& desktop;
    const std::function<void(const std::wstring&)>& say;
    window_region::Publication publication;
    std::optional<Chosen> window;
    double lookedAt = -1e9;
    uint64_t captures = 0, pictures = 0;

    // Takes the best match; true when there is one.
    bool choose() {
        // Set even when nothing matches, as tick() spaces its searches by it.
        lookedAt = desktop.now();
        const std::vector<Window> all = desktop.windows();
        const window_choice::Choice choice = window_choice::choose(options.query, all);
        // Without a match the current window is kept, and the same window keeps its record, so its
        // method and messages are not gone through again.
        if (choice.window == nullptr || (window && window->id == choice.window->id)) {
            return choice.window != nullptr;
        }
        window = Chosen{};
        window->id = choice.window->id;
        window->title = choice.window->title;
        std::wstring line = L"Window: \"" + window->title + L"\" of " + choice.window->program +
                            format(L", its client area %ux%u.", choice.window->clientWidth,
                                   choice.window->clientHeight);
        if (choice.matching > 1) {
            line += format(L" The largest shown of the %zu that match.", choice.matching);
        }
        say(line);
        return true;
    }

    // Needs a chosen window: the title is read from its record.
    void sayOf(const std::wstring& what) { say(L"\"" + window->title + L"\": " + what); }

    // Off the headset until the window is back; says why once.
    void off(Shown why) {
        // Does nothing when already stopped, so off() can be called on every tick.
        window_region::stop(publication);
        window->last = nullptr; // the next capture is published, whatever it holds
        if (window->saidShown == why) {
            return;
        }
        window->saidShown = why;
        if (why == Shown::minimised) {
            sayOf(L"minimised; the panel is off until it is shown again.");
        } else if (why == Shown::hidden) {
            sayOf(L"hidden; the panel is off until it is shown again.");
        }
    }

    int tick() {
        // Read before any choose() below moves `lookedAt`; it limits listing all windows to about
        // once a second while waiting or hidden.
        const bool lookAgain = desktop.now() - lookedAt >= 1.0;
        if (!window) {
            if (lookAgain) {
                choose();
            }
            return done;
        }
        Details details = desktop.details(window->id);
        if (details.shown == Shown::gone) {
            // Said before the reset, which drops the title the message needs. The search that
            // follows does not wait for the second to pass.
            sayOf(L"closed; waiting for a window " + sought(options.query) + L" again.");
            window_region::stop(publication);
            window.reset();
            choose();
            return done;
        }
        if (details.higherIntegrity) {
            sayOf(L"cannot be captured: its program runs with more rights than this one (as "
                  L"administrator); start the publisher the same way.");
            return captureRefused;
        }
        if (details.refusesCapture) {
            sayOf(L"cannot be captured: the window keeps itself out of captures (its display "
                  L"affinity).");
            return captureRefused;
        }
        // Without this, an empty client area would give an empty part below and be reported as a
        // crop that lies outside.
        if (details.shown == Shown::shown &&
            (details.clientWidth == 0 || details.clientHeight == 0)) {
            details.shown = Shown::hidden; // nothing of it to show
        }
        if (details.shown != Shown::shown) {
            off(details.shown);
            if (lookAgain) {
                choose(); // a shown match that came meanwhile takes its place
            }
            return done;
        }
        if (window->saidShown != Shown::shown) {
            window->saidShown = Shown::shown;
            sayOf(L"shown again.");
        }
        // Returns without stopping the publication or trying a capture, so the panel goes on
        // showing the last picture.
        if (details.notAnswering) {
            notAnswering();
            return done;
        }
        const Rect part = shownPart(options, details.clientWidth, details.clientHeight);
        if (part.width == 0 || part.height == 0) {
            if (!window->saidCropOutside) {
                window->saidCropOutside = true;
                sayOf(format(L"the crop lies outside its client area of %ux%u; the panel is off.",
                             details.clientWidth, details.clientHeight));
            }
            // The state is already `shown` here, so off() stops the picture and forgets the last
            // capture but adds no message of its own.
            off(Shown::shown);
            return done;
        }
        // Lets the message come again if a later resize leaves the crop outside once more.
        window->saidCropOutside = false;
        Capture capture;
        if (!takeCapture(details, capture)) {
            return captureRefused;
        }
        // Not the same as a failure: the window is reported as not answering, and only a capture
        // that is taken withdraws that.
        if (capture.outcome == Capture::timedOut || capture.outcome == Capture::busy) {
            notAnswering();
            return done;
        }
        if (capture.outcome != Capture::taken) {
            return done; // a failure of this one capture: the last picture stays
        }
        if (window->saidNotAnswering) {
            window->saidNotAnswering = false;
            sayOf(L"answering again.");
        }
        ++captures;
        const size_t stride = size_t(details.clientWidth) * 4;
        // The sizes are compared first because both buffers are read with one stride. Only the
        // shown part counts: a change outside the crop publishes nothing.
        const bool same = window->last != nullptr && window->lastWidth == details.clientWidth &&
                          window->lastHeight == details.clientHeight &&
                          window_picture::samePixels(window->last, capture.pixels, stride, part);
        // Moved on even when the pictures are the same, because an older capture is valid only
        // through the one after it.
        window->last = capture.pixels;
        window->lastWidth = details.clientWidth;
        window->lastHeight = details.clientHeight;
        if (same && publication.active) {
            return done; // nothing new: the layer copies nothing
        }
        window_picture::Transparency transparency = details.transparency;
        // Only the kind is dropped; the window's constant alpha still applies.
        if (window->screenWithoutAlpha) {
            transparency.kind = window_picture::Transparency::none;
        }
        sayOnce(transparency, part);
        // Must be complete before publish() below, whose header tells the layer that the picture
        // is there.
        window_picture::makePicture(capture.pixels, stride, part, transparency,
                                    window_region::pictureBytes(publication));
        const Size fit = window_picture::fitted({part.width, part.height});
        const Size size = window_picture::published(fit);
        // The picture is flagged as having its own alpha also when the published size differs from
        // the fitted one, even for an opaque window.
        window_region::publish(publication, size, transparency.any() || !(size == fit));
        ++pictures;
        return done;
    }

    void notAnswering() {
        if (!window->saidNotAnswering) {
            window->saidNotAnswering = true;
            sayOf(L"not answering; its last picture stays.");
        }
    }

    // Captures with the window's method, choosing it at its first capture: PrintWindow, which
    // takes what DirectX and DirectComposition draw, else BitBlt from its device context. False
    // when no method serves.
    bool takeCapture(const Details& details, Capture& capture) {
        if (window->method) {
            capture = desktop.capture(window->id, *window->method, details.clientWidth,
                                      details.clientHeight, false);
            // A method that keeps failing is chosen anew, PrintWindow first.
            window->failures = capture.outcome == Capture::failed ? window->failures + 1 : 0;
            // Only failures in a row count, as any other outcome sets the count to 0. The next
            // tick then decides anew, and the run ends if neither PrintWindow nor the fallback
            // works.
            if (window->failures >= failuresBeforeChoosingAgain) {
                window->method.reset();
                window->failures = 0;
            }
            return true;
        }
        capture = desktop.capture(window->id, Method::printWindow, details.clientWidth,
                                  details.clientHeight, true);
        if (capture.outcome == Capture::taken) {
            window->method = Method::printWindow;
            sayOf(L"captured with PrintWindow.");
            return true;
        }
        // A window that does not answer tells nothing of the method, so none is set and the next
        // tick tries PrintWindow again.
        if (capture.outcome == Capture::timedOut || capture.outcome == Capture::busy) {
            return true;
        }
        const Method fallback = details.ownPictureOnly ? Method::screen : Method::bitBlt;
        capture =
            desktop.capture(window->id, fallback, details.clientWidth, details.clientHeight, true);
        // With PrintWindow already ruled out there is nothing left to try, so tick() ends the run
        // with captureRefused.
        if (capture.outcome != Capture::taken) {
            sayOf(details.ownPictureOnly
                      ? L"cannot be captured: PrintWindow drew nothing, a layered window's "
                        L"picture is not in its device context, and the screen could not be read."
                      : L"cannot be captured: PrintWindow drew nothing and BitBlt failed.");
            return false;
        }
        window->method = fallback;
        if (fallback == Method::screen) {
            sayOf(L"captured from the screen under it; PrintWindow drew nothing, and a layered "
                  L"window's picture is not in its device context.");
            // Judged once, on the shown part of this first capture, and kept for the captures that
            // follow.
            const Rect part = shownPart(options, details.clientWidth, details.clientHeight);
            window->screenWithoutAlpha = !window_picture::carriesAlpha(
                capture.pixels, size_t(details.clientWidth) * 4, part);
            if (window->screenWithoutAlpha) {
                sayOf(L"the screen holds no alpha there: opaque, with what lies behind it.");
            }
            return true;
        }
        sayOf(L"captured with BitBlt from its device context; PrintWindow drew nothing.");
        return true;
    }

    void sayOnce(const window_picture::Transparency& t, const Rect& part) {
        // The flag is set only once there is transparency to report, so a window that becomes
        // transparent later is still announced.
        if (!window->saidTransparency && t.any()) {
            window->saidTransparency = true;
            if (t.kind == window_picture::Transparency::ownAlpha) {
                sayOf(L"transparent where its own alpha is (a layered window).");
            } else if (t.kind == window_picture::Transparency::colourKey) {
                // The key is stored blue, green, red like the pixels, hence the reversed indices.
                sayOf(format(L"transparent where it shows its key colour (red %u, green %u, "
                             L"blue %u).",
                             t.key[2], t.key[1], t.key[0]));
            }
            if (t.constantAlpha != 255) {
                // An alpha of 128 gives 50.2, said as 50 %.
                sayOf(format(L"at its own opacity of %u %%.",
                             unsigned(std::lround(t.constantAlpha * 100.0 / 255.0))));
            }
        }
        const Size fit = window_picture::fitted({part.width, part.height});
        // Said again when a resize changes the fitted size; a part that fits unscaled is
        // remembered without a message.
        if (!(fit == window->saidFit)) {
            window->saidFit = fit;
            if (fit.width != part.width || fit.height != part.height) {
                sayOf(format(L"%ux%u fitted within 1024x600 as %ux%u.", part.width, part.height,
                             fit.width, fit.height));
            }
        }
    }
};

} // namespace

int run(const Options& options, Desktop& desktop, uint8_t* region,
        const std::function<void(const std::wstring&)>& say) {
    // The temporary Loop lives until run() returns, so its references to these arguments hold
    // throughout.
    return Loop(options, desktop, region, say).run();
}

} // namespace window_publisher
