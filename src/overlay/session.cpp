// Session creation: the hook, and the one-time build of the overlay for the session.
#include <mutex>
#include <utility>

#include "config/car_placement.h"
#include "config/panel_config.h"
#include "layer/boundary.h"
#include "layer/hooks.h"
#include "layer/layer_state.h"
#include "overlay/panel_constants.h"
#include "overlay/refusals.h"
#include "overlay/session.h"
#include "overlay/swapchains.h"
#include "panels/device/capture.h"
#include "panels/frame_source.h"
#include "panels/placeholder.h"
#include "sim/telemetry.h"

namespace {

// The graphics APIs the overlay is not built on, by the names a driver knows them by.
const char* otherGraphicsApi(const XrSessionCreateInfo* createInfo) {
    if (createInfo == nullptr) {
        return nullptr;
    }
    static const std::pair<XrStructureType, const char*> others[] = {
        {XR_TYPE_GRAPHICS_BINDING_VULKAN_KHR, "Vulkan"},
        {XR_TYPE_GRAPHICS_BINDING_OPENGL_WIN32_KHR, "OpenGL"},
        {XR_TYPE_GRAPHICS_BINDING_OPENGL_XLIB_KHR, "OpenGL"},
        {XR_TYPE_GRAPHICS_BINDING_OPENGL_XCB_KHR, "OpenGL"},
        {XR_TYPE_GRAPHICS_BINDING_OPENGL_WAYLAND_KHR, "OpenGL"},
        {XR_TYPE_GRAPHICS_BINDING_OPENGL_ES_ANDROID_KHR, "OpenGL ES"},
    };
    for (const auto& [type, name] : others) {
        if (findInChain(createInfo->next, type) != nullptr) {
            return name;
        }
    }
    return nullptr;
}

// False when the runtime refused the space, or said yes without handing one out.
bool createReferenceSpace(XrReferenceSpaceType type, XrSpace& space) {
    NextLayerFunctions& next = layerState.nextLayer;
    // Left over from an earlier set-up that stopped half-way: give it back before replacing.
    destroySpace(space);
    space = XR_NULL_HANDLE;
    XrReferenceSpaceCreateInfo request{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
    request.referenceSpaceType = type;
    request.poseInReferenceSpace = {{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
    XrSpace created = XR_NULL_HANDLE;
    const XrResult result = next.xrCreateReferenceSpace(layerState.session, &request, &created);
    noteLoss("xrCreateReferenceSpace", result);
    if (XR_FAILED(result) || created == XR_NULL_HANDLE) {
        return false;
    }
    space = created;
    return true;
}

// The runtime's limit of composition layers per frame. OpenXR promises every runtime at least
// 16, so that is the limit of one that cannot be asked: a frame over its real limit would fail
// whole, and the application's work with it.
uint32_t runtimeLayerLimit(const XrSessionCreateInfo* createInfo) {
    const PFN_xrGetSystemProperties getProperties = layerState.nextLayer.xrGetSystemProperties;
    XrSystemProperties properties{XR_TYPE_SYSTEM_PROPERTIES};
    if (getProperties == nullptr || createInfo == nullptr) {
        return XR_MIN_COMPOSITION_LAYERS_SUPPORTED;
    }
    const XrResult result = getProperties(layerState.instance, createInfo->systemId, &properties);
    if (XR_FAILED(result)) {
        runtimeRefused("xrGetSystemProperties", result, false, "; se suponen 16 capas por frame.");
        return XR_MIN_COMPOSITION_LAYERS_SUPPORTED;
    }
    const uint32_t stated = properties.graphicsProperties.maxLayerCount;
    return stated != 0 ? stated : XR_MIN_COMPOSITION_LAYERS_SUPPORTED;
}

// None of the three outcomes stops the build: a panel without its source still gets its swapchain
// and shows the placeholder.
void logFirstConnection(const PanelState& panel, SourceOpening opening) {
    const std::string tag = "Panel[" + decimal(panel.id) + "] ";
    switch (opening) {
    case SourceOpening::connected:
        layerLog(tag + "app conectada.");
        break;
    case SourceOpening::notMappable:
        layerLog(tag + "no se pudo mapear memoria.");
        break;
    case SourceOpening::absent:
        layerLog(tag + "app no presente (retry automatico).");
        break;
    }
}

} // namespace

void initOverlay(const XrSessionCreateInfo* createInfo) {
    LayerState& state = layerState;
    if (state.overlayReady || state.session == XR_NULL_HANDLE) {
        return;
    }
    state.refusalsSaid.clear();
    state.sessionLost = false;
    if (!state.hostIsSimulator) {
        layerLog("Proceso no-iRacing: overlay desactivado (fail-closed).");
        return;
    }
    switch (captureDevice(createInfo)) {
    case Capture::taken:
        break;
    case Capture::refused:
        return;
    case Capture::none:
        if (const char* api = otherGraphicsApi(createInfo)) {
            layerLog(std::string("AVISO: sesion ") + api +
                     ": el overlay solo funciona con Direct3D 11 o 12; todo pasa sin cambios.");
        } else {
            layerLog("ERROR: sin D3D11 binding.");
        }
        return;
    }
    state.maxLayerCount = runtimeLayerLimit(createInfo);
    state.layerLimitLowered = false;
    state.failuresNotCounted.clear();
    if (state.nextLayer.xrCreateReferenceSpace == nullptr) {
        layerLog("ERROR: sin xrCreateReferenceSpace.");
        return;
    }
    // A lost session takes nothing more: its line says so, and the overlay waits for the next.
    if (state.sessionLost) {
        return;
    }
    if (!createReferenceSpace(XR_REFERENCE_SPACE_TYPE_VIEW, state.viewSpace)) {
        layerLog("ERROR: no se pudo crear espacio VIEW.");
        return;
    }
    if (!createReferenceSpace(XR_REFERENCE_SPACE_TYPE_LOCAL, state.localSpace)) {
        layerLog("AVISO: espacio LOCAL no disponible.");
        state.localSpace = XR_NULL_HANDLE; // the panels then hang in the VIEW space
        if (state.sessionLost) {
            return;
        }
    }

    for (PanelId id = 0; id < panelCount; ++id) {
        PanelState& panel = state.panels[id];
        panel.id = id;
        panel.sharedMemoryName = panelConstants[id].sharedMemoryName;
        panel.configFileName = panelConstants[id].configFileName;
        panel.defaultPose = panelConstants[id].defaultPose;
        panel.layerLimitLogged = false;
        panel.onDemand = id >= firstExtraPanel;
    }
    if (state.nextLayer.xrCreateSwapchain == nullptr) {
        layerLog("ERROR: sin xrCreateSwapchain.");
        return;
    }
    chooseSwapchainFormat();
    if (state.sessionLost) {
        return;
    }

    for (PanelId id = 0; id < firstExtraPanel; ++id) {
        PanelState& panel = state.panels[id];
        if (!createPanelSwapchain(panel, 800, 450)) {
            if (!state.sessionLost) {
                layerLog("ERROR: no se pudo crear swapchain[" + decimal(panel.id) + "].");
            }
            return;
        }
        logFirstConnection(panel, openFrameSource(panel));
        restorePlacement(panel);
        // Shown at every start, whatever the panel was when the last session ended.
        panel.visible = true;
        panel.shownByRule = true;
        paintPlaceholder(panel, panel.editing, panel.anchorMode == AnchorMode::car);
    }
    // Panels 3 to 8 wait for their apps: no swapchain, no placement and no line until one
    // publishes; the regions not there yet are looked for again from the frames.
    for (PanelId id = firstExtraPanel; id < panelCount; ++id) {
        PanelState& panel = state.panels[id];
        panel.visible = true;
        panel.shownByRule = true;
        panel.publishing = false;
        panel.lastRetryTick = platform::tickCount();
        if (openFrameSource(panel) == SourceOpening::connected) {
            logFirstConnection(panel, SourceOpening::connected);
        }
    }

    if (!state.telemetry.connected && !connectTelemetry()) {
        layerLog("AVISO: telemetria SDK no disponible.");
    }
    state.showRuleFallbackLogged = false;
    followPlayerCar(); // the panels then take the car's placement

    state.overlayReady = true;
    layerLog("Overlay LISTO. Dual-quad inicializado.");
}

XrResult XRAPI_CALL hookCreateSession(XrInstance instance, const XrSessionCreateInfo* createInfo,
                                      XrSession* session) noexcept {
    const PFN_xrCreateSession nextCreateSession = nextSlot(layerState.nextLayer.xrCreateSession);
    if (nextCreateSession == nullptr) {
        return XR_ERROR_INITIALIZATION_FAILED;
    }
    const XrResult result = nextCreateSession(instance, createInfo, session);
    if (XR_FAILED(result) || session == nullptr || *session == XR_NULL_HANDLE) {
        return result;
    }
    shielded("xrCreateSession", [&] {
        std::lock_guard<LayerLock> guard(layerState.lock);
        layerState.session = *session;
        layerState.sessionInstance = instance;
        NextLayerFunctions& next = layerState.nextLayer;
        if (next.xrGetInstanceProcAddr != nullptr) {
#define TW_LOOKUP(name)                                                                            \
    next.xrGetInstanceProcAddr(instance, #name, reinterpret_cast<PFN_xrVoidFunction*>(&next.name));
            TW_NEXT_SESSION_FUNCTIONS(TW_LOOKUP)
#undef TW_LOOKUP
        }
        layerLog("xrCreateSession OK. Inicializando overlay.");
        initOverlay(createInfo);
    });
    return result;
}
