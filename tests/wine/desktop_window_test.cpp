// The window publisher against windows of our own on Wine's desktop: what reaches the panel's
// region, pixel for pixel, and what the publisher says and how it ends.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "panels/frame_source_layout.h"
#include "support/chain_support.h"
#include "support/window_pattern.h"
#include "support/wine_support.h"
#include "tools/window_publisher/picture.h"

namespace {

// A test window, ended with the test; it is there once its title is on a shown window.
struct TestWindow : ToolProcess {
    // Stays null until the polling below finds a shown window; tests use the handle to minimise
    // and restore it.
    HWND window = nullptr;
    TestWindow(const std::string& title, const std::string& arguments)
        : ToolProcess("tidewright_test_window.exe", "--title \"" + title + "\" " + arguments) {
        // Polls up to 100 times, 50 ms apart, so about 5 s at most. A window that exists but is
        // still hidden counts as not found, and the loop goes on. If it never shows, the
        // expectation records a failure, but construction still completes with a null handle.
        for (int i = 0; i < 100 && window == nullptr; ++i) {
            Sleep(50);
            HWND found = FindWindowW(L"TidewrightTestWindow", wide(title).c_str());
            window = found != nullptr && IsWindowVisible(found) ? found : nullptr;
        }
        EXPECT_NE(window, nullptr) << title;
        Sleep(200); // its first paint
    }
};

// The window publisher, run on a thread of its own until it ends.
struct PublisherRun {
    // Written by the thread, so read it through ended(), which joins first.
    chain::ProgramRun result;
    std::thread thread;
    explicit PublisherRun(const std::string& arguments) {
        // The lambda keeps `this`, so the object must stay where it was built until the thread
        // ends. `arguments` is copied because the caller's string may be a temporary that is gone
        // before the thread uses it.
        thread = std::thread([this, arguments] {
            result = chain::run(
                "\"" + toolPath("tidewright_window_publisher.exe") + "\" " + arguments, {}, 30000);
        });
    }
    // Blocks until the publisher has exited. Later calls find the thread no longer joinable and
    // return the same result at once.
    const chain::ProgramRun& ended() {
        if (thread.joinable()) {
            thread.join();
        }
        return result;
    }
    // Destroying a joinable std::thread terminates the process, so the join must also happen when
    // an ASSERT leaves a test early.
    ~PublisherRun() { ended(); }
};

// A panel's region as the layer would read it.
struct Region {
    PanelFrameHeader header{};
    std::vector<uint8_t> picture; // tight BGRA rows
};

// Takes a fresh snapshot on each call. If the mapping can't be opened or viewed, the result is a
// zeroed header and an empty picture, not a failure.
Region readRegion(const wchar_t* name) {
    Region region;
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, name);
    if (mapping == nullptr) {
        return region;
    }
    if (auto* view = static_cast<const uint8_t*>(
            MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, frame_source::regionSize))) {
        std::memcpy(&region.header, view, sizeof region.header);
        // The header's size is capped at 1024x600 so that the copy never exceeds 2,457,600 bytes,
        // whatever the header says. A 640x360 picture copies 921,600 bytes.
        const size_t size = size_t(std::min(region.header.pictureWidth, 1024u)) *
                            std::min(region.header.pictureHeight, 600u) * 4;
        region.picture.assign(view + frame_source::pictureOffset,
                              view + frame_source::pictureOffset + size);
        // The header and pixels have been copied by now, so the returned region doesn't depend on
        // the view.
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    return region;
}

// Waits, at most `seconds`, until the region's `active` is `value`.
bool waitForActive(const wchar_t* name, uint32_t value, double seconds = 4) {
    // Twenty reads a second: the default 4 s gives 80 tries. The magic is compared as well because
    // a region that couldn't be read also has `active` 0.
    for (int i = 0; i < int(seconds * 20); ++i) {
        const Region region = readRegion(name);
        if (region.header.magic == frame_source::magic && region.header.active == value) {
            return true;
        }
        Sleep(50);
    }
    return false;
}

// The pixels that differ from the test pattern, alpha compared only when asked.
size_t offPattern(const Region& region, uint8_t seed, bool withAlpha) {
    size_t off = 0;
    for (uint32_t y = 0; y < region.header.pictureHeight; ++y) {
        for (uint32_t x = 0; x < region.header.pictureWidth; ++x) {
            const uint8_t* p =
                region.picture.data() + (size_t(y) * region.header.pictureWidth + x) * 4;
            uint8_t expected[3];
            window_pattern::colour(x, y, seed, expected);
            // Adds 1 at most per pixel, however many of its channels differ. A picture with no
            // pixels therefore gives 0, so the count only means something for a picture of known
            // size.
            off += std::memcmp(p, expected, 3) != 0 || (withAlpha && p[3] != 255);
        }
    }
    return off;
}

const wchar_t* const panel3 = frame_source::extraRegionNames[0];

