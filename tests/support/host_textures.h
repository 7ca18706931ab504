// The scripted runtime's swapchain images made as the host double's textures, so that every
// upload into them is recorded.
#pragma once

#include "platform/host/host_platform.h"
#include "support/scripted_runtime.h"

inline void useHostTextures(ScriptedRuntime& runtime) {
    runtime.makeTexture = [](uint32_t width, uint32_t height) {
        return platform::host::createTexture(width, height);
    };
    runtime.freeTexture = [](ID3D11Texture2D* texture) {
        platform::host::destroyTexture(texture);
    };
    runtime.makeImage12 = [](uint32_t width, uint32_t height, int64_t format) {
        return platform::host::createImage12(width, height, format);
    };
    runtime.freeImage12 = [](ID3D12Resource* image) {
        platform::host::destroyImage12(image);
    };
    runtime.imageWorkPending = [] {
        return platform::host::unexecutedImageCommands() > 0;
    };
}
