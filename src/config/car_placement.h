#pragma once

// Follows the player's car in the session information: when it names another car, the panels
// are saved where they belong and take that car's placement. Lock held; reads the update
// counter only, unless it moved.
void followPlayerCar();
