// What a desktop window shown as a panel costs, under Wine. In the window publisher's process:
// its processor time per capture of a test window of 800 x 450 that changes with every capture,
// of the same window unchanged, and of a 1920 x 1080 window fitted down, as the publisher itself
// measures it from its first capture to its last, and as a share of one core at 30 captures a
// second. In the simulator's process: xrEndFrame through the real DLL on Direct3D 11 with Main
// fed by the window publisher, frames paced at 90 Hz, once with the window idle and once with it
// changing faster than the frames: what the panel adds to the frame with Main's placeholder
// alone, against the floor of one memcpy and one UpdateSubresource of the picture, timed after
// each frame.
//   window_cost.exe [--result FILE]
// FILE: "changed-ms changed-share unchanged-ms unchanged-share large-ms large-share idle-ratio
//        idle-us changing-ratio changing-us floor-us new-frames frames".
#include <cstdio>
#include <cstring>

#include "bench/alternating.h"
#include "panels/frame_source_layout.h"
#include "support/chain_support.h"
#include "support/d3d11_work.h"
#include "support/wine_support.h"

namespace {

constexpr uint32_t width = 800, height = 450;

struct PublisherCost {
    bool measured = false;
    double msPerCapture = 0, share = 0; // share of one core at 30 captures a second, in percent
    unsigned long long captures = 0, pictures = 0;
};

bool windowShown(const wchar_t* title) {
    for (int i = 0; i < 100; ++i) {
        HWND found = FindWindowW(nullptr, title);
        if (found != nullptr && IsWindowVisible(found)) {
            Sleep(300); // its first paint
            return true;
        }
        Sleep(50);
    }
    return false;
}

// The publisher for a few seconds on one test window; its last line says what it spent.
PublisherCost publisherCost(const std::string& windowArguments) {
    PublisherCost cost;
    ToolProcess window("tidewright_test_window.exe", "--title \"Cost window\" " + windowArguments);
    if (!windowShown(L"Cost window")) {
        return cost;
    }
    const chain::ProgramRun run = chain::run("\"" + toolPath("tidewright_window_publisher.exe") +
                                             "\" --window \"Cost window\" --panel 8 --seconds 6");
    for (const std::string& line : lines(run.output)) {
        double seconds = 0, percent = 0, ms = 0;
        if (std::sscanf(line.c_str(),
                        "Stopped after %lf s: %llu captures, %llu new pictures; %lf %% of one "
                        "core (%lf ms a capture).",
                        &seconds, &cost.captures, &cost.pictures, &percent, &ms) == 5) {
            cost.measured = cost.captures > 0;
            cost.msPerCapture = ms;
            cost.share = ms * 30 / 10; // ms per capture x 30 a second, over 1000 ms, in percent
        }
    }
    std::printf("  publisher, %s: %s\n", windowArguments.c_str(),
                cost.measured ? lines(run.output).back().c_str() : run.output.c_str());
    return cost;
}

// Main's picture copied once and uploaded once, as the floor of a frame that takes it.
struct Floor {
    D3D11& d3d;
    const uint8_t* region;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(width) * height * 4);
    ID3D11Texture2D* texture;
    Floor(D3D11& device, const uint8_t* view)
        : d3d(device), region(view), texture(device.createTexture(width, height)) {}
    ~Floor() { texture->Release(); }
    void frame() {
        std::memcpy(pixels.data(), region + frame_source::pictureOffset, pixels.size());
        d3d.context->UpdateSubresource(texture, 0, nullptr, pixels.data(), width * 4, 0);
    }
};

struct LayerCost {
    Comparison comparison;
    int newFrames = 0, frames = 0;
};

// Frames at 90 Hz with Main fed by the window publisher; each frame timed, then the floor.
LayerCost layerCost(WineApp& app, const uint8_t* mainRegion, ID3D11Query* query) {
    LayerCost cost;
    Floor floor(app.d3d, mainRegion);
    uint32_t lastSequence = frame_source::noSequence;
    LARGE_INTEGER frequency, previous;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&previous);
    const auto paced = [&] {
        // The device finished, then the rest of a 90 Hz frame slept away.
        contextWorkDone(app.d3d.context, query, 10000);
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        const double elapsedMs =
            double(now.QuadPart - previous.QuadPart) * 1e3 / double(frequency.QuadPart);
        if (elapsedMs < 11.1) {
            Sleep(DWORD(11.1 - elapsedMs));
        }
        QueryPerformanceCounter(&previous);
    };
    cost.comparison = compare(
        [&] {
            uint32_t sequence;
            std::memcpy(&sequence, mainRegion + 0x0C, 4);
            cost.newFrames += sequence != lastSequence ? 1 : 0;
            ++cost.frames;
            lastSequence = sequence;
            app.frame();
        },
        [&] { floor.frame(); }, 1, 300, paced);
    return cost;
}

