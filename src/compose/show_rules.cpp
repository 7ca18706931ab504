// Panels that follow the driving: a rule hides a panel the driver has shown while the car is
// not where the rule wants it. The driver's own `visible` is never touched.
#include "compose/show_rules.h"
#include "config/panel_config.h"
#include "layer/layer_state.h"
#include "layer/log.h"
#include "sim/telemetry.h"

namespace {

// A place the telemetry cannot tell shows the panel, as the rule always would.
bool ruleShows(ShowRule rule, CarPlace place) {
    switch (rule) {
    case ShowRule::driving:
        return place != CarPlace::pits;
    case ShowRule::pits:
        return place != CarPlace::driving;
    case ShowRule::always:
        break;
    }
    return true;
}

void logFallback(CarPlace place) {
    if (layerState.showRuleFallbackLogged) {
        return;
    }
    layerState.showRuleFallbackLogged = true;
    const std::string consequence = "los paneles con show=driving o show=pits se muestran siempre.";
    layerLog(place == CarPlace::unpublished
                 ? "AVISO: la telemetria del simulador no publica " + unpublishedPlaceVariables() +
                       "; " + consequence
                 : "AVISO: sin telemetria del simulador, " + consequence);
}

} // namespace

void applyShowRules() {
    bool anyRule = false;
    for (const PanelState& panel : layerState.panels) {
        anyRule = anyRule || panel.showRule != ShowRule::always;
    }
    const CarPlace place = anyRule ? readCarPlace() : CarPlace::unavailable;
    if (anyRule && (place == CarPlace::unavailable || place == CarPlace::unpublished)) {
        logFallback(place);
    }
    for (PanelState& panel : layerState.panels) {
        const bool shown = ruleShows(panel.showRule, place);
        if (shown != panel.shownByRule) {
            panel.shownByRule = shown;
            layerLog("SHOW[" + decimal(panel.id) + "]: la regla " + showRuleName(panel.showRule) +
                     (shown ? " muestra el panel." : " oculta el panel."));
        }
    }
}
