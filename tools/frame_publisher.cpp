// Stands in for the companion application: publishes a race-engineer picture for Main and an
// inputs picture for Inputs in the layer's frame sources, so the layer can be checked in the
// headset without the real app.
//
//   tidewright_frame_publisher [--main 800x450] [--inputs 640x360] [--seconds S] [--fps N]
//                              [--only main|inputs] [--recenter-after S] [--test-pattern SEED]
//                              [--hold S] [--grey-ramp] [--stall-after S]
//                              [--keep-place] [--panel 3..8 [--size 640x360]] [--alpha]
// --panel N: panel N of 3 to 8 alone, a table of standings in its own region.
// --alpha: a radar on a transparent background instead (or the test pattern, with its alpha of
// 7), its header saying its alpha is its transparency (flag bit 0).
// Every header says that the sequence changes with every new picture (flag bit 1).
// --keep-place: the first header asks for no recentre (0xFFFFFFFF), so the panels stay where the
// driver left them; otherwise the layer recentres them when it first reads the region.
// --stall-after S: after S seconds it writes the top half of its next picture and then hangs, as
// an app that is killed in the middle of a picture leaves its region.
#include <algorithm>
#include <cmath>
#include <cwchar>
#include <iterator>

#include "panels/frame_source_layout.h"
#include "tools/dib.h"
#include "tools/publisher_common.h"

namespace {

struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    uint8_t* bits = nullptr;
    uint32_t width = 0, height = 0;

    bool create(uint32_t w, uint32_t h) {
        width = w;
        height = h;
        const BITMAPINFO info = topDownDib(w, h);
        dc = CreateCompatibleDC(nullptr);
        void* memory = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
        if (bitmap == nullptr) {
            return false;
        }
        bits = static_cast<uint8_t*>(memory);
        SelectObject(dc, bitmap);
        SetBkMode(dc, TRANSPARENT);
        return true;
    }
    void fill(int left, int top, int right, int bottom, COLORREF colour) {
        RECT area{left, top, right, bottom};
        HBRUSH brush = CreateSolidBrush(colour);
        FillRect(dc, &area, brush);
        DeleteObject(brush);
    }
    void text(int x, int y, int size, COLORREF colour, const wchar_t* line, bool bold = false) {
        HFONT font = CreateFontW(size, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, 0, 0, 0,
                                 DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, 0, L"Arial");
        HGDIOBJ old = SelectObject(dc, font);
        SetTextColor(dc, colour);
        TextOutW(dc, x, y, line, int(std::wcslen(line)));
        SelectObject(dc, old);
        DeleteObject(font);
    }
};

void drawEngineer(Canvas& c, uint32_t frame, double t) {
    const int w = int(c.width), h = int(c.height);
    c.fill(0, 0, w, h, RGB(18, 22, 30));
    c.fill(0, 0, w, h / 7, RGB(30, 90, 160));
    c.text(w / 40, h / 40, h / 10, RGB(255, 255, 255), L"RACE ENGINEER", true);
    wchar_t line[128];
    const int lap = 12 + int(t / 90.0);
    const double lapTime = 92.0 + 0.8 * std::sin(t * 0.7);
    const double gapAhead = 1.4 + 0.6 * std::sin(t * 0.31);
    const double fuel = 42.0 - t * 0.02;
    std::swprintf(line, 128, L"LAP  %d / 30", lap);
    c.text(w / 20, h / 5, h / 9, RGB(240, 240, 240), line, true);
    // The minutes come from whole seconds and the rest from the remainder: 92.8 gives 92 / 60 = 1
    // and 32.8, shown as 1:32.800.
    std::swprintf(line, 128, L"LAST  %d:%06.3f", int(lapTime) / 60, std::fmod(lapTime, 60.0));
    c.text(w / 20, h / 5 + h / 7, h / 11, RGB(120, 230, 120), line);
    std::swprintf(line, 128, L"GAP AHEAD  +%.3f", gapAhead);
    c.text(w / 20, h / 5 + 2 * h / 7, h / 11, RGB(250, 200, 80), line);
    std::swprintf(line, 128, L"FUEL  %.1f L  (%.1f laps)", fuel, fuel / 2.9);
    c.text(w / 20, h / 5 + 3 * h / 7, h / 11, RGB(120, 190, 255), line);
    std::swprintf(line, 128, L"frame %u", frame);
    c.text(w - w / 5, h - h / 12, h / 18, RGB(130, 130, 130), line);
}

