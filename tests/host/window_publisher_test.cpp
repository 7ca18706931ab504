// The window publisher's loop on a scripted desktop: which window it takes, when the panel is on
// and off, what reaches the region and what it says, and how it ends.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "panels/frame_source_layout.h"
#include "tools/window_publisher/choice.h"
#include "tools/window_publisher/publisher.h"
#include "tools/window_publisher/region.h"

using namespace window_publisher;
using window_choice::Window;

namespace {

// Builds a window that is shown, belongs to Radar.exe and has the client area given. A test
// changes the other fields on the result: `ours` for the publisher's console, `visible` for a
// hidden window, `program` for another program's.
Window window(uint64_t id, const wchar_t* title, uint32_t width, uint32_t height,
              bool minimised = false) {
    Window w;
    w.id = id;
    w.title = title;
    w.program = L"Radar.exe";
    w.visible = true;
    w.minimised = minimised;
    w.clientWidth = width;
    w.clientHeight = height;
    return w;
}

// Goes through the choice by title, by program and with no match, first over a list with shown
// windows in it and then over one with none. `choose` answers with a pointer to the window and a
// count of matches; the pointer is null when nothing matches, so it is asserted before it is read.
TEST(WindowChoice, theLargestShownMatchIsTakenAndThePublishersOwnConsoleNever) {
    const window_choice::Query radar{L"RADAR", L""};
    Window console = window(1, L"tidewright_window_publisher.exe --window radar", 2000, 2000);
    console.ours = true;
    Window hidden = window(2, L"Radar (hidden)", 1900, 1000);
    hidden.visible = false;
    Window standings = window(6, L"Standings", 1000, 800);
    standings.program = L"Standings.exe";
    // Five of these match: 2, 3, 4, 5 and 7. The console's title holds "radar" too but is not
    // counted, and Standings matches neither by title nor by program. The order matters: 5 and 7
    // are both 640x360, and 5 wins because it is listed first.
    const std::vector<Window> windows = {console,
                                         window(3, L"Radar - small", 300, 200),
                                         hidden,
                                         window(4, L"Radar minimised", 1800, 1000, true),
                                         window(5, L"The radar, large", 640, 360),
                                         standings,
                                         window(7, L"Radar, as large", 640, 360)};
    window_choice::Choice choice = window_choice::choose(radar, windows);
    ASSERT_NE(choice.window, nullptr);
    EXPECT_EQ(choice.window->id, 5u) << "the largest shown; of two alike, the one in front";
    EXPECT_EQ(choice.matching, 5u);

    // None shown: the largest of those that are not, to wait for.
    const std::vector<Window> noneShown = {hidden, window(4, L"Radar minimised", 1800, 1000, true)};
    choice = window_choice::choose(radar, noneShown);
    ASSERT_NE(choice.window, nullptr);
    // By area: the hidden window's 1900x1000 is more than the minimised one's 1800x1000. Being
    // hidden or minimised makes no difference between the two.
    EXPECT_EQ(choice.window->id, 2u);

    // By its program, in any case; and nothing for a name nobody has.
    EXPECT_EQ(window_choice::choose({L"", L"radar.EXE"}, windows).window->id, 5u);
    choice = window_choice::choose({L"Fuel", L""}, windows);
    EXPECT_EQ(choice.window, nullptr);
    EXPECT_EQ(choice.matching, 0u);
}

// Runs the region through two lives: zeroed memory that nobody has written, then a header left
// behind by an earlier writer. `open` reads what is there, so the sequence and the recentre
// request carry over from the second header.
TEST(WindowRegion, theSequenceGoesOnFromAnEarlierRunAndAStaleActiveIsCleared) {
    std::vector<uint8_t> region(frame_source::regionSize, 0);
    window_region::Publication fresh = window_region::open(region.data());
    window_region::publish(fresh, {640, 360}, false);
    PanelFrameHeader header{};
    std::memcpy(&header, region.data(), sizeof header);
    EXPECT_EQ(header.magic, frame_source::magic);
    EXPECT_EQ(header.flags, frame_source::flagNewPicturesOnly);
    EXPECT_EQ(header.active, 1u);
    EXPECT_EQ(header.sequence, 1u);
    EXPECT_EQ(header.recenterRequest, frame_source::noSequence) << "the driver's place stays";

    // An earlier writer ended at sequence 0xFFFFFFFE with its picture still showing.
    header = {frame_source::magic, 0, 1, 0xFFFFFFFE, 800, 450, 17};
    std::memcpy(region.data(), &header, sizeof header);
    window_region::Publication again = window_region::open(region.data());
    // Only `active` has to go at this point: the old size stays in the header, and the sequence is
    // still needed for the next publish to count on from.
    window_region::stop(again);
    std::memcpy(&header, region.data(), sizeof header);
    EXPECT_EQ(header.active, 0u);
    EXPECT_EQ(header.pictureWidth, 800u);
    // One more than 0xFFFFFFFE would be 0xFFFFFFFF, so the count steps over that value and wraps
    // to 0. The `true` marks the picture as having its own alpha, which adds the second flag
    // checked below.
    window_region::publish(again, {300, 200}, true);
    std::memcpy(&header, region.data(), sizeof header);
    EXPECT_EQ(header.sequence, 0u) << "0xFFFFFFFF is never a picture's";
    EXPECT_EQ(header.recenterRequest, 17u) << "no recentre asked by a new run";
    EXPECT_EQ(header.flags, frame_source::flagNewPicturesOnly | frame_source::flagOwnAlpha);
}

// A desktop whose windows and pictures a test scripts; its clock moves only when the loop
// waits.
struct ScriptedDesktop : Desktop {
    // In seconds, as the loop's own times are. A run of three seconds takes no real time, and each
    // run sees the same ticks.
    double clock = 0;
    double cpu = 0;
    // Kept apart from `all` so that a test can change what a window says of itself while it stays
    // listed, as when it is minimised halfway through a run.
    std::vector<Window> shown;        // what EnumWindows would list now
    std::map<uint64_t, Details> all;  // what each window says of itself
    std::map<uint64_t, uint8_t> seed; // the picture each one shows
    bool printWindowDraws = true;
    bool bitBltWorks = true;
    // Counted down by `capture` before it looks at the method, so a time-out hides whether that
    // method would have worked.
    int timeOuts = 0; // the next captures that time out
    // Each capture asked for, in order, the failed and timed-out ones included.
    std::vector<Method> methods;
    std::function<void(ScriptedDesktop&)> atEachTick = [](ScriptedDesktop&) {
    };
    // Two, filled in turn: the pixels one capture handed out stay as they were while the next is
    // taken, so a caller can compare the two. The capture after that overwrites them.
    std::vector<uint8_t> buffers[2];
    int last = 0;

