// What the real DLL's frame costs the simulator's thread on a real Direct3D 11 device, in one
// Wine process: xrEndFrame through the DLL with both panels at 1024 x 600, against the design's
// two-pass floor that this process measures the same way, a memcpy of one picture per panel and
// one UpdateSubresource of each into a texture of the swapchains' kind; then with all eight
// panels, and with none of their pictures new (flag bit 1). The two sides are timed in
// alternating batches, the device finished between them; what the device does on its own time
// is not the calling thread's. Last, what the layer's own measure of a frame costs here: two
// reads of the time-stamp counter, and, beside them, what two of QueryPerformanceCounter cost.
//   frame_cost_d3d11.exe [--result FILE]
// FILE: "ratio frame-us floor-us ratio8 frame8-us floor8-us untaken8-ratio measure-ns".
#include <cstdio>
#include <cstring>
#include <intrin.h>

#include "bench/alternating.h"
#include "bench/wine_regions.h"
#include "panels/frame_source_layout.h"
#include "support/d3d11_work.h"
#include "support/wine_support.h"

namespace {

// The floor: the bytes a frame must move, moved with the same calls on the same device.
struct Floor {
    D3D11& d3d;
    const Regions& regions;
    int panels;
    std::vector<uint8_t> pixels[mostPanels];
    ID3D11Texture2D* textures[mostPanels][3] = {};
    int image = 0;
    Floor(D3D11& device, const Regions& sources, int count)
        : d3d(device), regions(sources), panels(count) {
        for (int p = 0; p < panels; ++p) {
            pixels[p].resize(pictureBytes);
            for (ID3D11Texture2D*& texture : textures[p]) {
                texture = d3d.createTexture(width, height);
            }
        }
    }
    ~Floor() {
        for (int p = 0; p < panels; ++p) {
            for (ID3D11Texture2D* texture : textures[p]) {
                texture->Release();
            }
        }
    }
    void frame() {
        for (int p = 0; p < panels; ++p) {
            std::memcpy(pixels[p].data(), regions.views[p] + frame_source::pictureOffset,
                        pictureBytes);
            d3d.context->UpdateSubresource(textures[p][image], 0, nullptr, pixels[p].data(),
                                           width * 4, 0);
        }
        image = (image + 1) % 3;
    }
};

// Waits until the device has done what it was given.
void settle(D3D11& d3d, ID3D11Query* query) {
    contextWorkDone(d3d.context, query, 10000);
}

// Frames until the last frame carries `panels` quads of 1024 x 600; regions the layer looks for
// on its 2 s rhythm take a few seconds.
bool framesUntilUp(WineApp& app, int panels) {
    for (int i = 0; i < 2000; ++i) {
        app.runtime.recording = true;
        app.frame();
        const std::vector<const XrCompositionLayerQuad*> quads = app.runtime.frames.back().quads();
        app.runtime.frames.clear();
        app.runtime.recording = false;
        if (int(quads.size()) == panels &&
            quads.back()->subImage.imageRect.extent.width == int32_t(width)) {
            return true;
        }
        Sleep(5);
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    Regions regions;
    if (!regions.create()) {
        std::fprintf(stderr, "could not create the frame sources\n");
        return 1;
    }
    WineApp app;
    app.runtime.recording = false; // nothing recorded or allocated per call
    if (!app.start()) {
        std::fprintf(stderr, "%s\n", app.failure.c_str());
        return 1;
    }
    // Past the re-created swapchains' skipped frame and the INJECT lines.
    for (int i = 0; i < 12; ++i) {
        app.frame();
    }
    if (!framesUntilUp(app, 2)) {
        std::fprintf(stderr, "the panels are not both up at 1024 x 600\n");
        return 1;
    }
    D3D11_QUERY_DESC desc{D3D11_QUERY_EVENT, 0};
    ID3D11Query* query = nullptr;
    app.d3d.device->CreateQuery(&desc, &query);
    const auto settled = [&] {
        settle(app.d3d, query);
    };
    Comparison two, eight, untaken;
    {
        Floor floor(app.d3d, regions, 2);
        two = compare([&] { app.frame(); }, [&] { floor.frame(); }, 10, 40, settled);
    }
    std::printf("xrEndFrame of the real DLL on D3D11, 2 x 1024x600: %.1f us = %.3f x floor "
                "(%.1f us: memcpy and UpdateSubresource of each picture)\n",
                two.a / 1e3, two.ratio, two.b / 1e3);
    if (!regions.create(mostPanels) || !framesUntilUp(app, mostPanels)) {
        std::fprintf(stderr, "the eight panels did not come up at 1024 x 600\n");
        return 1;
    }
    {
        Floor floor(app.d3d, regions, mostPanels);
        eight = compare([&] { app.frame(); }, [&] { floor.frame(); }, 4, 30, settled);
        regions.noNewPictures();
        app.frame();
        untaken = compare([&] { app.frame(); }, [&] { floor.frame(); }, 4, 30, settled);
    }
    query->Release();
    std::printf("the same with 8 x 1024x600: %.1f us = %.3f x floor (%.1f us); none new %.1f us "
                "= %.4f x floor\n",
                eight.a / 1e3, eight.ratio, eight.b / 1e3, untaken.a / 1e3, untaken.ratio);
    volatile uint64_t spent = 0;
    const Comparison measure = compare([&] { spent = __rdtsc() - __rdtsc(); }, [] {}, 20000, 40);
    const Comparison performance = compare(
        [] {
            LARGE_INTEGER start, end;
            QueryPerformanceCounter(&start);
            QueryPerformanceCounter(&end);
        },
        [] {}, 20000, 40);
    std::printf("the layer's measure of a frame, two reads of the time-stamp counter: %.1f ns "
                "(two of QueryPerformanceCounter: %.1f ns)\n",
                measure.a, performance.a);
    const char* result = argument(argc, argv, "--result");
    if (result != nullptr) {
        const std::string path = result[0] == '/' ? windowsPath(result) : result;
        if (FILE* file = std::fopen(path.c_str(), "wb")) {
            std::fprintf(file, "%.4f %.1f %.1f %.4f %.1f %.1f %.5f %.1f\n", two.ratio, two.a / 1e3,
                         two.b / 1e3, eight.ratio, eight.a / 1e3, eight.b / 1e3, untaken.ratio,
                         measure.a);
            std::fclose(file);
        }
    }
    app.stop();
    return 0;
}