void drawInputs(Canvas& c, double t) {
    const int w = int(c.width), h = int(c.height);
    c.fill(0, 0, w, h, RGB(12, 12, 16));
    c.text(w / 30, h / 30, h / 9, RGB(255, 255, 255), L"INPUTS", true);
    const double throttle = 0.5 + 0.5 * std::sin(t * 1.3);
    // The negative half of the sine is cut to zero, since a negative amount would put the bar's
    // top below its bottom edge.
    const double brake = std::max(0.0, -std::sin(t * 1.3 + 0.4));
    const double steering = std::sin(t * 0.9);
    const int barTop = h / 4, barBottom = h - h / 6, barWidth = w / 8;
    auto bar = [&](int x, double amount, COLORREF colour, const wchar_t* label) {
        c.fill(x, barTop, x + barWidth, barBottom, RGB(40, 40, 48));
        // Bars grow upwards while y grows downwards. At height 360 the bar runs from 90 to 300, so
        // an amount of 0.5 starts the colour at 300 - 105 = 195.
        const int top = barBottom - int(amount * (barBottom - barTop));
        c.fill(x, top, x + barWidth, barBottom, colour);
        c.text(x, barBottom + h / 40, h / 14, RGB(220, 220, 220), label);
    };
    bar(w / 10, throttle, RGB(40, 200, 60), L"THR");
    bar(w / 10 + barWidth * 3 / 2, brake, RGB(220, 40, 40), L"BRK");
    const int wheelLeft = w / 2, wheelRight = w - w / 12, middle = (wheelLeft + wheelRight) / 2;
    c.fill(wheelLeft, h / 2 - h / 20, wheelRight, h / 2 + h / 20, RGB(40, 40, 48));
    const int knob = middle + int(steering * (wheelRight - wheelLeft) / 2);
    c.fill(knob - w / 80, h / 2 - h / 12, knob + w / 80, h / 2 + h / 12, RGB(250, 200, 60));
    c.text(wheelLeft, h / 2 + h / 10, h / 14, RGB(220, 220, 220), L"STEER");
}

// The exact pattern the tests check: B = x, G = y, R = seed, alpha deliberately not 255.
void drawTestPattern(Canvas& c, uint8_t seed) {
    for (uint32_t y = 0; y < c.height; ++y) {
        for (uint32_t x = 0; x < c.width; ++x) {
            uint8_t* pixel = c.bits + (size_t(y) * c.width + x) * 4;
            pixel[0] = uint8_t(x);
            pixel[1] = uint8_t(y);
            pixel[2] = seed;
            pixel[3] = 7;
        }
    }
}

// A panel of 3 to 8: the standings around the driver, its number in the title.
void drawStandings(Canvas& c, int number, double t) {
    const int w = int(c.width), h = int(c.height);
    c.fill(0, 0, w, h, RGB(16, 20, 28));
    c.fill(0, 0, w, h / 6, RGB(120, 60, 150));
    wchar_t line[128];
    std::swprintf(line, 128, L"PANEL %d  STANDINGS", number);
    c.text(w / 30, h / 40, h / 9, RGB(255, 255, 255), line, true);
    for (int row = 0; row < 5; ++row) {
        const double gap = (row - 2) * 1.7 + 0.3 * std::sin(t * 0.5 + row);
        std::swprintf(line, 128, L"P%d   #%02d   %+.1f", 4 + row, 11 + row * 7, gap);
        c.fill(0, h / 5 + row * h / 7, w, h / 5 + row * h / 7 + h / 8,
               row == 2 ? RGB(60, 70, 30) : RGB(26, 30, 40));
        c.text(w / 20, h / 5 + row * h / 7, h / 10, RGB(235, 235, 235), line, row == 2);
    }
}

