// The whole layer: the input is a sequence of what a simulator, a driver, the companion app
// and a runtime can do, played through the real hooks. The runtime must see no OpenXR rule
// broken, the simulator's layers must come first and unchanged, every result must be the
// runtime's, and after the last destroy nothing the layer made may be alive.
#include <cstring>
#include <memory>
#include <optional>

#include "fuzz/fuzz_world.h"
#include "support/host_session.h"
#include "support/regions.h"

namespace {

// Reads the fuzz input as a stream of choices. Past the end it yields zeros, so a step that began
// with too few bytes still completes with defined values.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data(data), size(size) {}
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    // The first byte read becomes the highest: 12 34 56 78 in hexadecimal gives 0x12345678.
    uint32_t word() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value = value << 8 | byte();
        }
        return value;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

const int keys[] = {0x11, 0x10, 'P', 'I', 'X', 0x09, 'C', 'D', 0x01, 0x02, 0x04};

const char* const faultable[] = {"xrCreateSession",
                                 "xrDestroySession",
                                 "xrEndFrame",
                                 "xrWaitFrame",
                                 "xrCreateReferenceSpace",
                                 "xrDestroySpace",
                                 "xrCreateSwapchain",
                                 "xrDestroySwapchain",
                                 "xrEnumerateSwapchainImages",
                                 "xrAcquireSwapchainImage",
                                 "xrWaitSwapchainImage",
                                 "xrReleaseSwapchainImage",
                                 "xrLocateSpace",
                                 "xrCreateApiLayerInstance"};

// XR_TIMEOUT_EXPIRED and XR_SESSION_LOSS_PENDING are positive codes, so XR_SUCCEEDED accepts them
// although they are not XR_SUCCESS; the others are errors. The table has eight entries, matching
// the % 8 where it is indexed.
const XrResult codes[] = {XR_ERROR_RUNTIME_FAILURE, XR_ERROR_SESSION_LOST,
                          XR_ERROR_HANDLE_INVALID,  XR_TIMEOUT_EXPIRED,
                          XR_SESSION_LOSS_PENDING,  XR_ERROR_OUT_OF_MEMORY,
                          XR_ERROR_LIMIT_REACHED,   XR_ERROR_CALL_ORDER_INVALID};

struct Play {
    FuzzWorld& world;
    ScriptedRuntime runtime;
    HostSession layer;
    XrInstance& instance = layer.instance;
    XrSession& session = layer.session;
    ApplicationFrame application;
    std::optional<FrameSourceRegion> sources[3]; // Main, Inputs and panel 3
    std::optional<TelemetryRegion> telemetry;

    explicit Play(FuzzWorld& fuzzWorld) : world(fuzzWorld) {
        runtime.recording = true;
        layer.load("fuzz");
    }

    template <class Function>
    Function get(const char* name) {
        return layer.get<Function>(name);
    }

    void newInstance() {
        if (instance == XR_NULL_HANDLE) {
            layer.createInstance(runtime); // a refused creation leaves the handle null
        }
    }

    void newSession() {
        if (instance == XR_NULL_HANDLE || session != XR_NULL_HANDLE) {
            return;
        }
        // The application's own objects are prepared only for a session that was really created,
        // so frame() can rely on them whenever session is not null.
        if (XR_SUCCEEDED(layer.createSession())) {
            runtime.prepareApplication(session, application);
        }
    }

    void endSession() {
        if (session == XR_NULL_HANDLE) {
            return;
        }
        get<PFN_xrDestroySession>("xrDestroySession")(session);
        // An injected fault can make the destroy call fail with the session still alive. The
        // handle is then kept, so a later step can try again instead of losing track of a live
        // object.
        if (!runtime.isAlive(ScriptedRuntime::id(session))) {
            session = XR_NULL_HANDLE;
        }
    }

    // OpenXR lets the application leave its session to the instance's destruction.
    void endInstance() {
        if (instance == XR_NULL_HANDLE) {
            return;
        }
        get<PFN_xrDestroyInstance>("xrDestroyInstance")(instance);
        // Once the instance is gone its session is gone too, so both handles are cleared;
        // otherwise newSession() would refuse to make another.
        if (!runtime.isAlive(ScriptedRuntime::id(instance))) {
            instance = XR_NULL_HANDLE;
            session = XR_NULL_HANDLE;
        }
    }

    void frame(uint32_t layers) {
        if (session == XR_NULL_HANDLE) {
            return;
        }
        XrFrameWaitInfo waitInfo{XR_TYPE_FRAME_WAIT_INFO};
        XrFrameState state{XR_TYPE_FRAME_STATE};
        const XrResult waited = get<PFN_xrWaitFrame>("xrWaitFrame")(session, &waitInfo, &state);
        FUZZ_CHECK(waited == runtime.lastWaitFrameResult);
        if (XR_FAILED(waited)) {
            return; // an application ends no frame it could not wait for
        }
        const XrFrameEndInfo& info = application.build(layers, state.predictedDisplayTime);
        const XrFrameEndInfo before = info;
        const size_t framesBefore = runtime.frames.size();
        const XrResult result = get<PFN_xrEndFrame>("xrEndFrame")(session, &info);
        FUZZ_CHECK(std::memcmp(&before, &info, sizeof before) == 0);
        if (runtime.frames.size() == framesBefore + 1) {
            const SubmittedFrame& submitted = runtime.frames.back();
            FUZZ_CHECK(submitted.result == result);
            FUZZ_CHECK(submitted.layers.size() >= layers && submitted.layers.size() <= layers + 3);
            for (uint32_t i = 0; i < layers; ++i) {
                FUZZ_CHECK(submitted.layers[i].address == application.pointers[i]);
                FUZZ_CHECK(submitted.layers[i].type == XR_TYPE_COMPOSITION_LAYER_PROJECTION);
                FUZZ_CHECK(submitted.layers[i].projection.views == application.views);
            }
            runtime.frames.clear();
        }
        runtime.calls.clear();
    }

