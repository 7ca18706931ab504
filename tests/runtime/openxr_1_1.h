// What OpenXR 1.1 adds to the 1.0 headers the project builds with, as the registry defines it:
// the headset offers 1.1 to applications that ask for it.
#pragma once

#include "layer/xr.h"

#ifndef XR_VERSION_1_1
// Reached only while the headers lack 1.1, so newer headers keep their own definitions. With patch
// 0, a test for at least this version accepts every 1.1.x.
#define XR_API_VERSION_1_1 XR_MAKE_VERSION(1, 1, 0)

constexpr XrStructureType XR_TYPE_SPACES_LOCATE_INFO = XrStructureType(1000471000);
constexpr XrStructureType XR_TYPE_SPACE_LOCATIONS = XrStructureType(1000471001);
constexpr XrStructureType XR_TYPE_SPACE_VELOCITIES = XrStructureType(1000471002);
// An alias of the Varjo value, so one switch cannot hold both names as cases.
constexpr XrViewConfigurationType XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO_WITH_FOVEATED_INSET =
    XR_VIEW_CONFIGURATION_TYPE_PRIMARY_QUAD_VARJO;
constexpr XrReferenceSpaceType XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR =
    XrReferenceSpaceType(1000426000);

// The application fills this on its side of the DLL boundary, so field order and types must stay
// as the registry has them.
typedef struct XrSpacesLocateInfo {
    XrStructureType type;
    const void* XR_MAY_ALIAS next;
    XrSpace baseSpace;
    XrTime time;
    uint32_t spaceCount;
    const XrSpace* spaces;
} XrSpacesLocateInfo;

typedef struct XrSpaceLocationData {
    XrSpaceLocationFlags locationFlags;
    XrPosef pose;
} XrSpaceLocationData;

typedef struct XrSpaceLocations {
    XrStructureType type;
    void* XR_MAY_ALIAS next;
    uint32_t locationCount;
    XrSpaceLocationData* locations;
} XrSpaceLocations;

typedef struct XrSpaceVelocityData {
    XrSpaceVelocityFlags velocityFlags;
    XrVector3f linearVelocity;
    XrVector3f angularVelocity;
} XrSpaceVelocityData;

// Chained to the next pointer of XrSpaceLocations, and found there by its type.
typedef struct XrSpaceVelocities {
    XrStructureType type;
    void* XR_MAY_ALIAS next;
    uint32_t velocityCount;
    XrSpaceVelocityData* velocities;
} XrSpaceVelocities;

// For casting the pointer that xrGetInstanceProcAddr returns for this function, as 1.0 headers
// have no such type.
typedef XrResult(XRAPI_PTR* PFN_xrLocateSpaces)(XrSession session,
                                                const XrSpacesLocateInfo* locateInfo,
                                                XrSpaceLocations* spaceLocations);
#endif