// A radar on a transparent background: a faint ring, the driver's car in the middle and the
// cars alongside, drawn straight into the pixels, whose alpha the layer then shows.
void drawRadar(Canvas& c, double t) {
    const int w = int(c.width), h = int(c.height);
    const double cx = w / 2.0, cy = h / 2.0, ring = std::min(w, h) * 0.45;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* pixel = c.bits + (size_t(y) * c.width + x) * 4;
            const double r = std::hypot(x - cx, y - cy);
            const bool onRing = std::fabs(r - ring) < 2.5;
            pixel[0] = pixel[1] = pixel[2] = onRing ? 230 : 0;
            pixel[3] = onRing ? 160 : r < ring ? 40 : 0; // the disc faintly, the rest not at all
        }
    }
    const auto car = [&](double x, double y, uint8_t b, uint8_t g, uint8_t r) {
        for (int dy = -int(ring / 6); dy <= int(ring / 6); ++dy) {
            for (int dx = -int(ring / 14); dx <= int(ring / 14); ++dx) {
                const int px = int(x) + dx, py = int(y) + dy;
                if (px >= 0 && py >= 0 && px < w && py < h) {
                    uint8_t* pixel = c.bits + (size_t(py) * c.width + px) * 4;
                    pixel[0] = b;
                    pixel[1] = g;
                    pixel[2] = r;
                    pixel[3] = 255;
                }
            }
        }
    };
    car(cx, cy, 255, 255, 255);
    car(cx - ring * 0.35, cy + ring * 0.4 * std::sin(t * 0.8), 40, 60, 240);
    car(cx + ring * 0.35, cy - ring * 0.5 + ring * 0.2 * std::sin(t * 0.6), 40, 200, 250);
}

// Nine upright bands of grey, 0 to 255 in steps of 32 (the last is 255): what a colour check
// compares the headset's picture with.
constexpr uint8_t rampLevels[] = {0, 32, 64, 96, 128, 160, 192, 224, 255};

void drawGreyRamp(Canvas& c) {
    for (uint32_t y = 0; y < c.height; ++y) {
        for (uint32_t x = 0; x < c.width; ++x) {
            uint8_t* pixel = c.bits + (size_t(y) * c.width + x) * 4;
            // Multiplying before dividing spreads the nine bands over any width. At width 800, x =
            // 88 gives 792 / 800 = 0, x = 89 gives 801 / 800 = 1, and the last column, 799, gives
            // 8, so the index stays inside the table.
            const uint8_t level = rampLevels[size_t(x) * std::size(rampLevels) / c.width];
            pixel[0] = pixel[1] = pixel[2] = level;
            pixel[3] = 255;
        }
    }
}

struct Panel {
    const wchar_t* name;
    uint32_t width, height;
    OwnedRegion region;
    Canvas canvas;
    bool enabled = true;
    int number = 0; // 3 to 8 for the panel of --panel
};

} // namespace

