// The rules of structures, orientations and the things a runtime creates.
#include <algorithm>
#include <cmath>

#include "rulebook/rulebook.h"

namespace rulebook {

Verdict refuse(XrResult code, std::string why) {
    return {code, std::move(why)};
}

Verdict structure(const void* argument, XrStructureType type, const char* what) {
    if (argument == nullptr) {
        return refuse(XR_ERROR_VALIDATION_FAILURE, std::string("no ") + what);
    }
    // OpenXR structures begin with type and next, so the type can be read through the base
    // structure before it is known which structure this really is.
    const auto* header = static_cast<const XrBaseInStructure*>(argument);
    if (header->type != type) {
        return refuse(XR_ERROR_VALIDATION_FAILURE,
                      std::string(what) + " of type " + std::to_string(int(header->type)));
    }
    return {};
}

bool isUnitQuaternion(const XrQuaternionf& q) {
    const double length =
        std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w);
    return std::fabs(length - 1.0) <= 0.01; // also false for a NaN
}

// Judges the orientation only; the position is not looked at. The text in what goes at the front
// of the reason, so the caller can say which pose was wrong.
Verdict pose(const XrPosef& pose, const std::string& what) {
    if (!isUnitQuaternion(pose.orientation)) {
        const XrQuaternionf& q = pose.orientation;
        return refuse(XR_ERROR_POSE_INVALID, what + ": orientation (" + std::to_string(q.x) + ", " +
                                                 std::to_string(q.y) + ", " + std::to_string(q.z) +
                                                 ", " + std::to_string(q.w) +
                                                 ") is not a unit quaternion");
    }
    return {};
}

// Stops at the first broken rule, so the order of the checks decides the code when several are
// broken: an unsupported flag is reported before an unlisted format, and that before a bad size.
Verdict swapchainCreation(const XrSwapchainCreateInfo* info, const SwapchainLimits& limits) {
    if (Verdict verdict = structure(info, XR_TYPE_SWAPCHAIN_CREATE_INFO, "XrSwapchainCreateInfo");
        verdict.refused()) {
        return verdict;
    }
    const std::string size = std::to_string(info->width) + "x" + std::to_string(info->height);
    // Keeps the bits that the limits do not offer; any one left over refuses the call. With flags
    // 3 and limits 2, bit 1 is left. The usage flags below are tested the same way.
    if ((info->createFlags & ~limits.createFlags) != 0) {
        return refuse(XR_ERROR_FEATURE_UNSUPPORTED,
                      "create flags " + std::to_string(info->createFlags));
    }
    if ((info->usageFlags & ~limits.usage) != 0) {
        return refuse(XR_ERROR_FEATURE_UNSUPPORTED,
                      "usage flags " + std::to_string(info->usageFlags));
    }
    // The list is the runtime's own, so with an empty one each format is refused.
    if (std::find(limits.formats.begin(), limits.formats.end(), info->format) ==
        limits.formats.end()) {
        return refuse(XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED,
                      "format " + std::to_string(info->format) + " is not listed");
    }
    // The maxima are themselves allowed: with the default limits 4096x4096 passes and 4097x4096
    // does not.
    if (info->width == 0 || info->height == 0 || info->width > limits.maxWidth ||
        info->height > limits.maxHeight) {
        return refuse(XR_ERROR_VALIDATION_FAILURE, "unsupported size " + size);
    }
    if (info->sampleCount == 0 || info->sampleCount > limits.maxSampleCount) {
        return refuse(XR_ERROR_VALIDATION_FAILURE,
                      "sample count " + std::to_string(info->sampleCount));
    }
    // Six faces make a cube map and one an ordinary image; no other number has a meaning in
    // OpenXR.
    if ((info->faceCount != 1 && info->faceCount != 6) || info->arraySize == 0 ||
        info->mipCount == 0) {
        return refuse(XR_ERROR_VALIDATION_FAILURE, "faces, array size or mip count");
    }
    return {};
}

Verdict referenceSpaceCreation(const XrReferenceSpaceCreateInfo* info,
                               const std::vector<XrReferenceSpaceType>& offered) {
    if (Verdict verdict =
            structure(info, XR_TYPE_REFERENCE_SPACE_CREATE_INFO, "XrReferenceSpaceCreateInfo");
        verdict.refused()) {
        return verdict;
    }
    // Support is checked before the pose, so a space of a type not offered is refused as
    // unsupported even if its orientation is bad too.
    if (std::find(offered.begin(), offered.end(), info->referenceSpaceType) == offered.end()) {
        return refuse(XR_ERROR_REFERENCE_SPACE_UNSUPPORTED,
                      "reference space type " + std::to_string(int(info->referenceSpaceType)));
    }
    return pose(info->poseInReferenceSpace, "poseInReferenceSpace");
}

Verdict spaceLocation(XrTime time, const XrSpaceLocation* location) {
    if (Verdict verdict = structure(location, XR_TYPE_SPACE_LOCATION, "XrSpaceLocation");
        verdict.refused()) {
        return verdict;
    }
    // OpenXR times are positive, so zero, as an unset time would be, is refused along with
    // negative ones.
    if (time <= 0) {
        return refuse(XR_ERROR_TIME_INVALID, "time " + std::to_string(time));
    }
    return {};
}

} // namespace rulebook
