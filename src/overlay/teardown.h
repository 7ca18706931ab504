#pragma once

enum class TeardownScope {
    full,      // session destroyed, or the DLL unloaded while the process goes on
    localOnly, // the process is ending: other modules may be gone, so only our own state
};

// Saves each panel and gives back everything the overlay holds. Safe to run any number of
// times: every release tolerates a handle that is already null.
void teardownOverlay(TeardownScope scope = TeardownScope::full);
