// What the real DLL's frame costs the simulator's thread on a real Direct3D 11 device, in one
// Wine process: xrEndFrame through the DLL with both panels at 1024 x 600, against the design's
// two-pass floor that this process measures the same way, a memcpy of one picture per panel and
// one UpdateSubresource of each into a texture of the swapchains' kind. The two are timed in
// alternating batches, the device finished between them; what the device does on its own time
// is not the calling thread's.
//   frame_cost_d3d11.exe [--result FILE]
#include <cstdio>
#include <cstring>

#include "bench/alternating.h"
#include "bench/wine_regions.h"
#include "panels/frame_source_layout.h"
#include "support/wine_support.h"

namespace {

// The floor: the bytes a frame must move, moved with the same calls on the same device.
struct Floor {
    D3D11& d3d;
    const Regions& regions;
    std::vector<uint8_t> pixels[2];
    ID3D11Texture2D* textures[2][3] = {};
    int image = 0;
    Floor(D3D11& device, const Regions& sources) : d3d(device), regions(sources) {
        for (int p = 0; p < 2; ++p) {
            pixels[p].resize(pictureBytes);
            for (ID3D11Texture2D*& texture : textures[p]) {
                texture = d3d.createTexture(width, height);
            }
        }
    }
    ~Floor() {
        for (auto& panel : textures) {
            for (ID3D11Texture2D* texture : panel) {
                texture->Release();
            }
        }
    }
    void frame() {
        for (int p = 0; p < 2; ++p) {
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
    d3d.context->End(query);
    d3d.context->Flush();
    BOOL done = FALSE;
    while (d3d.context->GetData(query, &done, sizeof done, 0) != S_OK || !done) {
        Sleep(0);
    }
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
    const std::vector<const XrCompositionLayerQuad*> quads =
        (app.runtime.recording = true, app.frame(), app.runtime.frames.back().quads());
    app.runtime.recording = false;
    if (quads.size() != 2 || quads[0]->subImage.imageRect.extent.width != int32_t(width)) {
        std::fprintf(stderr, "the panels are not both up at 1024 x 600\n");
        return 1;
    }
    Floor floor(app.d3d, regions);
    D3D11_QUERY_DESC desc{D3D11_QUERY_EVENT, 0};
    ID3D11Query* query = nullptr;
    app.d3d.device->CreateQuery(&desc, &query);
    const Comparison frame = compare([&] { app.frame(); }, [&] { floor.frame(); }, 10, 40,
                                     [&] { settle(app.d3d, query); });
    query->Release();
    std::printf("xrEndFrame of the real DLL on D3D11, 2 x 1024x600: %.1f us = %.3f x floor "
                "(%.1f us: memcpy and UpdateSubresource of each picture)\n",
                frame.a / 1e3, frame.ratio, frame.b / 1e3);
    const char* result = argument(argc, argv, "--result");
    if (result != nullptr) {
        const std::string path = result[0] == '/' ? windowsPath(result) : result;
        if (FILE* file = std::fopen(path.c_str(), "wb")) {
            std::fprintf(file, "%.4f %.1f %.1f\n", frame.ratio, frame.a / 1e3, frame.b / 1e3);
            std::fclose(file);
        }
    }
    app.stop();
    return 0;
}
