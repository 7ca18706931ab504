// A plain OpenXR application: it calls the Khronos loader's exports and nothing of ours, and
// prints what it saw, one fact a line, for the suite that runs it.
//   loader_client.exe list       the API layers the loader offers
//   loader_client.exe instance   an instance, its runtime and system, then gone again
//   loader_client.exe session    the same with a session (no graphics binding) in between
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/windows/win32.h"

#include <openxr/openxr.h>

namespace {

int list() {
    uint32_t count = 0;
    if (XR_FAILED(xrEnumerateApiLayerProperties(0, &count, nullptr))) {
        std::printf("enumerate failed\n");
        return 1;
    }
    std::vector<XrApiLayerProperties> layers(count, {XR_TYPE_API_LAYER_PROPERTIES});
    if (XR_FAILED(xrEnumerateApiLayerProperties(count, &count, layers.data()))) {
        std::printf("enumerate failed\n");
        return 1;
    }
    for (const XrApiLayerProperties& layer : layers) {
        std::printf("layer %s %u %u.%u\n", layer.layerName, layer.layerVersion,
                    unsigned(XR_VERSION_MAJOR(layer.specVersion)),
                    unsigned(XR_VERSION_MINOR(layer.specVersion)));
    }
    std::printf("layers %u\n", count);
    return 0;
}

// Whether our layer's DLL is in this process, as a loaded layer would be.
const char* layerLoaded() {
    return GetModuleHandleA("Tidewright_VR.dll") != nullptr ? "yes" : "no";
}

int instance(bool withSession) {
    XrInstanceCreateInfo info{XR_TYPE_INSTANCE_CREATE_INFO};
    std::strcpy(info.applicationInfo.applicationName, "loader_client");
    info.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 0);
    XrInstance instance = XR_NULL_HANDLE;
    XrResult result = xrCreateInstance(&info, &instance);
    std::printf("xrCreateInstance %d\n", int(result));
    if (XR_FAILED(result)) {
        return 1;
    }
    std::printf("layer loaded %s\n", layerLoaded());
    XrInstanceProperties properties{XR_TYPE_INSTANCE_PROPERTIES};
    if (XR_SUCCEEDED(xrGetInstanceProperties(instance, &properties))) {
        std::printf("runtime %s\n", properties.runtimeName);
    }
    XrSystemGetInfo systemInfo{XR_TYPE_SYSTEM_GET_INFO};
    systemInfo.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
    XrSystemId system = XR_NULL_SYSTEM_ID;
    result = xrGetSystem(instance, &systemInfo, &system);
    std::printf("xrGetSystem %d\n", int(result));
    if (withSession && XR_SUCCEEDED(result)) {
        XrSessionCreateInfo sessionInfo{XR_TYPE_SESSION_CREATE_INFO};
        sessionInfo.systemId = system;
        XrSession session = XR_NULL_HANDLE;
        result = xrCreateSession(instance, &sessionInfo, &session);
        std::printf("xrCreateSession %d\n", int(result));
        if (XR_SUCCEEDED(result)) {
            std::printf("xrDestroySession %d\n", int(xrDestroySession(session)));
        }
    }
    std::printf("xrDestroyInstance %d\n", int(xrDestroyInstance(instance)));
    std::printf("layer loaded after %s\n", layerLoaded());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0); // every line reaches the file, also on a crash
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "list") == 0) {
        return list();
    }
    if (std::strcmp(mode, "instance") == 0 || std::strcmp(mode, "session") == 0) {
        return instance(std::strcmp(mode, "session") == 0);
    }
    std::fprintf(stderr, "usage: %s list|instance|session\n", argv[0]);
    return 2;
}