// A test window published into panel 3 for 1.5 s, and the first picture that reached the region.
struct Published {
    // The order of these members matters. The window is built first and is already shown when the
    // publisher starts looking for it; destruction runs in reverse, so the publisher is joined
    // before its window is closed.
    TestWindow window;
    PublisherRun publisher;
    Region region;
    Published(const std::string& title, const std::string& arguments)
        : window(title, arguments),
          publisher("--window \"" + title + "\" --panel 3 --seconds 1.5") {
        EXPECT_TRUE(waitForActive(panel3, 1));
        // Read while the publisher is still running, since `active` is cleared when it ends.
        region = readRegion(panel3);
    }
};

} // namespace

TEST(DesktopWindows, aGdiWindowIsPublishedExactlyIsOffWhileMinimisedOrClosedAndComesBack) {
    // Held by pointer so that the test can close this window midway, while the publisher keeps
    // running.
    auto first = std::make_unique<TestWindow>("Pattern window", "--size 640x360 --seed 5");
    // The title is given in different case to show that matching ignores case. The 7 s have to
    // cover every step up to the second window's picture.
    PublisherRun publisher("--window \"pattern WINDOW\" --panel 3 --seconds 7");
    ASSERT_TRUE(waitForActive(panel3, 1));
    Region region = readRegion(panel3);
    EXPECT_EQ(region.header.pictureWidth, 640u);
    EXPECT_EQ(region.header.pictureHeight, 360u);
    EXPECT_EQ(region.header.flags, frame_source::flagNewPicturesOnly) << "opaque";
    EXPECT_EQ(offPattern(region, 5, true), 0u);
    // With the window unchanged for half a second, the same sequence number shows that no further
    // picture was written.
    const uint32_t sequence = region.header.sequence;
    Sleep(500);
    EXPECT_EQ(readRegion(panel3).header.sequence, sequence) << "an unchanged window: no picture";

    ShowWindow(first->window, SW_MINIMIZE);
    EXPECT_TRUE(waitForActive(panel3, 0)) << "off while minimised";
    ShowWindow(first->window, SW_RESTORE);
    EXPECT_TRUE(waitForActive(panel3, 1)) << "back when shown";

    first.reset(); // closed
    EXPECT_TRUE(waitForActive(panel3, 0)) << "off while closed";
    // Same title, but seed 9 instead of 5, so a picture left over from the closed window would
    // fail the pattern check.
    TestWindow second("Pattern window", "--size 640x360 --seed 9");
    EXPECT_TRUE(waitForActive(panel3, 1)) << "found again";
    Sleep(200);
    EXPECT_EQ(offPattern(readRegion(panel3), 9, true), 0u) << "the new window's picture";

    // Waits out the rest of the 7 s, so the output checked below is complete.
    const chain::ProgramRun& run = publisher.ended();
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    for (const char* line :
         {"Window: \"Pattern window\" of tidewright_test_window.exe, its client area 640x360.",
          "\"Pattern window\": captured with BitBlt from its device context; PrintWindow drew "
          "nothing.",
          "\"Pattern window\": minimised; the panel is off until it is shown again.",
          "\"Pattern window\": shown again.",
          "\"Pattern window\": closed; waiting for a window whose title holds \"pattern WINDOW\" "
          "again."}) {
        EXPECT_TRUE(hasLine(lines(run.output), line)) << line << run.output;
    }
    EXPECT_EQ(readRegion(panel3).header.active, 0u) << "cleared when it ends";
}

TEST(DesktopWindows, aLayeredWindowsOwnAlphaBecomesThePicturesStraightAlpha) {
    Published layered("Layered window", "--layered --size 300x200 --at 700,40 --seed 3");
    const Region& region = layered.region;
    EXPECT_EQ(region.header.flags, frame_source::flagNewPicturesOnly | frame_source::flagOwnAlpha);
    size_t off = 0;
    for (uint32_t y = 0; y < 200; ++y) {
        for (uint32_t x = 0; x < 300; ++x) {
            uint8_t colour[3];
            window_pattern::colour(x, y, 3, colour);
            const uint32_t a = window_pattern::alpha(x, y);
            const uint8_t* p = region.picture.data() + (size_t(y) * 300 + x) * 4;
            for (int c = 0; c < 3; ++c) {
                // As the window gave it, premultiplied, and made straight again.
                const uint32_t premultiplied = (colour[c] * a + 127) / 255;
                // Repeats the rounding of both steps, since the round trip loses precision: colour
                // 200 at alpha 128 premultiplies to 100 and comes back as 199, not 200. Alpha 0 is
                // handled apart to avoid dividing by zero, and its colour is expected to be 0.
                const uint32_t straight =
                    a == 0 ? 0 : std::min(255u, (premultiplied * 255 + a / 2) / a);
                off += p[c] != straight;
            }
            off += p[3] != a;
        }
    }
    EXPECT_EQ(off, 0u);
    const chain::ProgramRun& run = layered.publisher.ended();
    EXPECT_TRUE(hasLine(lines(run.output),
                        "\"Layered window\": captured from the screen under it; "
                        "PrintWindow drew nothing, and a layered window's picture is not "
                        "in its device context."))
        << run.output;
    EXPECT_TRUE(
        hasLine(lines(run.output),
                "\"Layered window\": transparent where its own alpha is (a layered window)."));
}

