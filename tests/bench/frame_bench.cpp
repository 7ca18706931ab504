// What a frame costs the simulator's thread inside xrEndFrame, against the design's two-pass
// floor: each picture copied into the panel's picture, and that into a swapchain texture. The
// layer moves a picture's bytes once, into memory the device reads, and the device copies it
// on; the double does those device copies on nobody's time (it leaves the bytes), as a GPU
// does. Every case runs in this one process, side by side, and the table at the end compares
// them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/alternating.h"
#include "compose/frame_cost.h"
#include "layer/hooks.h"
#include "layer/layer_state.h"
#include "panels/pixel_copy.h"
#include "platform/host/host_platform.h"
#include "support/host_session.h"
#include "support/host_textures.h"

namespace {

using platform::host::world;

// The regions of the first `count` panels: Main, Inputs, then 3 to 8.
std::vector<const wchar_t*> regionNames(int count) {
    std::vector<const wchar_t*> names = {frame_source::mainRegionName,
                                         frame_source::inputsRegionName};
    for (const wchar_t* name : frame_source::extraRegionNames) {
        names.push_back(name);
    }
    names.resize(size_t(count));
    return names;
}

// A simulator session on the host double, its panels (both, or up to eight) fed by companion
// apps.
class BenchSession {
public:
    BenchSession(uint32_t width, uint32_t height, bool simulator, bool d3d12 = false,
                 int panels = 2) {
        world() = platform::host::HostPlatform{};
        layerState = LayerState{};
        endFrameFailureCount = 0;
        char pattern[] = "/tmp/tidewright-bench-XXXXXX";
        documents = mkdtemp(pattern);
        world().documents = documents;
        world().executable = simulator ? "C:\\iRacing\\iRacingSim64DX11.exe" : "C:\\app.exe";
        world().tick = 5'000'000;
        world().countMappedWrites = false;
        world().deviceCopiesMoveBytes = false;
        useHostTextures(runtime);
        for (const wchar_t* name : regionNames(panels)) {
            auto region = platform::host::createRegion(name, frame_source::regionSize);
            const PanelFrameHeader header{frame_source::magic, 0, 1, 1, width, height, 0xFFFFFFFF};
            std::memcpy(region->data(), &header, sizeof header);
            for (size_t i = frame_source::pictureOffset; i < region->size(); ++i) {
                (*region)[i] = uint8_t(i * 7);
            }
            regions.push_back(region);
        }
        HostSession layer;
        layer.load("bench");
        layer.createInstance(runtime);
        const XrGraphicsBindingD3D12KHR binding12{XR_TYPE_GRAPHICS_BINDING_D3D12_KHR, nullptr,
                                                  platform::host::device12(),
                                                  platform::host::queue12()};
        layer.createSession(d3d12 ? &binding12 : nullptr);
        session = layer.session;

        runtime.prepareApplication(session, application);
        application.build(1, runtime.nextDisplayTime);
        // Past the re-created swapchains' skipped frame and the INJECT lines.
        for (int i = 0; i < 12; ++i) {
            endFrame();
        }
        runtime.recording = false;
    }

    ~BenchSession() {
        hookDestroySession(session);
        std::error_code failed;
        std::filesystem::remove_all(documents, failed);
        if (failed) {
            std::fprintf(stderr, "could not remove %s\n", documents.c_str());
        }
    }

    // The apps say that they change the sequence with every new picture (flag bit 1), and
    // their pictures stay as they are: after the one frame that takes them, none is new.
    void noNewPictures() {
        setFlags(frame_source::flagNewPicturesOnly);
        endFrame();
    }
    void setFlags(uint32_t flags) {
        for (const auto& region : regions) {
            std::memcpy(region->data() + 0x04, &flags, sizeof flags);
        }
    }
    // Every app publishes a new picture.
    void newPictures() {
        for (const auto& region : regions) {
            uint32_t sequence = 0;
            std::memcpy(&sequence, region->data() + 0x0C, sizeof sequence);
            sequence = sequence + 1 == frame_source::noSequence ? 0 : sequence + 1;
            std::memcpy(region->data() + 0x0C, &sequence, sizeof sequence);
        }
    }

    void hidePanels() {
        for (PanelState& panel : layerState.panels) {
            panel.visible = false;
        }
    }

