#pragma once

#include <string>

#include "layer/layer_state.h"

// The panel's file in the player car's folder, "<data>\cars\<car>\", while a car is known
// (the folders are made on the way); in the data folder otherwise.
std::string configFilePath(const PanelState& panel);
void loadPanelConfig(PanelState& panel);
void savePanelConfig(PanelState& panel);
// The panel's placement from its file over the defaults, as a session starts with it.
void restorePlacement(PanelState& panel);

// "always", "driving" or "pits", as the file writes a show rule.
const char* showRuleName(ShowRule rule);

// The file's number reading: white space, sign, digits, point, exponent, as atof reads them,
// and nothing else (no hex, no inf or nan words), narrowed to float. 0 when nothing fits.
float parseConfigNumber(const char* text, size_t length);
