// Waiting for a Direct3D 11 device to have done what its immediate context was given, for the
// test programs: Wine does that work on a command thread of its own, well after the calls return.
#pragma once

#include "platform/windows/win32.h"

#include <d3d11.h>

// Up to `ms`; `query` is an event query of the context's device.
inline bool contextWorkDone(ID3D11DeviceContext* context, ID3D11Query* query, DWORD ms) {
    context->End(query);
    context->Flush();
    const ULONGLONG until = GetTickCount64() + ms;
    BOOL done = FALSE;
    while (context->GetData(query, &done, sizeof done, 0) != S_OK || !done) {
        if (GetTickCount64() >= until) {
            return false;
        }
        Sleep(0);
    }
    return true;
}
