// What each panel is: its name in the log, its companion app's region, its file and the place it
// hangs in when its file says none.
#pragma once

#include "layer/layer_state.h"

struct PanelConstants {
    const char* name;
    const wchar_t* sharedMemoryName;
    const char* configFileName;
    XrPosef defaultPose;
};

extern const PanelConstants panelConstants[panelCount];
