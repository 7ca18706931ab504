// The OpenXR loader's API-layer negotiation interface. The Khronos headers leave it out, so
// the minimum the layer needs is declared here from the loader's public ABI; the asserts
// pin the 64-bit layout the loader was built with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "layer/xr.h"

// The one interface version the layer speaks. Negotiation succeeds only if it lies within the
// loader's minimum to maximum range, both ends included.
#define XR_CURRENT_LOADER_API_LAYER_VERSION 1
#define XR_LOADER_INFO_STRUCT_VERSION 1
// Negotiation turns down a request whose structVersion differs from this.
#define XR_API_LAYER_INFO_STRUCT_VERSION 1
#define XR_API_LAYER_NEXT_INFO_STRUCT_VERSION 1
#define XR_API_LAYER_CREATE_INFO_STRUCT_VERSION 1
// Part of the binary layout: the path starts at byte 24 of XrApiLayerCreateInfo, so 24 + 512 puts
// nextInfo at 536.
#define XR_API_LAYER_MAX_SETTINGS_PATH_SIZE 512
#define XR_CURRENT_LOADER_RUNTIME_VERSION 1
#define XR_RUNTIME_INFO_STRUCT_VERSION 1

// The tag each of the structures below carries first, so that a receiver can tell what a pointer
// leads to before reading further.
typedef enum XrLoaderInterfaceStructs {
    XR_LOADER_INTERFACE_STRUCT_UNINTIALIZED = 0,
    XR_LOADER_INTERFACE_STRUCT_LOADER_INFO = 1,
    XR_LOADER_INTERFACE_STRUCT_API_LAYER_REQUEST = 2,
    XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST = 3,
    XR_LOADER_INTERFACE_STRUCT_API_LAYER_CREATE_INFO = 4,
    XR_LOADER_INTERFACE_STRUCT_API_LAYER_NEXT_INFO = 5,
    // Stretches the range of values so that the enum takes 32 bits; structVersion then sits at
    // byte 4 and structSize at byte 8.
    XR_LOADER_INTERFACE_STRUCTS_MAX_ENUM = 0x7FFFFFFF
} XrLoaderInterfaceStructs;

// Declared ahead because the function pointer type below names it, while its definition needs
// XrApiLayerNextInfo, which in turn holds such a pointer.
struct XrApiLayerCreateInfo;

// hookCreateApiLayerInstance has this same signature, as does the next layer's entry that it
// calls.
typedef XrResult(XRAPI_PTR* PFN_xrCreateApiLayerInstance)(const XrInstanceCreateInfo* info,
                                                          const XrApiLayerCreateInfo* layerInfo,
                                                          XrInstance* instance);

// What the loader offers. The layer only reads it, to compare the interface range with its own
// version.
typedef struct XrNegotiateLoaderInfo {
    XrLoaderInterfaceStructs structType;
    uint32_t structVersion;
    size_t structSize;
    uint32_t minInterfaceVersion;
    uint32_t maxInterfaceVersion;
    // XrVersion is 64 bits wide, so the two API versions take bytes 24 to 39.
    XrVersion minApiVersion;
    XrVersion maxApiVersion;
} XrNegotiateLoaderInfo;

// Filled from both sides: the loader sets the type and version that negotiation checks, and the
// layer answers with the fields from layerInterfaceVersion on.
typedef struct XrNegotiateApiLayerRequest {
    XrLoaderInterfaceStructs structType;
    uint32_t structVersion;
    size_t structSize;
    // Four bytes of padding follow, since the 64-bit layerApiVersion must start on a multiple of
    // 8: 16 + 4 is rounded up to 24.
    uint32_t layerInterfaceVersion;
    XrVersion layerApiVersion;
    PFN_xrGetInstanceProcAddr getInstanceProcAddr;
    PFN_xrCreateApiLayerInstance createApiLayerInstance;
} XrNegotiateApiLayerRequest;

// One link in the chain of layers: how to call whatever comes next, and the link after it.
typedef struct XrApiLayerNextInfo {
    XrLoaderInterfaceStructs structType;
    uint32_t structVersion;
    size_t structSize;
    // Held in place, not pointed to: its 256 bytes move the first function pointer from 16 to 272.
    char layerName[XR_MAX_API_LAYER_NAME_SIZE];
    PFN_xrGetInstanceProcAddr nextGetInstanceProcAddr;
    PFN_xrCreateApiLayerInstance nextCreateApiLayerInstance;
    struct XrApiLayerNextInfo* next;
} XrApiLayerNextInfo;