    XrResult endFrame() {
        XrFrameWaitInfo waitInfo{XR_TYPE_FRAME_WAIT_INFO};
        XrFrameState state{XR_TYPE_FRAME_STATE};
        hookWaitFrame(session, &waitInfo, &state);
        application.info.displayTime = state.predictedDisplayTime;
        return hookEndFrame(session, &application.info);
    }

    ScriptedRuntime runtime;
    std::vector<std::shared_ptr<platform::host::Bytes>> regions;
    std::string documents;
    XrSession session = XR_NULL_HANDLE;
    ApplicationFrame application;
};

// The same bytes moved with memcpy, through buffers laid out as the frame's are: each picture
// from its region into its panel picture, then the panel picture (the swapchain's size) into
// one of its three textures in turn.
class FloorBuffers {
public:
    FloorBuffers(uint32_t width, uint32_t height, int panels = 2)
        : picture(size_t(width) * height * 4),
          swapchain(size_t(limitSide(width, 1024)) * limitSide(height, 600) * 4),
          regions(size_t(panels)), pixels(size_t(panels)), textures(size_t(panels)) {
        for (size_t p = 0; p < regions.size(); ++p) {
            regions[p].assign(frame_source::regionSize, uint8_t(p + 1));
            pixels[p].assign(swapchain, 0);
            for (auto& texture : textures[p]) {
                texture.assign(swapchain, 0);
            }
        }
    }
    void frame() {
        for (size_t p = 0; p < regions.size(); ++p) {
            std::memcpy(pixels[p].data(), regions[p].data() + frame_source::pictureOffset, picture);
            std::memcpy(textures[p][image].data(), pixels[p].data(), swapchain);
            benchmark::ClobberMemory();
        }
        image = (image + 1) % 3;
    }
    size_t bytesPerFrame() const { return regions.size() * (picture + swapchain); }

private:
    static uint32_t limitSide(uint32_t side, uint32_t largest) {
        side = std::min(std::max(side, 128u), largest);
        return side % 2 == 1 ? side + 1 : side;
    }
    size_t picture, swapchain;
    std::vector<std::vector<uint8_t>> regions, pixels;
    std::vector<std::array<std::vector<uint8_t>, 3>> textures;
    size_t image = 0;
};

// A Direct3D 12 frame's floor: each picture copied once into memory the device reads, one of
// three slots in turn; the device's copies are on nobody's thread.
class UploadFloor {
public:
    UploadFloor(uint32_t width, uint32_t height) : picture(size_t(width) * height * 4) {
        for (int p = 0; p < 2; ++p) {
            regions[p].assign(frame_source::regionSize, uint8_t(p + 1));
            for (auto& memory : slots[p]) {
                memory.assign(picture, 0);
            }
        }
    }
    void frame() {
        for (int p = 0; p < 2; ++p) {
            std::memcpy(slots[p][slot].data(), regions[p].data() + frame_source::pictureOffset,
                        picture);
            benchmark::ClobberMemory();
        }
        slot = (slot + 1) % 3;
    }

private:
    size_t picture;
    std::vector<uint8_t> regions[2], slots[2][3];
    size_t slot = 0;
};

void fullFrame(benchmark::State& state) {
    BenchSession bench(uint32_t(state.range(0)), uint32_t(state.range(1)), true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.endFrame());
    }
    state.SetBytesProcessed(
        state.iterations() *
        int64_t(FloorBuffers(uint32_t(state.range(0)), uint32_t(state.range(1))).bytesPerFrame()));
}

void memcpyFloor(benchmark::State& state) {
    FloorBuffers floor(uint32_t(state.range(0)), uint32_t(state.range(1)));
    for (auto _ : state) {
        floor.frame();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(floor.bytesPerFrame()));
}

void passThrough(benchmark::State& state) {
    BenchSession bench(1024, 600, false); // outside the simulator the overlay never comes up
    for (auto _ : state) {
        benchmark::DoNotOptimize(hookEndFrame(bench.session, &bench.application.info));
    }
}

void directEndFrame(benchmark::State& state) {
    BenchSession bench(1024, 600, false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ScriptedRuntime::endFrame(bench.session, &bench.application.info));
    }
}

void hiddenPanels(benchmark::State& state) {
    BenchSession bench(1024, 600, true);
    bench.hidePanels();
    for (auto _ : state) {
        benchmark::DoNotOptimize(hookEndFrame(bench.session, &bench.application.info));
    }
}

