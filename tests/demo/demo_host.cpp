// A simulated iRacing session around the real Tidewright_VR.dll: this program plays the OpenXR
// loader, the runtime and the simulator, starts the two publishers, drives the shortcuts and
// the mouse as a driver would, and leaves what came out in a results folder.
//
//   iRacingDemoHost.exe --out FOLDER [--seconds S]
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>

#include "demo/headset_view.h"
#include "demo/png.h"
#include "panels/frame_source_layout.h"
#include "sim/telemetry_layout.h"
#include "wine/wine_support.h"

namespace {

double seconds() {
    static LARGE_INTEGER frequency{}, start{};
    if (frequency.QuadPart == 0) {
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
    }
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart - start.QuadPart) / double(frequency.QuadPart);
}

struct Step {
    double at;
    const char* what;
    std::function<void()> act;
};

// Ctrl+Shift+letter: all down, the letter up 50 ms later, Ctrl and Shift 50 ms after that.
void shortcut(std::vector<Step>& steps, double at, WORD letter, const char* what) {
    steps.push_back({at, what, [letter] {
                         sendKey(VK_CONTROL, true);
                         sendKey(VK_SHIFT, true);
                         sendKey(letter, true);
                     }});
    steps.push_back({at + 0.05, nullptr, [letter] {
                         sendKey(letter, false);
                     }});
    steps.push_back({at + 0.10, nullptr, [] {
                         sendKey(VK_SHIFT, false);
                         sendKey(VK_CONTROL, false);
                     }});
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

// The simulator's own view: sky, horizon and track, drawn once into its swapchain.
Picture cockpitScene() {
    Picture scene{1024, 1024, std::vector<uint8_t>(size_t(1024) * 1024 * 4)};
    for (uint32_t y = 0; y < scene.height; ++y) {
        for (uint32_t x = 0; x < scene.width; ++x) {
            uint8_t* p = scene.bgra.data() + (size_t(y) * scene.width + x) * 4;
            const float fy = float(y) / float(scene.height);
            const float fx = float(x) / float(scene.width) - 0.5f;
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

bool waitForRegion(const wchar_t* name) {
    for (int i = 0; i < 200; ++i) {
        if (HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, name)) {
            CloseHandle(mapping);
            return true;
        }
        Sleep(25);
    }
    return false;
}

const char* argument(int argc, char** argv, const char* name) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            return argv[i + 1];
        }
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    const char* outArgument = argument(argc, argv, "--out");
    if (outArgument == nullptr) {
        std::fprintf(stderr, "usage: %s --out FOLDER [--seconds S]\n", argv[0]);
        return 2;
    }
    const std::string out = outArgument[0] == '/' ? windowsPath(outArgument) : outArgument;
    const char* secondsArgument = argument(argc, argv, "--seconds");
    const double duration = secondsArgument != nullptr ? std::atof(secondsArgument) : 8.0;
    CreateDirectoryA(out.c_str(), nullptr);
    removeDataFolder();

    const std::string keepAlive = " --seconds " + std::to_string(int(duration) + 10);
    HANDLE frames =
        startProgram("\"" + toolPath("tidewright_frame_publisher.exe") +
                     "\" --main 800x450 --inputs 512x384 --recenter-after 0.3" + keepAlive);
    HANDLE telemetry =
        startProgram("\"" + toolPath("tidewright_telemetry_publisher.exe") + "\"" + keepAlive);
    if (frames == nullptr || telemetry == nullptr || !waitForRegion(frame_source::mainRegionName) ||
        !waitForRegion(frame_source::inputsRegionName) ||
        !waitForRegion(telemetry_layout::regionName)) {
        std::fprintf(stderr, "the publishers did not start\n");
        return 1;
    }
    Sleep(200); // their first pictures and head position

    WineApp app;
    if (!app.start()) {
        std::fprintf(stderr, "%s\n", app.failure.c_str());
        return 1;
    }
    const Picture scene = cockpitScene();
    const std::vector<ID3D11Texture2D*> own = app.runtime.texturesOf(app.appSwapchain);
    if (!own.empty() && own[0] != nullptr) {
        app.d3d.context->UpdateSubresource(own[0], 0, nullptr, scene.bgra.data(), scene.width * 4,
                                           0);
    }

    std::vector<Step> script = driverScript();
    size_t next = 0;
    const double start = seconds();
    int frameCount = 0;
    while (seconds() - start < duration) {
        const double t = seconds() - start;
        while (next < script.size() && script[next].at <= t) {
            if (script[next].what != nullptr) {
                std::printf("  %5.2f s  %s\n", t, script[next].what);
            }
            script[next].act();
            ++next;
        }
        // The driver's head sways a little in the seat.
        const float yaw = 0.04f * std::sin(float(t) * 0.9f);
        app.runtime.headPose = {
            {0, std::sin(yaw / 2), 0, std::cos(yaw / 2)},
            {0.02f * std::sin(float(t) * 1.3f), 0.01f * std::sin(float(t) * 2.1f), 0}};
        app.frame();
        ++frameCount;
        if (app.runtime.frames.size() > 1) {
            app.runtime.frames.erase(app.runtime.frames.begin(), app.runtime.frames.end() - 1);
        }
        app.runtime.calls.clear();
        const double frameEnd = start + frameCount / 90.0;
        while (seconds() < frameEnd) {
            Sleep(1);
        }
    }
    std::printf("  %d frames in %.1f s\n", frameCount, seconds() - start);

    // The last frame as the runtime received it, and each panel's last picture.
    const SubmittedFrame last = app.runtime.frames.back();
    std::vector<Picture> pictures;
    std::vector<ViewQuad> quads;
    std::vector<std::string> names;
    pictures.reserve(2); // the quads point into it
    for (const XrCompositionLayerQuad* quad : last.quads()) {
        Picture picture;
        picture.bgra = app.readLastImage(quad->subImage.swapchain, picture.width, picture.height);
        pictures.push_back(picture);
        XrPosef pose = quad->pose;
        if (app.runtime.spaceType(quad->space) == XR_REFERENCE_SPACE_TYPE_VIEW) {
            pose = compose(app.runtime.headPose, pose);
        }
        quads.push_back({pose, quad->size, &pictures.back()});
        // The publisher gives Inputs its 512 x 384 picture, so the sizes tell the panels apart.
        names.push_back(quad->subImage.imageRect.extent.width == 512 ? "inputs" : "main");
        writePng(out + "\\" + names.back() + ".png", picture.width, picture.height,
                 bgraToRgb(picture.bgra));
    }
    const ViewCamera camera{app.runtime.headPose};
    writePng(out + "\\view.png", camera.width, camera.height, renderView(camera, scene, quads));
    std::ofstream facts(out + "\\view-facts.txt");
    for (size_t i = 0; i < quads.size(); ++i) {
        float x = 0, y = 0;
        if (camera.project(quads[i].pose.position, x, y)) {
            facts << names[i] << " " << int(x) << " " << int(y) << "\n";
        }
    }
    facts.close();

    app.stop();
    TerminateProcess(frames, 0);
    TerminateProcess(telemetry, 0);
    for (const char* name : {"tidewright_vr.log", "vr_main_config.txt", "vr_inputs_config.txt"}) {
        CopyFileA((dataFolder() + "\\" + name).c_str(), (out + "\\" + name).c_str(), FALSE);
    }
    if (!app.runtime.violations.empty()) {
        std::fprintf(stderr, "the runtime saw %zu broken rules, the first: %s\n",
                     app.runtime.violations.size(), app.runtime.violations[0].c_str());
        return 1;
    }
    return 0;
}
