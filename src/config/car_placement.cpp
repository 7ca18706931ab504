// A placement per car: each car's panel files in a folder of its own under "cars".
#include "config/car_placement.h"
#include "config/panel_config.h"
#include "layer/layer_state.h"
#include "layer/log.h"
#include "panels/placeholder.h"
#include "sim/session_info.h"
#include "sim/telemetry.h"

void followPlayerCar() {
    TelemetryReader& reader = layerState.telemetry;
    int32_t counter = 0;
    if (!readSessionInfoUpdate(counter) ||
        (reader.sessionInfoRead && counter == reader.sessionInfoUpdate)) {
        return;
    }
    std::string carPath;
    if (!readPlayerCarPath(counter, carPath)) {
        return;
    }
    reader.sessionInfoUpdate = counter;
    reader.sessionInfoRead = true;
    // Only the cleaned name goes anywhere: into the path and into the log.
    const std::string folder = carFolderName(carPath);
    if (folder.empty() || folder == layerState.carFolder) {
        return; // a text that names no car leaves the placement in use
    }
    for (PanelState& panel : layerState.panels) {
        savePanelConfig(panel); // where the old car's, or the general, placement belongs
    }
    const std::string before = layerState.carFolder;
    layerState.carFolder = folder;
    layerLog("COCHE: " + (before.empty() ? folder : "cambio de " + before + " a " + folder) +
             " (paneles en cars\\" + folder + ")");
    for (PanelState& panel : layerState.panels) {
        if (!panel.placementLoaded) {
            continue; // a panel of 3 to 8 takes the car's placement when its app first publishes
        }
        restorePlacement(panel);
        if (!panel.hasSourcePicture && panel.swapchain != XR_NULL_HANDLE) {
            paintPlaceholder(panel, panel.editing, panel.anchorMode == AnchorMode::car);
        }
    }
}
