// The module entry point: only what the layer needs at load and unload, under the loader lock.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "layer/hooks.h"

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        DisableThreadLibraryCalls(module);
        onProcessAttach();
        break;
    case DLL_PROCESS_DETACH:
        onProcessDetach(reserved != nullptr);
        break;
    default:
        break;
    }
    return TRUE;
}
