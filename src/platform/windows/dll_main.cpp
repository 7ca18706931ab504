// The module entry point: only what the layer needs at load and unload, under the loader lock.
#include "platform/windows/win32.h"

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
