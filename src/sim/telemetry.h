#pragma once

#include <cstdint>
#include <string>

#include "layer/xr.h"

// Attaches to the simulator's telemetry and finds the head-position variables.
bool connectTelemetry();
// The driver's head in the car, in the layer's axes: (Z, Y, -X) of the simulator's values.
bool readHeadPosition(XrVector3f& headPos);
void disconnectTelemetry();

// Where the player's car is, from the newest buffer: `driving` out on track, `pits` on pit road,
// in its stall, in the garage or off the track. `unavailable` without telemetry or data;
// `unpublished` when the map lacks IsOnTrack, OnPitRoad or PlayerCarInPitStall.
enum class CarPlace { unavailable, unpublished, driving, pits };
CarPlace readCarPlace();
// Which of those three the map lacks, ", " between them.
std::string unpublishedPlaceVariables();

// The session information's update counter; false without telemetry.
bool readSessionInfoUpdate(int32_t& counter);
// The player's car path from the session information, as the simulator wrote it (empty when it
// names none). False when the text lies outside the map, or the counter is no longer `counter`
// once it has been read.
bool readPlayerCarPath(int32_t counter, std::string& carPath);
