#pragma once

// Decides, for this frame, which panels their show rules let be drawn (`shownByRule`), from
// where the car is. Lock held; reads a few bytes of the telemetry, and only when a panel has a
// rule other than always.
void applyShowRules();
