// What a frame costs inside xrEndFrame, against what it must cost: moving its bytes. Every case
// runs in this one process, side by side, and the table at the end compares them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "layer/hooks.h"
#include "layer/layer_state.h"
#include "platform/host/host_platform.h"
#include "support/loader.h"
#include "support/scripted_runtime.h"

namespace {

using platform::host::world;

// A simulator session on the host double, both panels fed by the companion app.
class BenchSession {
public:
    BenchSession(uint32_t width, uint32_t height, bool simulator) {
        world() = platform::host::HostPlatform{};
        layerState = LayerState{};
        endFrameFailureCount = 0;
        char pattern[] = "/tmp/tidewright-bench-XXXXXX";
        documents = mkdtemp(pattern);
        world().documents = documents;
        world().executable = simulator ? "C:\\iRacing\\iRacingSim64DX11.exe" : "C:\\app.exe";
        world().tick = 5'000'000;
        runtime.makeTexture = [](uint32_t w, uint32_t h) {
            return platform::host::createTexture(w, h);
        };
        runtime.freeTexture = [](ID3D11Texture2D* t) {
            platform::host::destroyTexture(t);
        };
        for (const wchar_t* name : {frame_source::mainRegionName, frame_source::inputsRegionName}) {
            auto region = platform::host::createRegion(name, frame_source::regionSize);
            const PanelFrameHeader header{frame_source::magic, 0, 1, 1, width, height, 0xFFFFFFFF};
            std::memcpy(region->data(), &header, sizeof header);
            for (size_t i = frame_source::pictureOffset; i < region->size(); ++i) {
                (*region)[i] = uint8_t(i * 7);
            }
            regions.push_back(region);
        }
        onProcessAttach();
        XrNegotiateLoaderInfo loader{XR_LOADER_INTERFACE_STRUCT_LOADER_INFO, 1, sizeof loader, 1,
                                     1};
        XrNegotiateApiLayerRequest request{XR_LOADER_INTERFACE_STRUCT_API_LAYER_REQUEST, 1,
                                           sizeof request};
        xrNegotiateLoaderApiLayerInterface(&loader, "bench", &request);
        XrInstanceCreateInfo info{XR_TYPE_INSTANCE_CREATE_INFO};
        XrApiLayerCreateInfo layerInfo{XR_LOADER_INTERFACE_STRUCT_API_LAYER_CREATE_INFO, 1,
                                       sizeof layerInfo};
        layerInfo.nextInfo = &runtime.nextInfo;
        hookCreateApiLayerInstance(&info, &layerInfo, &instance);
        XrGraphicsBindingD3D11KHR binding{XR_TYPE_GRAPHICS_BINDING_D3D11_KHR, nullptr,
                                          platform::host::device()};
        XrSessionCreateInfo sessionInfo{XR_TYPE_SESSION_CREATE_INFO, &binding};
        hookCreateSession(instance, &sessionInfo, &session);

        appSwapchain = runtime.createAppSwapchain(session, 1024, 1024);
        application.build(appSwapchain, 1, 0);
        // Past the re-created swapchains' skipped frame and the INJECT lines.
        for (int i = 0; i < 12; ++i) {
            endFrame();
        }
        runtime.recording = false;
    }

    ~BenchSession() {
        hookDestroySession(session);
        std::string command = "rm -rf " + documents;
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "could not remove %s\n", documents.c_str());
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
    XrInstance instance = XR_NULL_HANDLE;
    XrSession session = XR_NULL_HANDLE;
    XrSwapchain appSwapchain = XR_NULL_HANDLE;
    ApplicationFrame application;
};

void fullFrame(benchmark::State& state) {
    BenchSession bench(uint32_t(state.range(0)), uint32_t(state.range(1)), true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.endFrame());
    }
    state.SetBytesProcessed(state.iterations() * 4 * state.range(0) * state.range(1) * 4);
}