typedef struct XrApiLayerCreateInfo {
    XrLoaderInterfaceStructs structType;
    uint32_t structVersion;
    size_t structSize;
    void* loaderInstance;
    char settings_file_location[XR_API_LAYER_MAX_SETTINGS_PATH_SIZE];
    // Head of the chain as the receiving layer sees it. Each layer takes its next functions from
    // this link and passes on a copy that starts one link later.
    XrApiLayerNextInfo* nextInfo;
} XrApiLayerCreateInfo;

// What a runtime hands the loader; the layer never sees it, the tests' runtime does.
typedef struct XrNegotiateRuntimeRequest {
    XrLoaderInterfaceStructs structType;
    uint32_t structVersion;
    size_t structSize;
    uint32_t runtimeInterfaceVersion;
    XrVersion runtimeApiVersion;
    PFN_xrGetInstanceProcAddr getInstanceProcAddr;
} XrNegotiateRuntimeRequest;

typedef XrResult(XRAPI_PTR* PFN_xrNegotiateLoaderApiLayerInterface)(
    const XrNegotiateLoaderInfo* loaderInfo, const char* layerName,
    XrNegotiateApiLayerRequest* apiLayerRequest);

// The offsets below count on 8-byte pointers and size_t; a 32-bit build would lay out the same
// members differently.
static_assert(sizeof(void*) == 8, "the layer is built for 64-bit processes only");

static_assert(sizeof(XrNegotiateLoaderInfo) == 40);
static_assert(offsetof(XrNegotiateLoaderInfo, structSize) == 8);
static_assert(offsetof(XrNegotiateLoaderInfo, minInterfaceVersion) == 16);
static_assert(offsetof(XrNegotiateLoaderInfo, maxInterfaceVersion) == 20);
static_assert(offsetof(XrNegotiateLoaderInfo, minApiVersion) == 24);
static_assert(offsetof(XrNegotiateLoaderInfo, maxApiVersion) == 32);

static_assert(sizeof(XrNegotiateApiLayerRequest) == 48);
static_assert(offsetof(XrNegotiateApiLayerRequest, structSize) == 8);
static_assert(offsetof(XrNegotiateApiLayerRequest, layerInterfaceVersion) == 16);
static_assert(offsetof(XrNegotiateApiLayerRequest, layerApiVersion) == 24);
static_assert(offsetof(XrNegotiateApiLayerRequest, getInstanceProcAddr) == 32);
static_assert(offsetof(XrNegotiateApiLayerRequest, createApiLayerInstance) == 40);

// 16 bytes of head, 256 of name and three 8-byte pointers: 16 + 256 + 24 = 296.
static_assert(sizeof(XrApiLayerNextInfo) == 296);
static_assert(offsetof(XrApiLayerNextInfo, layerName) == 16);
static_assert(offsetof(XrApiLayerNextInfo, nextGetInstanceProcAddr) == 272);
static_assert(offsetof(XrApiLayerNextInfo, nextCreateApiLayerInstance) == 280);
static_assert(offsetof(XrApiLayerNextInfo, next) == 288);

static_assert(sizeof(XrNegotiateRuntimeRequest) == 40);
static_assert(offsetof(XrNegotiateRuntimeRequest, runtimeInterfaceVersion) == 16);
static_assert(offsetof(XrNegotiateRuntimeRequest, runtimeApiVersion) == 24);
static_assert(offsetof(XrNegotiateRuntimeRequest, getInstanceProcAddr) == 32);

// 24 bytes up to the path, 512 of path and one pointer: 24 + 512 + 8 = 544.
static_assert(sizeof(XrApiLayerCreateInfo) == 544);
static_assert(offsetof(XrApiLayerCreateInfo, loaderInstance) == 16);
static_assert(offsetof(XrApiLayerCreateInfo, settings_file_location) == 24);
static_assert(offsetof(XrApiLayerCreateInfo, nextInfo) == 536);
