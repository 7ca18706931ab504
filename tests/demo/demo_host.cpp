// The demo: iRacingDemoHost.exe is a plain OpenXR application of the simulator's kind, linked
// to the Khronos loader. The loader finds the layer as Windows does, from its installed package,
// and the virtual headset as the active runtime, with the Khronos core validation layer between
// them. The program starts the two publishers, plays a driver on the shortcuts and the mouse,
// and leaves what came out in a results folder:
//   iRacingDemoHost.exe --out FOLDER [--seconds S] [--graphics d3d11|d3d12] [--panels 2..8]
//                       [--window] [--views 2|4]
// (Direct3D 11, the simulator's renderer today, by default.) With --views 4 it renders as the
// simulator's foveated mode does: four views through XR_VARJO_quad_views, a wide and a narrow
// one for each eye, which the runtime must offer (the headset's varjo profile does). With --panels
// N it starts a publisher for each of panels 3 to N as well: panel 3 a radar on a transparent
// background, the others tables of standings, each where the layer hangs it by default. With
// --window, Main is a desktop window instead: a radar window of ours, layered and see-through, that
// the window publisher captures. The environment (tests/demo/run-demo.sh) points the headset's
// record and the validation layer's output into FOLDER; validation.txt gets the findings. The demo
// fails, and says why, when the validation layer reported anything, the headset refused a call, or
// a handle was left alive.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>

#include "panels/frame_source_layout.h"
#include "sim/telemetry_layout.h"
#include "support/png.h"
#include "support/records.h"
#include "support/wine_support.h"
#include "support/xr_app.h"

namespace {

struct Step {
    double at;
    const char* what;
    std::function<void()> act;
};

// Ctrl+Shift+letter in its three moments, 50 ms apart.
void shortcut(std::vector<Step>& steps, double at, WORD letter, const char* what) {
    for (const ShortcutMoment& moment : shortcutMoments(letter)) {
        steps.push_back({at, what, [moment] {
                             for (const KeyChange& change : moment) {
                                 sendKey(WORD(change.key), change.down);
                             }
                         }});
        at += 0.05;
        what = nullptr;
    }
}

std::vector<Step> driverScript() {
    std::vector<Step> steps;
    steps.push_back({0.0, nullptr, [] {
                         SetCursorPos(600, 400);
                     }});
    shortcut(steps, 0.8, 'C', "recentre Main (Ctrl+Shift+C)");
    shortcut(steps, 1.2, 'D', "edit mode on for Main (Ctrl+Shift+D)");
    steps.push_back({1.5, "drag Main with the left button", [] {
                         sendLeftButton(true);
                     }});
    for (int i = 1; i <= 8; ++i) {
        steps.push_back({1.5 + i * 0.04, nullptr, [i] {
                             SetCursorPos(600 - i * 10, 400 - i * 4);
                         }});
    }
    steps.push_back({1.9, nullptr, [] {
                         sendLeftButton(false);
                     }});
    steps.push_back({2.2, "double click: fix Main to the car", [] {
                         sendLeftButton(true);
                     }});
    steps.push_back({2.25, nullptr, [] {
                         sendLeftButton(false);
                     }});
    steps.push_back({2.35, nullptr, [] {
                         sendLeftButton(true);
                     }});
    steps.push_back({2.40, nullptr, [] {
                         sendLeftButton(false);
                     }});
    shortcut(steps, 2.7, 'D', "edit mode off (Ctrl+Shift+D)");
    shortcut(steps, 3.1, 'I', "hide Inputs (Ctrl+Shift+I)");
    shortcut(steps, 3.6, 'I', "show Inputs (Ctrl+Shift+I)");
    return steps;
}

// The simulator's own view: sky, horizon and track, BGRA rows of 1024 x 1024.
std::vector<uint8_t> cockpitScene() {
    constexpr uint32_t side = 1024;
    std::vector<uint8_t> scene(size_t(side) * side * 4);
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
            uint8_t* p = scene.data() + (size_t(y) * side + x) * 4;
            const float fy = float(y) / float(side);
            const float fx = float(x) / float(side) - 0.5f;
            uint8_t r, g, b;
            if (fy < 0.45f) { // sky
                r = uint8_t(90 + 80 * fy);
                g = uint8_t(140 + 80 * fy);
                b = uint8_t(210 + 40 * fy);
            } else if (std::fabs(fx) < (fy - 0.45f) * 0.9f) { // the track towards the horizon
                const bool kerb = std::fabs(std::fabs(fx) - (fy - 0.45f) * 0.9f) < 0.01f;
                r = g = b = kerb ? 230 : uint8_t(70 + 20 * fy);
                if (kerb && (y / 16) % 2 == 0) {
                    g = b = 40;
                }
            } else { // grass
                r = 50;
                g = uint8_t(110 + 40 * fy);
                b = 45;
            }
            if (fy > 0.78f) { // the car's dashboard
                r = g = b = 24;
            }
            p[0] = b;
            p[1] = g;
            p[2] = r;
            p[3] = 255;
        }
    }
    return scene;
}