    // Regions of the full size, made once for the whole run and handed to each new machine.
    static std::shared_ptr<platform::host::Bytes> reusable(int which, size_t size) {
        static std::shared_ptr<platform::host::Bytes> regions[4];
        if (!regions[which]) {
            regions[which] = std::make_shared<platform::host::Bytes>(size);
        }
        std::memset(regions[which]->data(), 0, 0x2000); // header, tables, first rows
        return regions[which];
    }

    void source(int panel, Input& input) {
        if (!sources[panel]) {
            const wchar_t* names[] = {frame_source::mainRegionName, frame_source::inputsRegionName,
                                      frame_source::extraRegionNames[0]};
            sources[panel].emplace(names[panel], reusable(panel, frame_source::regionSize));
        }
        const uint32_t magic = input.byte() < 240 ? frame_source::magic : input.word();
        const uint32_t active = input.byte() & 1u;
        const uint32_t sequence = input.byte();
        // Pictures of all sizes are the frame-source target's work; here they stay small, with
        // the limits in reach.
        const uint32_t width = 48u + (input.byte() % 80u) * 4u;
        const uint32_t height = 48u + (input.byte() % 80u) * 3u;
        const uint8_t last = input.byte();
        const uint32_t recenter = last & 3u;
        sources[panel]->header(width, height, sequence, active, recenter, magic);
        sources[panel]->set(0x04, (last >> 2) & 3u); // its own alpha, new pictures only
    }

    void vanish(int panel) {
        if (sources[panel]) {
            sources[panel]->remove();
            sources[panel].reset();
        }
    }

    void toggleTelemetry() {
        if (telemetry) {
            telemetry->remove();
            telemetry.reset();
            return;
        }
        telemetry.emplace(reusable(3, telemetry_layout::mappedSize));
        telemetry->standard();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzWorld world;
    // Each input is a fresh process, but the panels' picture storage is kept, as a process
    // keeps it across sessions: mapping and clearing 3 MB per input was most of the run.
    std::vector<uint8_t> storage[panelCount];
    for (PanelId id = 0; id < panelCount; ++id) {
        storage[id] = std::move(layerState.panels[id].pixels);
        storage[id].clear();
    }
    world.reset();
    for (PanelId id = 0; id < panelCount; ++id) {
        layerState.panels[id].pixels = std::move(storage[id]);
    }
    {
        Play play(world);
        Input input(data, size);
        int steps = 0;
        while (input.more() && steps++ < 64) {
            switch (input.byte() % 14) {
            case 0:
                play.newInstance();
                break;
            case 1:
                play.newSession();
                break;
            case 2:
                play.endSession();
                break;
            case 3: // an application keeps within the runtime's 16 layers
                play.frame(input.byte() % 17);
                break;
            case 4: {
                const uint8_t choice = input.byte();
                platform::host::world().keys[size_t(keys[choice % 11])] = (choice & 0x80) != 0;
                break;
            }
            case 5:
                platform::host::world().cursor.x += int8_t(input.byte());
                platform::host::world().cursor.y += int8_t(input.byte());
                break;
            case 6:
                platform::host::world().tick += input.byte() * 10u;
                break;
            case 7:
                play.source(input.byte() % 3, input);
                break;
            case 8:
                play.vanish(input.byte() % 3);
                break;
            case 9: {
                const uint8_t function = input.byte();
                const uint8_t code = input.byte();
                // A runtime means its answers: a session it calls lost stays lost, a swapchain
                // an image call calls invalid is gone.
                Fault fault{faultable[function % 14], codes[code % 8], function >> 5,
                            1 + (code >> 6)};
                fault.lasting = true;
                play.runtime.fail(fault);
                break;
            }
            case 10:
                play.runtime.headFlags = (input.byte() & 1) != 0
                                             ? XR_SPACE_LOCATION_POSITION_VALID_BIT
                                             : XrSpaceLocationFlags(0);
                break;
            case 11:
                play.toggleTelemetry();
                break;
            case 13:
                play.endInstance();
                break;
            default:
                play.frame(1);
                break;
            }
        }
        play.runtime.faults.clear();
        play.endSession();
        for (const std::string& violation : play.runtime.violations) {
            std::fprintf(stderr, "runtime: %s\n", violation.c_str());
        }
        FUZZ_CHECK(play.runtime.violations.empty());
        FUZZ_CHECK(play.runtime.aliveCount(ObjectKind::swapchain) == 0);
        FUZZ_CHECK(play.runtime.aliveCount(ObjectKind::space) == 0);
        onProcessDetach(false);
        FUZZ_CHECK(platform::host::world().contextReferences == 0);
        FUZZ_CHECK(platform::host::world().misuse.empty());
    }
    return 0;
}
