// The loader's steps and the simulator's first one against the layer on the host build, as the
// harness, the benchmark and the fuzz targets all take them: attach, negotiate, an instance in
// front of the scripted runtime, and a session with the host's stand-in D3D11 device.
#pragma once

#include "layer/hooks.h"
#include "platform/host/host_platform.h"
#include "support/loader.h"
#include "support/scripted_runtime.h"

struct HostSession {
    PFN_xrGetInstanceProcAddr getInstanceProcAddr = nullptr;
    PFN_xrCreateApiLayerInstance createApiLayerInstance = nullptr;
    XrInstance instance = XR_NULL_HANDLE;
    XrSession session = XR_NULL_HANDLE;

    // The DLL's attach, then the loader's negotiation.
    XrResult load(const char* layerName = "XR_APILAYER_TIDEWRIGHT_overlay") {
        onProcessAttach();
        return negotiate(layerName);
    }

    XrResult negotiate(const char* layerName) {
        const XrNegotiateLoaderInfo loader = loaderInfo();
        XrNegotiateApiLayerRequest request = emptyLayerRequest();
        const XrResult result = xrNegotiateLoaderApiLayerInterface(&loader, layerName, &request);
        getInstanceProcAddr = request.getInstanceProcAddr;
        createApiLayerInstance = request.createApiLayerInstance;
        return result;
    }

    XrResult createInstance(ScriptedRuntime& runtime) {
        const XrInstanceCreateInfo info = simulatorInstanceInfo();
        const XrApiLayerCreateInfo layerInfo = layerCreateInfo(&runtime.nextInfo);
        return createApiLayerInstance(&info, &layerInfo, &instance);
    }

    // A session whose create info carries `next`; by default the D3D11 binding alone.
    XrResult createSession(const void* next = nullptr) {
        XrGraphicsBindingD3D11KHR binding{XR_TYPE_GRAPHICS_BINDING_D3D11_KHR, nullptr,
                                          platform::host::device()};
        XrSessionCreateInfo info{XR_TYPE_SESSION_CREATE_INFO, next != nullptr ? next : &binding};
        info.systemId = 1;
        return get<PFN_xrCreateSession>("xrCreateSession")(instance, &info, &session);
    }

    // A function as the loader resolves it: through the layer's xrGetInstanceProcAddr.
    template <class Function>
    Function get(const char* name) const {
        PFN_xrVoidFunction function = nullptr;
        getInstanceProcAddr(instance, name, &function);
        return reinterpret_cast<Function>(function);
    }
};