// The full frame at sizes that span the cache levels, smallest first, with its floor beside
// each.
const std::pair<uint32_t, uint32_t> pictureSizes[] = {
    {64, 64}, {256, 256}, {512, 300}, {1024, 600}};

void atPictureSizes(benchmark::internal::Benchmark* benchmark) {
    for (const auto& [w, h] : pictureSizes) {
        benchmark->Args({w, h});
    }
}

BENCHMARK(memcpyFloor)->Apply(atPictureSizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(fullFrame)->Apply(atPictureSizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(directEndFrame)->Unit(benchmark::kNanosecond);
BENCHMARK(passThrough)->Unit(benchmark::kNanosecond);
BENCHMARK(hiddenPanels)->Unit(benchmark::kNanosecond);

struct Goal {
    std::string name;
    std::string measured;
    std::string target;
    bool met;
    bool figureOnly = false; // a figure the table reports, with no goal to meet
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nGoals, each measured in alternating batches beside its reference:\n");

    std::vector<Goal> goals;
    char text[160];
    {
        BenchSession bench(1024, 600, true);
        FloorBuffers floor(1024, 600);
        const Comparison full = compare([&] { bench.endFrame(); }, [&] { floor.frame(); }, 5, 60);
        std::snprintf(text, sizeof text, "%.1f us = %.3f x floor (%.1f us)", full.a / 1e3,
                      full.ratio, full.b / 1e3);
        goals.push_back(
            {"1 full frame, 2 x 1024x600", text, "<= 0.6 x two-pass floor", full.ratio <= 0.6});
        bench.noNewPictures();
        const Comparison untaken =
            compare([&] { bench.endFrame(); }, [&] { floor.frame(); }, 20, 60);
        std::snprintf(text, sizeof text, "%.2f us = %.4f x floor (%.1f us)", untaken.a / 1e3,
                      untaken.ratio, untaken.b / 1e3);
        goals.push_back(
            {"1b none new (flag bit 1)", text, "<= 0.05 x two-pass floor", untaken.ratio <= 0.05});
    }
    {
        // Direct3D 12: one pass into the layer's upload buffer, against one memcpy.
        BenchSession bench(1024, 600, true, true);
        UploadFloor floor(1024, 600);
        const Comparison full = compare([&] { bench.endFrame(); }, [&] { floor.frame(); }, 5, 60);
        std::snprintf(text, sizeof text, "%.1f us = %.3f x floor (%.1f us)", full.a / 1e3,
                      full.ratio, full.b / 1e3);
        goals.push_back({"1d D3D12 full frame", text, "<= 1.5 x one memcpy", full.ratio <= 1.5});
        bench.noNewPictures();
        const Comparison untaken =
            compare([&] { bench.endFrame(); }, [&] { floor.frame(); }, 20, 60);
        std::snprintf(text, sizeof text, "%.2f us = %.4f x floor (%.1f us)", untaken.a / 1e3,
                      untaken.ratio, untaken.b / 1e3);
        goals.push_back(
            {"1e D3D12 no picture new", text, "<= 0.05 x one memcpy", untaken.ratio <= 0.05});
    }
    {
        // The bytes a frame writes on the CPU, as the double counts them at each unmap.
        BenchSession bench(1024, 600, true);
        world().countMappedWrites = true;
        const auto written = [&] {
            const uint64_t before = world().mappedBytesWritten + world().uploadedBytes;
            bench.endFrame();
            return world().mappedBytesWritten + world().uploadedBytes - before;
        };
        const uint64_t taking = written();
        bench.noNewPictures();
        const uint64_t untaken = written();
        const uint64_t picture = uint64_t(1024) * 600 * 4;
        std::snprintf(text, sizeof text, "%.2f pictures, and %llu bytes with none new",
                      double(taking) / double(picture), (unsigned long long)untaken);
        goals.push_back({"1c CPU bytes per frame", text, "2 pictures, 0 bytes",
                         taking == 2 * picture && untaken == 0});
    }
    {
        // All eight panels live, each at 1024 x 600, against the two-pass floor of eight
        // pictures; then with none new.
        BenchSession bench(1024, 600, true, false, panelCount);
        FloorBuffers floor(1024, 600, panelCount);
        const Comparison full = compare([&] { bench.endFrame(); }, [&] { floor.frame(); }, 2, 40);
        std::snprintf(text, sizeof text, "%.1f us = %.3f x floor (%.1f us)", full.a / 1e3,
                      full.ratio, full.b / 1e3);
        goals.push_back(
            {"1f eight panels, 8 x 1024x600", text, "<= 0.6 x two-pass floor", full.ratio <= 0.6});
        bench.noNewPictures();
        const Comparison untaken =
            compare([&] { bench.endFrame(); }, [&] { floor.frame(); }, 10, 40);
        std::snprintf(text, sizeof text, "%.2f us = %.4f x floor (%.1f us)", untaken.a / 1e3,
                      untaken.ratio, untaken.b / 1e3);
        goals.push_back(
            {"1g eight panels, none new", text, "<= 0.05 x two-pass floor", untaken.ratio <= 0.05});
    }
    {
        // What users meet: an app publishing at 30 Hz into a 90 Hz frame loop, a new picture in
        // every third frame; time and CPU bytes per frame with flag bit 1 set and clear.
        BenchSession bench(1024, 600, true);
        int frame = 0;
        const auto thirtyHz = [&] {
            if (frame++ % 3 == 0) {
                bench.newPictures();
            }
            bench.endFrame();
        };
        const auto perFrame = [&](uint32_t flags) {
            bench.setFlags(flags);
            world().countMappedWrites = true;
            const uint64_t before = world().mappedBytesWritten + world().uploadedBytes;
            for (int i = 0; i < 30; ++i) {
                thirtyHz();
            }
            world().countMappedWrites = false;
            return double(world().mappedBytesWritten + world().uploadedBytes - before) / 30.0;
        };
        const double bytesNewOnly = perFrame(frame_source::flagNewPicturesOnly);
        const double bytesEvery = perFrame(0);
        const Comparison time = compare(
            [&] {
                bench.setFlags(frame_source::flagNewPicturesOnly);
                thirtyHz();
            },
            [&] {
                bench.setFlags(0);
                thirtyHz();
            },
            6, 40);
        const double picture = 1024.0 * 600 * 4;
        std::snprintf(text, sizeof text,
                      "bit 1: %.1f us, %.2f pictures; clear: %.1f us, %.2f pictures", time.a / 1e3,
                      bytesNewOnly / picture, time.b / 1e3, bytesEvery / picture);
        goals.push_back({"1h an app at 30 Hz, per frame", text, "bit 1 <= 0.4 x clear",
                         time.ratio <= 0.4 && bytesNewOnly <= 0.4 * bytesEvery});
    }
    {
        // The one pass with a picture's own transparency, against the opaque one.
        std::vector<uint8_t> picture(size_t(1024) * 600 * 4, 0x5A), panel(picture.size());
        const Comparison alpha = compare(
            [&] {
                copyPicture(picture.data(), 1024, 600, panel.data(), 1024 * 4, 1024, 600, 200,
                            PictureAlpha::own);
                benchmark::ClobberMemory();
            },
            [&] {
                copyPicture(picture.data(), 1024, 600, panel.data(), 1024 * 4, 1024, 600, 200);
                benchmark::ClobberMemory();
            },
            20, 40);
        std::snprintf(text, sizeof text, "%.1f us = %.3f x the opaque pass (%.1f us)",
                      alpha.a / 1e3, alpha.ratio, alpha.b / 1e3);
        // Both sides in the cache, where the pass's arithmetic shows most: a picture fresh from
        // another process's memory makes the two closer.
        goals.push_back(
            {"1i own transparency, 1024x600", text, "<= 3 x the opaque pass", alpha.ratio <= 3.0});
    }
    {
        // What the cost line costs a frame: the counter read twice and the time kept.
        const Comparison measure =
            compare([] { countFrameCost(platform::timestampCounter()); }, [] {}, 20000, 40);
        std::snprintf(text, sizeof text, "%.1f ns", measure.a);
        goals.push_back({"7 measuring a frame", text, "< 100 ns", measure.a < 100});
    }
    {
        BenchSession bench(1024, 600, false); // outside the simulator the overlay never comes up
        const XrSession session = bench.session;
        const XrFrameEndInfo* info = &bench.application.info;
        const Comparison pass =
            compare([&] { hookEndFrame(session, info); },
                    [&] { ScriptedRuntime::endFrame(session, info); }, 20000, 40);
        std::snprintf(text, sizeof text, "%.1f ns = direct %.1f ns + %.1f", pass.a, pass.b,
                      pass.difference);
        goals.push_back(
            {"2 pass-through frame", text, "<= direct + 100 ns", pass.difference <= 100});
    }
    {
        BenchSession hidden(1024, 600, true);
        hidden.hidePanels();
        const XrSession session = hidden.session;
        const XrFrameEndInfo* info = &hidden.application.info;
        // The pass-through reference is the same hook with the overlay down.
        const Comparison both = compare([&] { hookEndFrame(session, info); },
                                        [&] {
                                            layerState.overlayReady = false;
                                            hookEndFrame(session, info);
                                            layerState.overlayReady = true;
                                        },
                                        20000, 40);
        std::snprintf(text, sizeof text, "%.1f ns = pass-through %.1f ns + %.1f", both.a, both.b,
                      both.difference);
        goals.push_back(
            {"3 both panels hidden", text, "<= pass-through + 100 ns", both.difference <= 100});
    }
    {
        // Time against bytes moved. The four sizes span cache levels, so the per-byte cost
        // grows with size and a line through all four undershoots at zero; the constant part
        // is read from the two smallest, which the caches hold alike.
        std::vector<std::pair<double, double>> points; // megabytes moved, nanoseconds
        std::printf("\n%-12s %12s %12s %12s\n", "picture", "MB moved", "frame us", "us per MB");
        for (const auto& [w, h] : pictureSizes) {
            BenchSession bench(w, h, true);
            const double megabytes = double(FloorBuffers(w, h).bytesPerFrame()) / 1e6;
            const int batch = w * h >= 512 * 300 ? 5 : 100;
            const Comparison c =
                compare([&] { bench.endFrame(); }, [] {}, batch, 40); // the frame alone
            points.push_back({megabytes, c.a});
            std::printf("%4ux%-7u %12.3f %12.2f %12.1f\n", w, h, megabytes, c.a / 1e3,
                        c.a / 1e3 / megabytes);
        }
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (const auto& [x, y] : points) {
            sx += x;
            sy += y;
            sxx += x * x;
            sxy += x * y;
        }
        const double n = double(points.size());
        const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        const double intercept = (sy - slope * sx) / n;
        const double smallSlope =
            (points[1].second - points[0].second) / (points[1].first - points[0].first);
        const double constant = points[0].second - smallSlope * points[0].first;
        std::printf("fitted over all four: %.2f us + %.1f us per MB moved\n", intercept / 1e3,
                    slope / 1e3);
        std::snprintf(text, sizeof text, "%.2f us + %.1f us/MB (64x64 to 256x256)", constant / 1e3,
                      smallSlope / 1e3);
        goals.push_back({"4 cost against size", text, "constant < 2 us", constant < 2000});
    }

    // Goal 6 is measured under Wine by frame_cost_d3d11.exe, on a real device, and handed over in
    // a file: "ratio frame-us floor-us ratio8 frame8-us floor8-us untaken8-ratio measure-ns".
    const auto readResult = [](const char* path, double(&values)[8]) {
        FILE* file = std::fopen(path, "rb");
        const bool read =
            file != nullptr &&
            std::fscanf(file, "%lf %lf %lf %lf %lf %lf %lf %lf", &values[0], &values[1], &values[2],
                        &values[3], &values[4], &values[5], &values[6], &values[7]) == 8;
        if (file != nullptr) {
            std::fclose(file);
        }
        return read;
    };
    if (const char* d3d11 = std::getenv("TW_D3D11_RESULT")) {
        double v[8] = {};
        const bool read = readResult(d3d11, v);
        const char* frameText = read ? "%.1f us = %.3f x floor (%.1f us)" : "not measured";
        std::snprintf(text, sizeof text, frameText, v[1], v[0], v[2]);
        goals.push_back(
            {"6 real DLL on D3D11 (Wine)", text, "<= 0.6 x memcpy+Update", read && v[0] <= 0.6});
        std::snprintf(text, sizeof text, frameText, v[4], v[3], v[5]);
        goals.push_back(
            {"6d the same, eight panels", text, "<= 0.6 x memcpy+Update", read && v[3] <= 0.6});
        std::snprintf(text, sizeof text, read ? "%.4f x floor" : "not measured", v[6]);
        goals.push_back(
            {"6e eight panels, none new", text, "<= 0.05 x memcpy+Update", read && v[6] <= 0.05});
        std::snprintf(text, sizeof text, read ? "%.1f ns" : "not measured", v[7]);
        goals.push_back({"7b measuring a frame (Wine)", text, "< 100 ns", read && v[7] < 100});
    }

    // And on Direct3D 12 (frame_cost_d3d12.exe): "ratio frame-us floor-us untaken-ratio ratio8
    // frame8-us floor8-us untaken8-ratio".
    if (const char* d3d12 = std::getenv("TW_D3D12_RESULT")) {
        double v[8] = {};
        const bool read = readResult(d3d12, v);
        const char* frameText =
            read ? "%.1f us = %.3f x floor (%.1f us)" : "not measured (no device)";
        const char* ratioText = read ? "%.4f x floor" : "not measured (no device)";
        std::snprintf(text, sizeof text, frameText, v[1], v[0], v[2]);
        goals.push_back(
            {"6b real DLL on D3D12 (Wine)", text, "<= 1.5 x memcpy+copy", read && v[0] <= 1.5});
        std::snprintf(text, sizeof text, ratioText, v[3]);
        goals.push_back(
            {"6c the same, none new", text, "<= 0.25 x memcpy+copy", read && v[3] <= 0.25});
        std::snprintf(text, sizeof text, frameText, v[5], v[4], v[6]);
        goals.push_back(
            {"6f the same, eight panels", text, "<= 1.5 x memcpy+copy", read && v[4] <= 1.5});
        std::snprintf(text, sizeof text, ratioText, v[7]);
        goals.push_back(
            {"6g eight panels, none new", text, "<= 0.25 x memcpy+copy", read && v[7] <= 0.25});
    }

    // What a desktop window as a panel costs (window_cost.exe): "changed-ms changed-share
    // unchanged-ms unchanged-share large-ms large-share idle-ratio idle-us changing-ratio
    // changing-us floor-us new-frames frames".
    if (const char* window = std::getenv("TW_WINDOW_RESULT")) {
        double v[13] = {};
        FILE* file = std::fopen(window, "rb");
        bool read = file != nullptr;
        for (double& value : v) {
            read = read && std::fscanf(file, "%lf", &value) == 1;
        }
        if (file != nullptr) {
            std::fclose(file);
        }
        const char* share = read ? "%.2f ms a capture = %.1f %% of a core" : "not measured";
        std::snprintf(text, sizeof text, share, v[0], v[1]);
        goals.push_back({"8 window publisher 800x450", text, "<= 5 % of a core at 30/s",
                         read && v[0] > 0 && v[1] <= 5});
        std::snprintf(text, sizeof text, share, v[2], v[3]);
        goals.push_back({"8b the same, unchanged", text, "<= 5 % of a core at 30/s",
                         read && v[2] > 0 && v[3] <= 5});
        std::snprintf(text, sizeof text, share, v[4], v[5]);
        goals.push_back({"8c 1920x1080, fitted", text, "(a figure)", read && v[4] > 0, true});
        std::snprintf(text, sizeof text, read ? "%+.4f x floor (frame %.1f us)" : "not measured",
                      v[6], v[7]);
        goals.push_back(
            {"8d layer, window idle", text, "<= 0.05 x memcpy+Update", read && v[6] <= 0.05});
        std::snprintf(text, sizeof text,
                      read ? "%.3f x floor (%.0f us), new in %.0f/%.0f" : "not measured", v[8],
                      v[10], v[11], v[12]);
        goals.push_back({"8e layer, window changing", text, "<= 0.6 x memcpy+Update",
                         read && v[8] <= 0.6 && v[11] >= 0.8 * v[12]});
    }

    std::printf("\n%-28s %-48s %-26s %s\n", "goal", "measured", "target", "verdict");
    bool allMet = true;
    for (const Goal& goal : goals) {
        std::printf("%-28s %-48s %-26s %s\n", goal.name.c_str(), goal.measured.c_str(),
                    goal.target.c_str(),
                    !goal.met         ? "MISS"
                    : goal.figureOnly ? "-"
                                      : "PASS");
        allMet = allMet && goal.met;
    }
    std::printf(
        "(goal 5, at most one allocation per frame, is the frame_allocation_tests suite)\n");
    benchmark::Shutdown();
    return allMet ? 0 : 1;
}
