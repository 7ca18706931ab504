#pragma once

#include <string>

#include "layer/layer_state.h"

std::string configFilePath(const PanelState& panel);
void loadPanelConfig(PanelState& panel);
void savePanelConfig(PanelState& panel);

// The file's number reading: white space, sign, digits, point, exponent, as atof reads them,
// and nothing else (no hex, no inf or nan words), narrowed to float. 0 when nothing fits.
float parseConfigNumber(const char* text, size_t length);
