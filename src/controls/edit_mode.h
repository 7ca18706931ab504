#pragma once

// One step of the mouse-driven edit mode on the active panel. Lock held.
void editStep();
