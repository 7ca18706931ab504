// Getting into the loader's chain: negotiation, instance creation and function lookup.
#include <cstring>
#include <mutex>

#include "layer/boundary.h"
#include "layer/hooks.h"
#include "layer/layer_state.h"
#include "layer/log.h"

namespace {

// Gets the layer into the loader's chain and decides, lookup by lookup, whether a caller receives
// a hook or the next layer's function. Negotiation hands the loader the two entry points, lookup
// and creation. Creation fills layerState.nextLayer in two steps: the loader's pair before the
// call down the chain, the instance functions after it, since they are looked up on the instance
// that call makes. The lookup hook reads its slot without the lock, which is why the slots are
// written through storeNextSlot.
struct DispatchEntry {
    const char* name;
    PFN_xrVoidFunction hook;
};

// Compared in this order; a name matches only as a whole, letter case included.
const DispatchEntry dispatchTable[] = {
    {"xrCreateApiLayerInstance", reinterpret_cast<PFN_xrVoidFunction>(&hookCreateApiLayerInstance)},
    {"xrCreateSession", reinterpret_cast<PFN_xrVoidFunction>(&hookCreateSession)},
    {"xrDestroySession", reinterpret_cast<PFN_xrVoidFunction>(&hookDestroySession)},
    {"xrEndFrame", reinterpret_cast<PFN_xrVoidFunction>(&hookEndFrame)},
    {"xrWaitFrame", reinterpret_cast<PFN_xrVoidFunction>(&hookWaitFrame)},
    {"xrDestroyInstance", reinterpret_cast<PFN_xrVoidFunction>(&hookDestroyInstance)},
};

} // namespace

TW_EXPORT XrResult XRAPI_CALL
xrNegotiateLoaderApiLayerInterface(const XrNegotiateLoaderInfo* loaderInfo, const char* layerName,
                                   XrNegotiateApiLayerRequest* apiLayerRequest) noexcept {
    // The loader's range must include the one interface version spoken here: with that version at
    // 1, a range of 1 to 1 passes and 2 to 3 is turned down. A refused request is left unwritten.
    if (loaderInfo == nullptr || apiLayerRequest == nullptr ||
        apiLayerRequest->structType != XR_LOADER_INTERFACE_STRUCT_API_LAYER_REQUEST ||
        apiLayerRequest->structVersion != XR_API_LAYER_INFO_STRUCT_VERSION ||
        loaderInfo->minInterfaceVersion > XR_CURRENT_LOADER_API_LAYER_VERSION ||
        loaderInfo->maxInterfaceVersion < XR_CURRENT_LOADER_API_LAYER_VERSION) {
        return XR_ERROR_INITIALIZATION_FAILED;
    }
    apiLayerRequest->layerInterfaceVersion = XR_CURRENT_LOADER_API_LAYER_VERSION;
    apiLayerRequest->layerApiVersion = XR_MAKE_VERSION(1, 1, 43);
    apiLayerRequest->getInstanceProcAddr = &hookGetInstanceProcAddr;
    apiLayerRequest->createApiLayerInstance = &hookCreateApiLayerInstance;
    // The request is already complete, so the answer does not depend on this line reaching the
    // log.
    shielded("xrNegotiateLoaderApiLayerInterface", [&] {
        layerLog(std::string("xrNegotiateLoaderApiLayerInterface OK (layer=") +
                 (layerName != nullptr ? layerName : "?") + ")");
    });
    return XR_SUCCESS;
}

