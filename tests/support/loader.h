// What the OpenXR loader and the simulator hand a layer, for the programs that play them.
#pragma once

#include <cstring>
#include <vector>

#include "layer/loader_abi.h"

inline XrNegotiateLoaderInfo loaderInfo() {
    return {XR_LOADER_INTERFACE_STRUCT_LOADER_INFO,
            XR_LOADER_INFO_STRUCT_VERSION,
            sizeof(XrNegotiateLoaderInfo),
            1,
            1,
            XR_MAKE_VERSION(1, 0, 0),
            XR_MAKE_VERSION(1, 1, 0xFFFF)};
}

inline XrNegotiateApiLayerRequest emptyLayerRequest() {
    return {XR_LOADER_INTERFACE_STRUCT_API_LAYER_REQUEST, XR_API_LAYER_INFO_STRUCT_VERSION,
            sizeof(XrNegotiateApiLayerRequest)};
}

inline XrInstanceCreateInfo simulatorInstanceInfo() {
    XrInstanceCreateInfo info{XR_TYPE_INSTANCE_CREATE_INFO};
    std::strcpy(info.applicationInfo.applicationName, "iRacing");
    info.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 0);
    return info;
}

// The chain as the loader builds it: `next` is the following entry (the runtime here).
inline XrApiLayerCreateInfo layerCreateInfo(XrApiLayerNextInfo* next) {
    XrApiLayerCreateInfo info{};
    info.structType = XR_LOADER_INTERFACE_STRUCT_API_LAYER_CREATE_INFO;
    info.structVersion = XR_API_LAYER_CREATE_INFO_STRUCT_VERSION;
    info.structSize = sizeof info;
    info.nextInfo = next;
    return info;
}

// The simulator's own part of a frame: projection layers on one swapchain of its own, in a
// space of its own.
struct ApplicationFrame {
    XrSwapchain swapchain = XR_NULL_HANDLE;
    XrSpace space = XR_NULL_HANDLE;
    XrCompositionLayerProjectionView views[2]{};
    std::vector<XrCompositionLayerProjection> layers;
    std::vector<const XrCompositionLayerBaseHeader*> pointers;
    XrFrameEndInfo info{XR_TYPE_FRAME_END_INFO};

    const XrFrameEndInfo& build(uint32_t count, XrTime displayTime) {
        for (XrCompositionLayerProjectionView& view : views) {
            view = {XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW};
            view.pose.orientation.w = 1.0f;
            view.subImage.swapchain = swapchain;
            view.subImage.imageRect = {{0, 0}, {1024, 1024}};
        }
        layers.assign(count, XrCompositionLayerProjection{XR_TYPE_COMPOSITION_LAYER_PROJECTION});
        pointers.clear();
        for (XrCompositionLayerProjection& layer : layers) {
            layer.space = space;
            layer.viewCount = 2;
            layer.views = views;
            pointers.push_back(reinterpret_cast<const XrCompositionLayerBaseHeader*>(&layer));
        }
        info = {XR_TYPE_FRAME_END_INFO};
        info.displayTime = displayTime;
        info.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
        info.layerCount = count;
        info.layers = count > 0 ? pointers.data() : nullptr;
        return info;
    }
};
