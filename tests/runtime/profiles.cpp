// The runtimes that drivers use, as public sources show them (../shared/runtime-profiles.md
// gathers them, each fact with its source; the README's table says which are unsure).
#include <algorithm>
#include <iterator>

#include "runtime/headset.h"

namespace headset {

// Every profile's name, in one place: run.sh reads this list to refuse any other.
const char* const profileNames[] = {"generic", "steamvr", "meta",  "wmr", "vdxr",
                                    "pimax",   "monado",  "varjo", "rgba"};

bool applyProfile(const std::string& name, Config& config) {
    if (std::find(std::begin(profileNames), std::end(profileNames), name) ==
        std::end(profileNames)) {
        return false;
    }
    if (name == "generic") {
        return true; // the defaults: sRGB BGRA first, every rule as OpenXR states it
    }
    config.profile = name;
    config.typeless = false; // unless the runtime is known to hand out typeless textures
    if (name == "steamvr") {
        config.formats = {29, 91}; // no 87 (and 28, unsure)
        config.alpha = AlphaRule::alwaysBlend;
        config.negativeTimeEvery = 97; // 2.14.5, now and then
    } else if (name == "meta") {
        config.formats = {28, 29, 87, 91}; // sorted by number, linear first (unsure for D3D11)
    } else if (name == "wmr") {
        config.formats = {91, 87, 28, 29};
        config.typeless = true;
        config.alwaysBound = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    } else if (name == "vdxr" || name == "pimax") {
        config.formats = {29, 91, 28, 87, 93, 88, 10};
        config.typeless = true;
        config.alwaysBound = D3D11_BIND_RENDER_TARGET | D3D11_BIND_UNORDERED_ACCESS;
        config.alpha = AlphaRule::opaqueUnlessSourceAlpha;
        if (name == "vdxr") {
            config.waitsNeverBlock = true;
            config.waitFrameAtOnce = true; // it blocks only until the previous xrBeginFrame
        } else {
            // The version that counts its guardian against the limit it states.
            config.ownLayers = OwnLayers::countAgainstLimit;
            config.ownLayerCount = 1;
        }
    } else if (name == "monado") {
        config.formats = {10, 29, 91, 28, 87}; // 16-bit float first
        // Its images are guarded by a keyed mutex: a wait times out now and then (unsure how
        // often), and its time-out is cut to whole milliseconds.
        config.timeOutEvery = 25;
        config.waitsInWholeMilliseconds = true;
    } else if (name == "varjo") {
        config.formats = {29, 91, 28, 87}; // sRGB first, since 2025
        config.quadViews = true;           // its headsets' context and focus displays
    } else if (name == "rgba") {
        config.formats = {29, 28}; // a stress case: no BGRA format at all
    } else {
        config.profile = "generic";
        config.typeless = true;
        return false;
    }
    return true;
}

} // namespace headset
