#pragma once

// Samples the keyboard once per frame and acts on the Ctrl+Shift shortcuts; then runs the
// edit step while the active panel is in edit mode. Lock held.
void pollHotkeys();

// Down while bit 15 of the asynchronous key state is set.
bool keyDown(int virtualKey);