    // The shown state and the client size are taken from the window, over whatever `d` holds, so a
    // test fills in only the details it is about. An id must not be open already, or it would be
    // listed twice.
    void open(const Window& w, Details d = {}) {
        shown.push_back(w);
        d.shown = w.minimised ? Shown::minimised : Shown::shown;
        d.clientWidth = w.clientWidth;
        d.clientHeight = w.clientHeight;
        all[w.id] = d;
    }
    // Both records go: the window is no longer listed, and `details` answers for its id with a
    // default `Details`.
    void close(uint64_t id) {
        std::erase_if(shown, [&](const Window& w) { return w.id == id; });
        all.erase(id);
    }
    std::vector<Window> windows() override { return shown; }
    Details details(uint64_t id) override {
        auto found = all.find(id);
        return found == all.end() ? Details{} : found->second;
    }
    Capture capture(uint64_t id, Method method, uint32_t width, uint32_t height,
                    bool deciding) override {
        methods.push_back(method);
        if (timeOuts > 0) {
            --timeOuts;
            return {Capture::timedOut, nullptr};
        }
        // PrintWindow's empty picture is reported as `drewNothing` only while the caller is still
        // deciding on a method; afterwards the same call counts as taken.
        if (method == Method::printWindow && !printWindowDraws) {
            return {deciding ? Capture::drewNothing : Capture::taken, nullptr};
        }
        // Covers the window's device context and the screen alike, so with both switches off no
        // method is left.
        if (method != Method::printWindow && !bitBltWorks) {
            return {Capture::failed, nullptr};
        }
        std::vector<uint8_t>& into = buffers[1 - last];
        // Green and alpha stay 0 throughout, so a scripted picture never holds any alpha. Blue is
        // the pixel's index modulo 256, which shows where a crop began, and red is the window's
        // seed, which makes one picture differ from the next.
        into.assign(size_t(width) * height * 4, 0);
        for (size_t i = 0; i < into.size(); i += 4) {
            into[i] = uint8_t(i / 4);
            into[i + 2] = seed[id];
        }
        last = 1 - last;
        return {Capture::taken, into.data()};
    }
    double now() override { return clock; }
    // The clock never goes back, even for a time already past. It moves before the script runs, so
    // the script sees the new time. The fixed millisecond of processor time for each wait makes
    // the closing line's figures exact.
    void waitUntil(double time) override {
        clock = std::max(clock, time);
        cpu += 0.001;
        atEachTick(*this);
    }
    // A run ends by its `seconds` or by an exit of its own, never by a request.
    bool stopRequested() override { return false; }
    double processorSeconds() override { return cpu; }
};

// One run of the loop with its desktop, options and region, and what came of it. A test sets up
// `desktop` and `options`, calls `go` once, then reads `exit`, `said` and `headers`.
struct PublisherRun {
    ScriptedDesktop desktop;
    Options options;
    std::vector<uint8_t> region = std::vector<uint8_t>(frame_source::regionSize, 0);
    std::vector<std::wstring> said;
    // No exit code the tests expect, so a run that never returned one cannot pass for a good one.
    int exit = -1;
    // The header as the loop left it at each tick.
    std::vector<PanelFrameHeader> headers;

