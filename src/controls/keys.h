// The keyboard and mouse buttons as the controls read them: the system-wide key state, whatever
// window has the focus.
#pragma once

#include "platform/platform.h"

// Down while bit 15 of the asynchronous key state is set.
inline bool keyDown(int virtualKey) {
    return (platform::asyncKeyState(virtualKey) & 0x8000) != 0;
}