bool mainUpAt(WineApp& app, uint32_t w) {
    for (int i = 0; i < 600; ++i) {
        app.runtime.recording = true;
        app.frame();
        const std::vector<const XrCompositionLayerQuad*> quads = app.runtime.frames.back().quads();
        app.runtime.frames.clear();
        app.runtime.recording = false;
        if (!quads.empty() && quads[0]->subImage.imageRect.extent.width == int32_t(w)) {
            return true;
        }
        Sleep(11);
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::printf("The window publisher's own cost, 6 s at 30 captures a second:\n");
    const PublisherCost changed = publisherCost("--size 800x450 --changing 60");
    const PublisherCost unchanged = publisherCost("--size 800x450");
    const PublisherCost large = publisherCost("--size 1920x1080 --changing 60");

    std::printf("The layer's cost for Main fed by the window publisher, frames at 90 Hz:\n");
    LayerCost without, idle, changing;
    {
        // First Main with its placeholder, before any window: the frame the panel adds to.
        WineApp app;
        app.runtime.recording = false;
        removeDataFolder();
        const std::vector<uint8_t> nothing(frame_source::regionSize, 0);
        if (!app.start() || !mainUpAt(app, width)) {
            std::fprintf(stderr, "Main did not come up\n");
            return 1;
        }
        D3D11_QUERY_DESC desc{D3D11_QUERY_EVENT, 0};
        ID3D11Query* query = nullptr;
        app.d3d.device->CreateQuery(&desc, &query);
        without = layerCost(app, nothing.data(), query);
        ToolProcess window("tidewright_test_window.exe", "--title \"Main window\" --size 800x450");
        ToolProcess publisher;
        if (!windowShown(L"Main window") ||
            !publisher.start("tidewright_window_publisher.exe",
                             "--window \"Main window\" --panel main --fps 90 --seconds 60") ||
            !waitForRegion(frame_source::mainRegionName)) {
            std::fprintf(stderr, "the window publisher did not start\n");
            return 1;
        }
        HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, frame_source::mainRegionName);
        const auto* main = static_cast<const uint8_t*>(
            MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, frame_source::regionSize));
        for (int i = 0; i < 300; ++i) { // the layer looks for the region on its 2 s rhythm
            app.frame();
            Sleep(11);
        }
        idle = layerCost(app, main, query);
        // The same window, now changing faster than the frames, and the publisher with it.
        window.start("tidewright_test_window.exe",
                     "--title \"Main window\" --size 800x450 --changing 120");
        windowShown(L"Main window");
        mainUpAt(app, width);
        changing = layerCost(app, main, query);
        query->Release();
        UnmapViewOfFile(main);
        CloseHandle(mapping);
        app.stop();
    }
    // The panel's cost: the frame with it, less the frame with its placeholder alone.
    const double idleRatio = (idle.comparison.a - without.comparison.a) / idle.comparison.b;
    const double changingRatio =
        (changing.comparison.a - without.comparison.a) / changing.comparison.b;
    std::printf("  Main's placeholder alone: %.1f us a frame\n", without.comparison.a / 1e3);
    std::printf("  idle: %.1f us, the panel %+.1f us = %.4f x floor (%.1f us), %d of %d frames "
                "with a new picture\n",
                idle.comparison.a / 1e3, (idle.comparison.a - without.comparison.a) / 1e3,
                idleRatio, idle.comparison.b / 1e3, idle.newFrames, idle.frames);
    std::printf("  changing: %.1f us, the panel %+.1f us = %.3f x floor (%.1f us), %d of %d "
                "frames with a new picture\n",
                changing.comparison.a / 1e3, (changing.comparison.a - without.comparison.a) / 1e3,
                changingRatio, changing.comparison.b / 1e3, changing.newFrames, changing.frames);
    if (const char* result = argument(argc, argv, "--result")) {
        const std::string path = result[0] == '/' ? windowsPath(result) : result;
        if (FILE* file = std::fopen(path.c_str(), "wb")) {
            std::fprintf(file, "%.3f %.2f %.3f %.2f %.3f %.2f %.5f %.1f %.4f %.1f %.1f %d %d\n",
                         changed.measured ? changed.msPerCapture : -1, changed.share,
                         unchanged.measured ? unchanged.msPerCapture : -1, unchanged.share,
                         large.measured ? large.msPerCapture : -1, large.share, idleRatio,
                         idle.comparison.a / 1e3, changingRatio, changing.comparison.a / 1e3,
                         changing.comparison.b / 1e3, changing.newFrames, changing.frames);
            std::fclose(file);
        }
    }
    return 0;
}