TEST(DesktopWindows, aColourKeyedWindowIsTransparentExactlyWhereItShowsItsKey) {
    Published keyed("Keyed window", "--keyed --size 320x240 --at 40,500 --seed 1");
    const Region& region = keyed.region;
    EXPECT_EQ(region.header.flags, frame_source::flagNewPicturesOnly | frame_source::flagOwnAlpha);
    size_t off = 0, transparent = 0;
    for (uint32_t y = 0; y < 240; ++y) {
        for (uint32_t x = 0; x < 320; ++x) {
            const uint8_t* p = region.picture.data() + (size_t(y) * 320 + x) * 4;
            const bool key = window_pattern::inKeyArea(x, y, 320, 240);
            uint8_t colour[3];
            window_pattern::colour(x, y, 1, colour);
            // Inside the key area only the alpha must be 0, and the colour beneath is not
            // compared. Elsewhere the pixel must be opaque and match the pattern.
            off += key ? p[3] != 0 : p[3] != 255 || std::memcmp(p, colour, 3) != 0;
            transparent += p[3] == 0;
        }
    }
    EXPECT_EQ(off, 0u);
    // Makes sure that some transparent pixels were really seen, so the check above can't pass on a
    // picture without any.
    EXPECT_GT(transparent, 0u);
    EXPECT_TRUE(hasLine(lines(keyed.publisher.ended().output),
                        "\"Keyed window\": transparent where it shows its key colour (red "
                        "0, green 0, blue 0)."));
}

TEST(DesktopWindows, aWindowLargerThanAPanelIsFittedAndOfSeveralTheLargestIsTaken) {
    // Both titles contain "standings", and the smaller window is opened first, so being first
    // isn't enough to be chosen: 400x300 must lose to 1200x700.
    TestWindow small("Standings small", "--size 400x300 --at 900,600");
    TestWindow large("Standings large", "--size 1200x700 --at 0,0 --seed 2");
    PublisherRun publisher("--window standings --panel 3 --seconds 1.5");
    ASSERT_TRUE(waitForActive(panel3, 1));
    const Region region = readRegion(panel3);
    ASSERT_EQ(region.header.pictureWidth, 1024u);
    // Width is the tighter limit: 1024/1200 is less than 600/700, and 700 * 1024 / 1200 = 597.33,
    // cut to 597.
    ASSERT_EQ(region.header.pictureHeight, 597u);
    // The pattern as the window drew it, fitted as the publisher fits (its own suite holds the
    // fit to an average by area): what came from the window was the whole client area, exactly.
    std::vector<uint8_t> pattern(size_t(1200) * 700 * 4);
    for (uint32_t y = 0; y < 700; ++y) {
        for (uint32_t x = 0; x < 1200; ++x) {
            // Fills three bytes per pixel; the fourth stays 0 from the vector.
            window_pattern::colour(x, y, 2, pattern.data() + (size_t(y) * 1200 + x) * 4);
        }
    }
    std::vector<uint8_t> fitted(size_t(1024) * 597 * 4);
    window_picture::makePicture(pattern.data(), 1200 * 4, {0, 0, 1200, 700}, {}, fitted.data());
    // Compares length and all four channels, so alpha must agree too.
    EXPECT_EQ(region.picture, fitted);
    const chain::ProgramRun& run = publisher.ended();
    EXPECT_TRUE(hasLine(lines(run.output),
                        "Window: \"Standings large\" of tidewright_test_window.exe, its "
                        "client area 1200x700. The largest shown of the 2 that match."))
        << run.output;
    EXPECT_TRUE(hasLine(lines(run.output),
                        "\"Standings large\": 1200x700 fitted within 1024x600 as 1024x597."));
}

TEST(DesktopWindows, aWindowThatDoesNotExistEndsThePublisherWithItsLineAndExitCode) {
    // Run directly rather than on a thread, because the publisher is expected to exit by itself
    // without `--seconds`.
    const chain::ProgramRun run = chain::run("\"" + toolPath("tidewright_window_publisher.exe") +
                                             "\" --window \"No such window\" --panel 3");
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 3u);
    EXPECT_TRUE(hasLine(lines(run.output), "No window whose title holds \"No such window\"."))
        << run.output;
    // A bad argument has its own exit code, 2, distinct from the 3 for a window that isn't found.
    // 9 is just past the accepted range of 3 to 8.
    const chain::ProgramRun wrong =
        chain::run("\"" + toolPath("tidewright_window_publisher.exe") + "\" --panel 9");
    EXPECT_EQ(wrong.exitCode, 2u);
    EXPECT_TRUE(hasLine(lines(wrong.output), "--panel takes main, inputs or 3 to 8."));
}
