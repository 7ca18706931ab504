#pragma once

#include "layer/xr.h"

// Attaches to the simulator's telemetry and finds the head-position variables.
bool connectTelemetry();
// The driver's head in the car, in the layer's axes: (Z, Y, -X) of the simulator's values.
bool readHeadPosition(XrVector3f& headPos);
void disconnectTelemetry();
