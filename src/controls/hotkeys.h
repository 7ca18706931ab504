#pragma once

// Samples the keyboard once per frame and acts on the Ctrl+Shift shortcuts; then runs the
// edit step while the active panel is in edit mode. Lock held.
void pollHotkeys();