int main(int argc, char** argv) {
    const Options options{argc, argv};
    Panel panels[3] = {{frame_source::mainRegionName, 800, 450},
                       {frame_source::inputsRegionName, 640, 360},
                       {nullptr, 640, 360}};
    options.size("--main", panels[0].width, panels[0].height);
    options.size("--inputs", panels[1].width, panels[1].height);
    if (const char* only = options.value("--only")) {
        panels[0].enabled = std::strcmp(only, "main") == 0;
        panels[1].enabled = std::strcmp(only, "inputs") == 0;
    }
    const bool alpha = options.flag("--alpha");
    panels[2].enabled = false;
    if (options.value("--panel") != nullptr) {
        const int number = int(options.number("--panel", 0));
        if (number < 3 || number > 8) {
            std::fprintf(stderr, "--panel takes 3 to 8\n");
            return 2;
        }
        panels[0].enabled = panels[1].enabled = false;
        panels[2] = {frame_source::extraRegionNames[number - 3], 640, 360};
        panels[2].number = number;
        options.size("--size", panels[2].width, panels[2].height);
    }
    const bool testPattern = options.value("--test-pattern") != nullptr;
    const bool greyRamp = options.flag("--grey-ramp");
    const uint8_t seed = uint8_t(options.number("--test-pattern", 0));
    const double fps = options.number("--fps", 60);
    const double recenterAfter = options.number("--recenter-after", -1);
    const double stallAfter = options.number("--stall-after", -1);

    for (Panel& panel : panels) {
        if (!panel.enabled) {
            continue;
        }
        if (panel.width < frame_source::minPictureSide ||
            panel.width > frame_source::maxPictureWidth ||
            panel.height < frame_source::minPictureSide ||
            panel.height > frame_source::maxPictureHeight) {
            std::fprintf(stderr, "a picture must be 64x64 to 1024x600\n");
            return 2;
        }
        if (!panel.region.create(panel.name, frame_source::regionSize) ||
            !panel.canvas.create(panel.width, panel.height)) {
            std::fprintf(stderr, "could not create the frame source (error %lu)\n", GetLastError());
            return 1;
        }
    }
    if (panels[2].enabled) {
        std::printf("publishing: panel %d %ux%u%s\n", panels[2].number, panels[2].width,
                    panels[2].height, alpha ? ", transparent" : "");
    } else {
        std::printf("publishing: Main %ux%u%s, Inputs %ux%u%s\n", panels[0].width, panels[0].height,
                    panels[0].enabled ? "" : " (off)", panels[1].width, panels[1].height,
                    panels[1].enabled ? "" : " (off)");
    }
    std::fflush(stdout);

    RunClock clock(options.number("--seconds", 0));
    uint32_t sequence = 0;
    uint32_t recenter = options.flag("--keep-place") ? frame_source::noSequence : 0;
    bool recenterAsked = false;
    while (clock.running()) {
        const double t = clock.elapsed();
        if (recenterAfter >= 0 && t >= recenterAfter && !recenterAsked) {
            recenter = recenter + 1; // one change, one request
            recenterAsked = true;
        }
        if (stallAfter >= 0 && t >= stallAfter) {
            for (Panel& panel : panels) {
                if (panel.enabled) {
                    drawTestPattern(panel.canvas, uint8_t(seed + 1));
                    std::memcpy(panel.region.bytes + frame_source::pictureOffset, panel.canvas.bits,
                                size_t(panel.width) * (panel.height / 2) * 4);
                }
            }
            std::printf("stalled\n");
            std::fflush(stdout);
            Sleep(INFINITE);
        }
        for (int i = 0; i < 3; ++i) {
            Panel& panel = panels[i];
            if (!panel.enabled) {
                continue;
            }
            if (greyRamp) {
                drawGreyRamp(panel.canvas);
            } else if (testPattern) {
                drawTestPattern(panel.canvas, seed);
            } else if (alpha) {
                drawRadar(panel.canvas, t);
            } else if (i == 0) {
                drawEngineer(panel.canvas, sequence, t);
            } else if (i == 1) {
                drawInputs(panel.canvas, t);
            } else {
                drawStandings(panel.canvas, panel.number, t);
            }
            GdiFlush();
            std::memcpy(panel.region.bytes + frame_source::pictureOffset, panel.canvas.bits,
                        size_t(panel.width) * panel.height * 4);
            // The picture first, then the header that announces it.
            const uint32_t flags =
                frame_source::flagNewPicturesOnly | (alpha ? frame_source::flagOwnAlpha : 0);
            panel.region.put(0, PanelFrameHeader{frame_source::magic, flags, 1, sequence,
                                                 panel.width, panel.height, recenter});
        }
        sequence = sequence + 1 == frame_source::noSequence ? 0 : sequence + 1;
        Sleep(DWORD(1000.0 / fps));
    }
    // Tell the layer the pictures have stopped, then keep the regions a while if asked.
    for (Panel& panel : panels) {
        if (panel.enabled) {
            panel.region.put(8, uint32_t(0));
        }
    }
    Sleep(DWORD(options.number("--hold", 0) * 1000));
    return 0;
}
