// The OpenXR types the layer speaks. The graphics APIs' structures are their own files' business
// (platform/xr_graphics.h).
#pragma once

#include <openxr/openxr.h>

// The first structure of the type in a chain of input structures (a create info's `next`), or
// null.
inline const XrBaseInStructure* findInChain(const void* next, XrStructureType type) {
    for (auto* item = static_cast<const XrBaseInStructure*>(next); item != nullptr;
         item = item->next) {
        if (item->type == type) {
            return item;
        }
    }
    return nullptr;
}