// Each panel's last picture, as the headset wrote the layers of the last frame: the
// application's projection first, then Main, then Inputs, then panels 3 to N.
bool keepPanelPictures(const std::string& out, int panels) {
    bool all = true;
    for (int panel = 0; panel < panels; ++panel) {
        const std::string name = panel == 0   ? "main.png"
                                 : panel == 1 ? "inputs.png"
                                              : "panel" + std::to_string(panel + 1) + ".png";
        const std::string layer = out + "\\layer-" + std::to_string(panel + 1) + ".png";
        all = MoveFileExA(layer.c_str(), (out + "\\" + name).c_str(), MOVEFILE_REPLACE_EXISTING) !=
                  0 &&
              all;
    }
    DeleteFileA((out + "\\layer-0.png").c_str());
    return all;
}

int verdict(const std::string& out) {
    std::vector<std::string> problems;
    // The layer's own output keeps its two DEBUG lines; validation.txt holds the findings.
    const std::vector<std::string> findings = validationFindings(out + "\\validation-layer.txt");
    std::string text;
    for (const std::string& finding : findings) {
        text += finding + "\r\n";
        problems.push_back("the validation layer reported: " + finding);
    }
    std::ofstream(out + "\\validation.txt", std::ios::binary) << text;
    const HeadsetRecord record = HeadsetRecord::read(out + "\\record.txt");
    for (const std::string& error : record.errors()) {
        problems.push_back("the headset refused a call: " + error);
    }
    for (const std::string& leak : record.leaks()) {
        problems.push_back("left alive: " + leak);
    }
    for (const std::string& problem : problems) {
        std::fprintf(stderr, "demo failed: %s\n", problem.c_str());
    }
    return problems.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const char* outArgument = argument(argc, argv, "--out");
    if (outArgument == nullptr) {
        std::fprintf(stderr, "usage: %s --out FOLDER [--seconds S] [--graphics d3d11|d3d12]\n",
                     argv[0]);
        return 2;
    }
    const char* graphicsArgument = argument(argc, argv, "--graphics");
    const std::string graphics = graphicsArgument != nullptr ? graphicsArgument : "d3d11";
    if (graphics != "d3d11" && graphics != "d3d12") {
        std::fprintf(stderr, "--graphics takes d3d11 or d3d12, not '%s'\n", graphics.c_str());
        return 2;
    }
    const std::string out = outArgument[0] == '/' ? windowsPath(outArgument) : outArgument;
    const char* secondsArgument = argument(argc, argv, "--seconds");
    const double duration = secondsArgument != nullptr ? std::atof(secondsArgument) : 8.0;
    const char* panelsArgument = argument(argc, argv, "--panels");
    const int panels = panelsArgument != nullptr ? std::atoi(panelsArgument) : 2;
    if (panels < 2 || panels > 8) {
        std::fprintf(stderr, "--panels takes 2 to 8\n");
        return 2;
    }
    const char* viewsArgument = argument(argc, argv, "--views");
    const std::string views = viewsArgument != nullptr ? viewsArgument : "2";
    if (views != "2" && views != "4") {
        std::fprintf(stderr, "--views takes 2 or 4, not '%s'\n", views.c_str());
        return 2;
    }
    CreateDirectoryA(out.c_str(), nullptr);
    removeDataFolder();
    std::printf("  through the Khronos OpenXR loader %s%s\n", TW_LINKED_LOADER,
                std::strcmp(TW_LINKED_LOADER, "1.0.20") == 0
                    ? " (the 1.1.61 SDK is not in ../shared/third_party on this machine)"
                    : "");

    const std::string keepAlive = "--seconds " + std::to_string(int(duration) + 10);
    bool window = false;
    for (int i = 1; i < argc; ++i) {
        window = window || std::strcmp(argv[i], "--window") == 0;
    }
    ToolProcess radarWindow, windowPublisher;
    if (window) {
        std::printf("  Main: a desktop window, published by the window publisher\n");
        radarWindow.start("tidewright_test_window.exe",
                          "--radar --size 640x360 --at 60,60 --title \"Radar (test window)\"");
        for (int i = 0; i < 100 && FindWindowW(nullptr, L"Radar (test window)") == nullptr; ++i) {
            Sleep(50);
        }
        windowPublisher.start("tidewright_window_publisher.exe",
                              "--window \"Radar (test window)\" --panel main " + keepAlive);
    }
    ToolProcess frames("tidewright_frame_publisher.exe",
                       std::string(window ? "--only inputs " : "") +
                           "--main 800x450 --inputs 512x384 --recenter-after 0.3 " + keepAlive);
    ToolProcess telemetry("tidewright_telemetry_publisher.exe", keepAlive);
    // Each at its default place: a first header asking for a recentre would bring them all
    // in front of the eyes, one over the other.
    ToolProcess extras[6];
    bool started = frames.handle != nullptr && telemetry.handle != nullptr;
    for (int panel = 3; panel <= panels; ++panel) {
        started = extras[panel - 3].start("tidewright_frame_publisher.exe",
                                          "--panel " + std::to_string(panel) + " --keep-place " +
                                              (panel == 3 ? "--alpha " : "") + keepAlive) &&
                  started;
    }
    started = started && waitForRegion(frame_source::mainRegionName) &&
              waitForRegion(frame_source::inputsRegionName) &&
              waitForRegion(telemetry_layout::regionName);
    for (int panel = 3; panel <= panels && started; ++panel) {
        started = waitForRegion(frame_source::extraRegionNames[panel - 3]);
    }
    if (!started) {
        std::fprintf(stderr, "the publishers did not start\n");
        return 1;
    }
    if (panels > 2) {
        std::printf("  %d panels: panels 3 to %d from publishers of their own\n", panels, panels);
    }
    Sleep(200); // their first pictures and head position

    XrApp app;
    app.graphics = graphics == "d3d12" ? Graphics::d3d12 : Graphics::d3d11;
    if (app.graphics == Graphics::d3d12) {
        std::printf("  rendering with Direct3D 12\n");
    }
    if (views == "4") {
        app.viewCount = 4;
        std::printf("  four views: the foveated mode's wide and narrow view for each eye\n");
    }
    app.scene = cockpitScene();
    if (!app.createInstance("iRacing") || !app.createSession() || !app.runUntilFocused()) {
        std::fprintf(stderr, "%s\n", app.failure.c_str());
        return 1;
    }
    std::vector<Step> script = driverScript();
    size_t next = 0;
    const double start = secondsSinceStart();
    const uint64_t framesBefore = app.frames;
    while (secondsSinceStart() - start < duration) {
        const double t = secondsSinceStart() - start;
        // One step a frame: the layer reads keys and buttons once a frame, so steps that a
        // stall of the machine let fall due together must still reach it one by one.
        if (next < script.size() && script[next].at <= t) {
            if (script[next].what != nullptr) {
                std::printf("  %5.2f s  %s\n", t, script[next].what);
            }
            script[next].act();
            ++next;
        }
        app.frame(); // paced by the headset's xrWaitFrame, at 90 Hz
    }
    std::printf("  %llu frames in %.1f s\n", (unsigned long long)(app.frames - framesBefore),
                secondsSinceStart() - start);
    const bool ended = app.endSession();
    app.destroyInstance(); // the headset composes its picture as the session goes
    frames.stop();
    telemetry.stop();
    windowPublisher.stop();
    radarWindow.stop();
    for (ToolProcess& extra : extras) {
        extra.stop();
    }
    for (const char* name : {"tidewright_vr.log", "vr_main_config.txt", "vr_inputs_config.txt"}) {
        CopyFileA((dataFolder() + "\\" + name).c_str(), (out + "\\" + name).c_str(), FALSE);
    }
    if (!ended) {
        std::fprintf(stderr, "demo failed: %s\n", app.failure.c_str());
        return 1;
    }
    if (!keepPanelPictures(out, panels)) {
        std::fprintf(stderr, "demo failed: the headset did not show every panel at the end\n");
        return 1;
    }
    return verdict(out);
}