XrResult XRAPI_CALL hookCreateApiLayerInstance(const XrInstanceCreateInfo* info,
                                               const XrApiLayerCreateInfo* layerInfo,
                                               XrInstance* instance) noexcept {
    if (layerInfo == nullptr || layerInfo->nextInfo == nullptr) {
        return XR_ERROR_INITIALIZATION_FAILED;
    }
    // Another thread may be creating or destroying an instance of its own: what the layer keeps
    // of instances is written under the lock, and the next layer is called outside it.
    NextLayerFunctions& next = layerState.nextLayer;
    // Kept in locals because another thread's creation may overwrite the shared slots meanwhile;
    // this one must go on with its own chain's pointers.
    const PFN_xrGetInstanceProcAddr nextLookup = layerInfo->nextInfo->nextGetInstanceProcAddr;
    const PFN_xrCreateApiLayerInstance nextCreate = layerInfo->nextInfo->nextCreateApiLayerInstance;
    bool stored = false;
    // `stored` turns true as the last step, so a block that did not finish makes the creation fail
    // while there is still no instance to undo.
    shielded("xrCreateApiLayerInstance", [&] {
        std::lock_guard<LayerLock> guard(layerState.lock);
        storeNextSlot(next.xrGetInstanceProcAddr, nextLookup);
        storeNextSlot(next.xrCreateApiLayerInstance, nextCreate);
        stored = true;
    });
    if (nextCreate == nullptr || !stored) {
        return XR_ERROR_INITIALIZATION_FAILED;
    }

    // The following layer must see the chain moved on by one entry; the caller's stays as is.
    XrApiLayerCreateInfo forwarded = *layerInfo;
    // With this layer followed by B and then C, nextInfo arrives at this layer's entry and B
    // receives its own, from which it reaches C.
    forwarded.nextInfo = layerInfo->nextInfo->next;
    const XrResult result = nextCreate(info, &forwarded, instance);
    if (XR_FAILED(result) || instance == nullptr || *instance == XR_NULL_HANDLE) {
        return result;
    }

    // Gathered in a local first, since each lookup calls the next layer and must stay outside the
    // lock. The lookups' results are not checked: a name left unwritten stays null.
    NextLayerFunctions found;
    if (nextLookup != nullptr) {
// For xrEndFrame this asks for "xrEndFrame" and writes found.xrEndFrame, so name and slot cannot
// drift apart.
#define TW_LOOKUP(name)                                                                            \
    nextLookup(*instance, #name, reinterpret_cast<PFN_xrVoidFunction*>(&found.name));
        TW_NEXT_INSTANCE_FUNCTIONS(TW_LOOKUP)
#undef TW_LOOKUP
    }
    shielded("xrCreateApiLayerInstance", [&] {
        std::lock_guard<LayerLock> guard(layerState.lock);
        layerState.instance = *instance;
        // Without a lookup `found` holds nothing but nulls, which must not replace what the slots
        // hold.
        if (nextLookup != nullptr) {
#define TW_STORE(name) storeNextSlot(next.name, found.name);
            TW_NEXT_INSTANCE_FUNCTIONS(TW_STORE)
#undef TW_STORE
        }
    });
    // Logged once the lock is released, so no other thread waits on the file write.
    shielded("xrCreateApiLayerInstance",
             [] { layerLog("Capa Tidewright vinculada. xrEndFrame/xrWaitFrame interceptados."); });
    return result;
}

XrResult XRAPI_CALL hookGetInstanceProcAddr(XrInstance instance, const char* name,
                                            PFN_xrVoidFunction* function) noexcept {
    const char* wanted = name != nullptr ? name : "";
    // The instance plays no part in a match: "xrEndFrame" gives hookEndFrame for any handle, while
    // "xrLocateSpace" is not in the table and goes down the chain.
    for (const DispatchEntry& entry : dispatchTable) {
        if (std::strcmp(wanted, entry.name) == 0) {
            if (function != nullptr) {
                *function = entry.hook;
            }
            return XR_SUCCESS;
        }
    }
    // Null until a creation has stored it; a name outside the table is unsupported until then.
    const PFN_xrGetInstanceProcAddr nextLookup =
        nextSlot(layerState.nextLayer.xrGetInstanceProcAddr);
    if (nextLookup == nullptr) {
        return XR_ERROR_FUNCTION_UNSUPPORTED;
    }
    return nextLookup(instance, name, function);
}
