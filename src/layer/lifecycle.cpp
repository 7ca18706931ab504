// What the module entry point does at load and unload.
#include "layer/boundary.h"
#include "layer/hooks.h"
#include "layer/layer_state.h"
#include "overlay/teardown.h"
#include "sim/host_gate.h"

void onProcessAttach() noexcept {
    shielded("DllMain", [] {
        layerLog("=== Tidewright_VR.dll CARGADA (Dual-Quad) ===");
        layerState.hostIsSimulator = checkHostProcess();
    });
}

void onProcessDetach(bool processEnding) noexcept {
    shielded("DllMain", [&] {
        layerLog("=== Tidewright_VR.dll DESCARGANDOSE ===");
        // At process exit the runtime's and Direct3D's modules may be unloaded already.
        teardownOverlay(processEnding ? TeardownScope::localOnly : TeardownScope::full);
    });
}
