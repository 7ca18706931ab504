// Frame source: regions of exactly 0x259000 bytes, Main's and panel 3's, whose headers come from
// the input, their pictures changing between frames, polled and uploaded frame after frame in
// one session; panel 3 comes and goes with its app.
#include <algorithm>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_world.h"
#include "layer/hooks.h"
#include "panels/frame_source.h"
#include "panels/upload.h"
#include "support/host_session.h"
#include "support/host_textures.h"

namespace {

// One simulator session for the whole run, as a long race would have. It ends with the run,
// before the layer's state and the machine go, so that what the layer made is given back
// rather than left to look like a leak.
struct Session {
    FuzzWorld world;
    ScriptedRuntime runtime;
    std::shared_ptr<platform::host::Bytes> regions[2];
    HostSession layer;

    Session() {
        runtime.recording = false;
        useHostTextures(runtime);
        regions[0] =
            platform::host::createRegion(frame_source::mainRegionName, frame_source::regionSize);
        regions[1] = platform::host::createRegion(frame_source::extraRegionNames[0],
                                                  frame_source::regionSize);
        layer.load("fuzz");
        layer.createInstance(runtime);
        layer.createSession();
        FUZZ_CHECK(layerState.overlayReady);
        FUZZ_CHECK(layerState.panels[panelMain].mapping != nullptr);
        FUZZ_CHECK(layerState.panels[firstExtraPanel].mapping != nullptr);
    }
    ~Session() { layer.get<PFN_xrDestroySession>("xrDestroySession")(layer.session); }
};

// The fuzzer's own check: not what AddressSanitizer is here to watch.
__attribute__((no_sanitize("address"))) bool allOpaque(const std::vector<uint8_t>& pixels) {
    const uint8_t* bytes = pixels.data();
    const size_t size = pixels.size();
    uint64_t missing = 0;
    for (size_t i = 0; i + 8 <= size; i += 8) {
        uint64_t two;
        std::memcpy(&two, bytes + i, 8);
        missing |= ~two & 0xFF000000FF000000ull;
    }
    return missing == 0 && size % 8 == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Session session;
    session.world.trimLog();
    constexpr size_t chunk = sizeof(PanelFrameHeader) + 2;
    for (size_t at = 0; at + chunk <= size && at < chunk * 4; at += chunk) {
        // Main's header, then panel 3's, in turn.
        const int which = int(at / chunk % 2);
        PanelState& panel = layerState.panels[which == 0 ? panelMain : firstExtraPanel];
        platform::host::Bytes& region = *session.regions[which];
        std::memcpy(region.data(), data + at, sizeof(PanelFrameHeader));
        // The writer draws between frames: a row near the top and one near the end change.
        const uint8_t paint = data[at + sizeof(PanelFrameHeader)];
        const size_t row = frame_source::pictureOffset + size_t(paint) * 4096;
        std::memset(region.data() + row, paint, 4096);
        std::memset(region.data() + region.size() - 4096, paint ^ 0x5A, 4096);
        platform::host::world().tick += data[at + sizeof(PanelFrameHeader) + 1] * 16;

        pollFrameSource(panel);
        const bool inFrame =
            panel.swapchain != XR_NULL_HANDLE && (!panel.onDemand || panel.publishing);
        if (panel.skipNextFrame) {
            panel.skipNextFrame = false;
        } else if (inFrame) {
            uploadPanelImage(panel);
        }
        // A panel of 3 to 8 without a swapchain holds no picture either.
        FUZZ_CHECK(
            panel.pixels.size() ==
            (panel.swapchain != XR_NULL_HANDLE ? size_t(panel.width) * panel.height * 4 : 0));
        FUZZ_CHECK(allOpaque(panel.pixels));
        FUZZ_CHECK(session.runtime.aliveCount(ObjectKind::swapchain) <= (3 + 1) * 2);
        FUZZ_CHECK(session.runtime.violations.empty());
    }
    return 0;
}