    PublisherRun() {
        options.query.titlePart = L"Radar";
        options.panelName = L"Main";
        options.seconds = 3;
        options.fps = 10;
    }
    void go() {
        // A copy, because the member is replaced on the next line: calling it through the member
        // would call the wrapper itself without end. A second `go` would wrap the wrapper and
        // record two headers a tick.
        auto script = desktop.atEachTick;
        desktop.atEachTick = [this, script](ScriptedDesktop& d) {
            script(d);
            // Taken after the script but before the loop has acted on it, so a change made at one
            // tick shows in a later header at the earliest. The tests therefore look a little to
            // either side of an event.
            headers.push_back(header());
        };
        exit = window_publisher::run(options, desktop, region.data(),
                                     [this](const std::wstring& line) { said.push_back(line); });
    }
    PanelFrameHeader header() const {
        PanelFrameHeader h{};
        std::memcpy(&h, region.data(), sizeof h);
        return h;
    }
    // Compares the whole line, so a change in wording or punctuation fails it.
    bool saidLine(const std::wstring& line) const {
        return std::find(said.begin(), said.end(), line) != said.end();
    }
};

TEST(WindowPublisher, aWindowClosedAndOpenedAgainIsFoundAgainAndItsPanelIsOffMeanwhile) {
    PublisherRun run;
    run.desktop.open(window(10, L"Radar", 640, 360));
    run.desktop.atEachTick = [](ScriptedDesktop& d) {
        // A span of 0.1 s around the tick rather than equality between doubles. At ten ticks a
        // second it holds just one, so the script acts once; the second span below relies on this,
        // as opening window 11 twice would list it twice.
        if (d.clock > 0.95 && d.clock < 1.05) {
            d.close(10);
        }
        if (d.clock > 1.45 && d.clock < 1.55) {
            d.open(window(11, L"Radar", 320, 200));
        }
    };
    run.go();
    EXPECT_EQ(run.exit, 0);
    const std::vector<std::wstring> expected = {
        L"Publishing into Main the window whose title holds \"Radar\", 10 pictures a second at "
        L"most.",
        L"Window: \"Radar\" of Radar.exe, its client area 640x360.",
        L"\"Radar\": captured with PrintWindow.",
        L"\"Radar\": closed; waiting for a window whose title holds \"Radar\" again.",
        L"Window: \"Radar\" of Radar.exe, its client area 320x200.",
        L"\"Radar\": captured with PrintWindow.",
        L"Stopped after 3.0 s: 19 captures, 2 new pictures; 1.0 % of one core (1.58 ms a "
        L"capture).",
    };
    // The whole list, so a line too many, one missing or two swapped fails. The last line's
    // figures follow from the scripted clock: 30 waits of 1 ms are 0.030 s, which is 1.0 % of 3 s
    // and 1.58 ms for each of 19 captures.
    EXPECT_EQ(run.said, expected);
    // On with the first window, off while none is there, on again at the second one's size
    // once the publisher looks again, a second after it last looked.
    ASSERT_GE(run.headers.size(), 25u);
    EXPECT_EQ(run.headers[5].active, 1u);
    EXPECT_EQ(run.headers[5].pictureWidth, 640u);
    EXPECT_EQ(run.headers[12].active, 0u);
    EXPECT_EQ(run.headers[18].active, 0u);
    EXPECT_EQ(run.headers[21].active, 1u);
    EXPECT_EQ(run.headers[21].pictureWidth, 320u);
    EXPECT_EQ(run.header().active, 0u) << "cleared at the end";
}

TEST(WindowPublisher, onlyAChangedPictureIsPublishedAndAWindowShownAgainIsPublishedAtOnce) {
    PublisherRun run;
    run.desktop.open(window(10, L"Radar", 640, 360));
    run.desktop.atEachTick = [](ScriptedDesktop& d) {
        if (d.clock > 0.45 && d.clock < 0.55) {
            d.seed[10] = 1; // a new picture
        }
        if (d.clock > 0.95 && d.clock < 1.05) {
            // Only the details change; the window stays listed and keeps its id, so this is a
            // pause and not a close.
            d.all[10].shown = Shown::minimised;
        }
        if (d.clock > 1.45 && d.clock < 1.55) {
            d.all[10].shown = Shown::hidden;
        }
        if (d.clock > 1.95 && d.clock < 2.05) {
            d.all[10].shown = Shown::shown;
        }
    };
    run.go();
    ASSERT_GE(run.headers.size(), 25u);
    EXPECT_EQ(run.headers[2].sequence, 1u);
    EXPECT_EQ(run.headers[4].sequence, 1u) << "the same picture: no new sequence";
    EXPECT_EQ(run.headers[6].sequence, 2u);
    EXPECT_EQ(run.headers[8].sequence, 2u);
    EXPECT_EQ(run.headers[12].active, 0u);
    EXPECT_EQ(run.headers[17].active, 0u);
    EXPECT_EQ(run.headers[22].active, 1u);
    EXPECT_EQ(run.headers[22].sequence, 3u) << "the same pixels, shown again: published";
    EXPECT_TRUE(run.saidLine(L"\"Radar\": minimised; the panel is off until it is shown again."));
    EXPECT_TRUE(run.saidLine(L"\"Radar\": hidden; the panel is off until it is shown again."));
    EXPECT_TRUE(run.saidLine(L"\"Radar\": shown again."));
    // At 640x360 the picture is within the largest size and is not scaled, so byte 2 of its first
    // pixel is the seed itself.
    const uint8_t* picture = run.region.data() + frame_source::pictureOffset;
    EXPECT_EQ(picture[2], 1) << "the second picture's red";
}

TEST(WindowPublisher, whatMakesAWindowUncapturableEndsTheRunWithItsLineAndExitCode) {
    // In the first two cases both methods would work, so the refusal can come only from the
    // window's details. In the last two the details allow a capture and the methods fail, and a
    // layered window gets a different reason from an ordinary one.
    const struct {
        const char* what;
        Details details;
        bool printWindowDraws, bitBltWorks;
        std::wstring line;
    } cases[] = {
        {"another integrity level",
         {.higherIntegrity = true},
         true,
         true,
         L"\"Radar\": cannot be captured: its program runs with more rights than this one (as "
         L"administrator); start the publisher the same way."},
        {"display affinity",
         {.refusesCapture = true},
         true,
         true,
         L"\"Radar\": cannot be captured: the window keeps itself out of captures (its display "
         L"affinity)."},
        {"no method draws",
         {},
         false,
         false,
         L"\"Radar\": cannot be captured: PrintWindow drew nothing and BitBlt failed."},
        {"a layered window no method draws",
         {.ownPictureOnly = true},
         false,
         false,
         L"\"Radar\": cannot be captured: PrintWindow drew nothing, a layered window's picture "
         L"is not in its device context, and the screen could not be read."},
    };
    for (const auto& c : cases) {
        PublisherRun run;
        run.desktop.open(window(10, L"Radar", 640, 360), c.details);
        run.desktop.printWindowDraws = c.printWindowDraws;
        run.desktop.bitBltWorks = c.bitBltWorks;
        run.go();
        EXPECT_EQ(run.exit, 4) << c.what;
        EXPECT_EQ(run.said.back(), c.line) << c.what;
        EXPECT_EQ(run.header().active, 0u) << c.what;
        EXPECT_LE(run.headers.size(), 1u) << c.what << ": at once";
    }
    // No such window; an earlier run left its picture showing, which is taken off.
    PublisherRun none;
    const PanelFrameHeader stale{frame_source::magic, 0, 1, 7, 640, 360, 0};
    std::memcpy(none.region.data(), &stale, sizeof stale);
    // The desktop is empty and `wait` is not set, so the run ends with 3, the code for no window,
    // where a window that cannot be captured gives 4.
    none.go();
    EXPECT_EQ(none.exit, 3);
    EXPECT_EQ(none.said.back(), L"No window whose title holds \"Radar\".");
    EXPECT_EQ(none.header().active, 0u);
}

TEST(WindowPublisher, aMethodIsChosenOnceAndAWindowThatDoesNotAnswerKeepsItsLastPicture) {
    PublisherRun run;
    run.desktop.open(window(10, L"Radar", 640, 360));
    run.desktop.printWindowDraws = false;
    run.desktop.atEachTick = [](ScriptedDesktop& d) {
        if (d.clock > 0.95 && d.clock < 1.05) {
            // The next three captures time out, about 0.3 s at ten a second, and then the window
            // answers again by itself.
            d.timeOuts = 3;
        }
    };
    run.options.seconds = 2;
    run.go();
    EXPECT_EQ(run.exit, 0);
    EXPECT_EQ(run.desktop.methods.front(), Method::printWindow);
    // PrintWindow is tried once, draws nothing and is not tried again, not even after the
    // time-outs.
    EXPECT_EQ(
        std::count(run.desktop.methods.begin(), run.desktop.methods.end(), Method::printWindow), 1);
    EXPECT_TRUE(run.saidLine(
        L"\"Radar\": captured with BitBlt from its device context; PrintWindow drew nothing."));
    EXPECT_TRUE(run.saidLine(L"\"Radar\": not answering; its last picture stays."));
    EXPECT_TRUE(run.saidLine(L"\"Radar\": answering again."));
    EXPECT_EQ(run.headers[12].active, 1u) << "the last picture stays while it does not answer";
}

TEST(WindowPublisher, aLayeredWindowsPictureComesFromTheScreenWithItsAlphaWhereThereIsSome) {
    Details layered;
    layered.ownPictureOnly = true;
    layered.transparency.kind = window_picture::Transparency::ownAlpha;
    PublisherRun run;
    run.desktop.open(window(10, L"Radar", 640, 360), layered);
    run.desktop.printWindowDraws = false;
    run.options.seconds = 0.5;
    run.go();
    // The first attempt was PrintWindow. The device context is passed over, since `ownPictureOnly`
    // says the window's picture is not there.
    EXPECT_EQ(run.desktop.methods[1], Method::screen);
    EXPECT_TRUE(run.saidLine(L"\"Radar\": captured from the screen under it; PrintWindow drew "
                             L"nothing, and a layered window's picture is not in its device "
                             L"context."));
    // The scripted screen has no alpha: the picture is opaque, and says why.
    EXPECT_TRUE(run.saidLine(
        L"\"Radar\": the screen holds no alpha there: opaque, with what lies behind it."));
    // The window is set up with its own alpha, but the captured alpha is 0 throughout, so the
    // picture goes out without `flagOwnAlpha`.
    EXPECT_EQ(run.header().flags, frame_source::flagNewPicturesOnly);
}

TEST(WindowPublisher, theCropIsWhatIsPublishedAndACropOutsideTheWindowTurnsThePanelOff) {
    PublisherRun run;
    run.desktop.open(window(10, L"Radar", 640, 360));
    run.options.crop = window_picture::Rect{100, 50, 200, 100};
    run.desktop.atEachTick = [](ScriptedDesktop& d) {
        if (d.clock > 0.95 && d.clock < 1.05) {
            d.all[10].clientWidth = 90; // narrower than the crop's left edge
        }
    };
    run.options.seconds = 1.5;
    run.go();
    EXPECT_EQ(run.headers[5].pictureWidth, 200u);
    EXPECT_EQ(run.headers[5].pictureHeight, 100u);
    // The scripted picture's blue is its pixel's index: the crop's first is (100, 50).
    const uint8_t* picture = run.region.data() + frame_source::pictureOffset;
    // 50 * 640 + 100 is 32100, which is 100 in a byte.
    EXPECT_EQ(picture[0], uint8_t(50 * 640 + 100));
    EXPECT_TRUE(run.saidLine(
        L"\"Radar\": the crop lies outside its client area of 90x360; the panel is off."));
    EXPECT_EQ(run.headers[12].active, 0u);
}

TEST(WindowPublisher, severalMatchesAreCountedAndWithWaitAWindowThatComesLaterIsTaken) {
    PublisherRun run;
    run.options.wait = true;
    run.desktop.atEachTick = [](ScriptedDesktop& d) {
        if (d.clock > 0.45 && d.clock < 0.55) {
            // Both open within one tick, so the publisher's next look finds the two together and
            // picks by area: 1280x720 over 300x200.
            d.open(window(10, L"Radar one", 300, 200));
            d.open(window(11, L"Radar two", 1280, 720));
        }
    };
    run.options.seconds = 2;
    run.go();
    EXPECT_EQ(run.exit, 0);
    EXPECT_TRUE(run.saidLine(L"Waiting for a window whose title holds \"Radar\"."));
    EXPECT_TRUE(run.saidLine(L"Window: \"Radar two\" of Radar.exe, its client area 1280x720. The "
                             L"largest shown of the 2 that match."));
    EXPECT_TRUE(run.saidLine(L"\"Radar two\": 1280x720 fitted within 1024x600 as 1024x576."));
    // The width sets the scale: 1280 / 1024 is 1.25, and 720 / 1.25 is 576, within the 600
    // allowed. The size can still be read after the run because stopping clears only `active`.
    EXPECT_EQ(run.header().pictureWidth, 1024u);
    EXPECT_EQ(run.header().pictureHeight, 576u);
}

} // namespace