// The same bytes moved with memcpy, through buffers laid out as the frame's are: each picture
// from its region into its panel picture, then into one of its three textures in turn.
void memcpyFloor(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0)) * size_t(state.range(1)) * 4;
    std::vector<uint8_t> regions[2], pixels[2], textures[2][3];
    for (int p = 0; p < 2; ++p) {
        regions[p].assign(bytes, uint8_t(p + 1));
        pixels[p].assign(bytes, 0);
        for (auto& texture : textures[p]) {
            texture.assign(bytes, 0);
        }
    }
    size_t image = 0;
    for (auto _ : state) {
        for (int p = 0; p < 2; ++p) {
            std::memcpy(pixels[p].data(), regions[p].data(), bytes);
            std::memcpy(textures[p][image].data(), pixels[p].data(), bytes);
            benchmark::ClobberMemory();
        }
        image = (image + 1) % 3;
    }
    state.SetBytesProcessed(state.iterations() * 4 * int64_t(bytes));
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
    for (PanelState& panel : layerState.panels) {
        panel.visible = false;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(hookEndFrame(bench.session, &bench.application.info));
    }
}

BENCHMARK(memcpyFloor)->Args({1024, 600})->Unit(benchmark::kMicrosecond);
BENCHMARK(fullFrame)
    ->Args({1024, 600})
    ->Args({64, 64})
    ->Args({256, 256})
    ->Args({512, 300})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(directEndFrame)->Unit(benchmark::kNanosecond);
BENCHMARK(passThrough)->Unit(benchmark::kNanosecond);
BENCHMARK(hiddenPanels)->Unit(benchmark::kNanosecond);

// Keeps every run's time per iteration, in nanoseconds, by benchmark name.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            nanoseconds[run.benchmark_name()] =
                run.GetAdjustedRealTime() * multiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    static double multiplier(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kSecond:
            return 1e9;
        case benchmark::kMillisecond:
            return 1e6;
        case benchmark::kMicrosecond:
            return 1e3;
        default:
            return 1.0;
        }
    }
    std::map<std::string, double> nanoseconds;
};

struct Goal {
    std::string name;
    std::string measured;
    std::string target;
    bool met;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    auto& ns = collector.nanoseconds;
    const double floor = ns["memcpyFloor/1024/600"];
    const double full = ns["fullFrame/1024/600"];
    const double direct = ns["directEndFrame"];
    const double pass = ns["passThrough"];
    const double hidden = ns["hiddenPanels"];

    // Least squares over the four sizes: time = constant + slope * megabytes moved.
    const std::pair<const char*, double> sizes[] = {{"fullFrame/64/64", 64 * 64},
                                                    {"fullFrame/256/256", 256 * 256},
                                                    {"fullFrame/512/300", 512 * 300},
                                                    {"fullFrame/1024/600", 1024 * 600}};
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [name, pixels] : sizes) {
        const double megabytes = pixels * 4 * 4 / 1e6; // two pictures, each copied twice
        sx += megabytes;
        sy += ns[name];
        sxx += megabytes * megabytes;
        sxy += megabytes * ns[name];
    }
    const double n = 4;
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double constant = (sy - slope * sx) / n;

    char text[128];
    std::vector<Goal> goals;
    std::snprintf(text, sizeof text, "%.1f us = %.3f x floor (%.1f us)", full / 1e3, full / floor,
                  floor / 1e3);
    goals.push_back({"1 full frame, 2 x 1024x600", text, "<= 1.15 x floor", full <= 1.15 * floor});
    std::snprintf(text, sizeof text, "%.1f ns = direct %.1f ns + %.1f", pass, direct,
                  pass - direct);
    goals.push_back({"2 pass-through frame", text, "<= direct + 100 ns", pass - direct <= 100});
    std::snprintf(text, sizeof text, "%.1f ns = pass-through + %.1f", hidden, hidden - pass);
    goals.push_back(
        {"3 both panels hidden", text, "<= pass-through + 100 ns", hidden - pass <= 100});
    std::snprintf(text, sizeof text, "%.2f us + %.1f us/MB", constant / 1e3, slope / 1e3);
    goals.push_back({"4 cost against size", text, "constant < 2 us", constant < 2000});

    std::printf("\n%-28s %-44s %-26s %s\n", "goal", "measured", "target", "verdict");
    bool allMet = true;
    for (const Goal& goal : goals) {
        std::printf("%-28s %-44s %-26s %s\n", goal.name.c_str(), goal.measured.c_str(),
                    goal.target.c_str(), goal.met ? "PASS" : "MISS");
        allMet = allMet && goal.met;
    }
    std::printf("(goal 5, allocations per frame, is the frame_allocation_tests suite)\n");
    benchmark::Shutdown();
    return allMet ? 0 : 1;
}
