// Swapchains of real textures of the application's device (Direct3D 12's in d3d12.cpp), with the
// acquire, wait and release rules.
#include <algorithm>

#include "runtime/functions.h"
#include "runtime/headset.h"

namespace headset {

namespace {

// Creates, hands out and destroys swapchains whose images are real Direct3D textures, and makes
// chosen calls fail or time out when the configuration scripts it. An application's calls run from
// enumerating formats to creation, image enumeration, then rounds of acquire, wait and release.
// Each entry point looks its handle up, lets the rulebook judge the call against the swapchain's
// order, and then applies any scripted failure. The order member carries the state between these
// calls, so a call that fails must leave it as the application will expect to find it.
constexpr uint32_t imagesPerSwapchain = 3;

// Shared opening check of acquire, wait and release. It accepts a null swapchain, so the lookup's
// result can be passed straight in, and on success the caller may dereference the pointer. An
// unknown handle is reported before a lost session.
XrResult lostOrUnknown(const char* function, Swapchain* swapchain) {
    if (swapchain == nullptr) {
        return refuse(function, XR_ERROR_HANDLE_INVALID, "unknown swapchain");
    }
    const Session* owner = findSession(toHandle<XrSession>(swapchain->session));
    if (owner != nullptr && owner->lost) {
        return refuse(function, XR_ERROR_SESSION_LOST, "the session is lost");
    }
    return XR_SUCCESS;
}

// The typeless format of a family, as runtimes that hand out typeless textures use it.
DXGI_FORMAT typelessOf(int64_t format) {
    switch (format) {
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
        return DXGI_FORMAT_B8G8R8A8_TYPELESS;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
        return DXGI_FORMAT_R8G8B8A8_TYPELESS;
    case DXGI_FORMAT_B8G8R8X8_UNORM:
    case DXGI_FORMAT_B8G8R8X8_UNORM_SRGB:
        return DXGI_FORMAT_B8G8R8X8_TYPELESS;
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
        return DXGI_FORMAT_R16G16B16A16_TYPELESS;
    default:
        // A format without a family here, depth formats included, passes through unchanged;
        // makeDepthTexture picks the typeless format for those.
        return DXGI_FORMAT(format);
    }
}

// Translates usage bits one by one, so combined usages give combined flags: colour attachment with
// sampled becomes render target with shader resource. Usage bits that are not tested here add
// nothing.
UINT bindFlags(XrSwapchainUsageFlags usage) {
    UINT flags = 0;
    flags |= (usage & XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT) != 0 ? D3D11_BIND_RENDER_TARGET : 0;
    flags |= (usage & XR_SWAPCHAIN_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT) != 0
                 ? D3D11_BIND_DEPTH_STENCIL
                 : 0;
    flags |= (usage & XR_SWAPCHAIN_USAGE_SAMPLED_BIT) != 0 ? D3D11_BIND_SHADER_RESOURCE : 0;
    flags |=
        (usage & XR_SWAPCHAIN_USAGE_UNORDERED_ACCESS_BIT) != 0 ? D3D11_BIND_UNORDERED_ACCESS : 0;
    return flags;
}

// Depth formats, offered after the colour ones (XR_KHR_composition_layer_depth), and the
// typeless format of each, which D3D11 asks for a depth texture that shaders also read.
struct DepthFormat {
    DXGI_FORMAT format;
    DXGI_FORMAT typeless;
};
constexpr DepthFormat depthFormats[] = {{DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_R32_TYPELESS},
                                        {DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_R24G8_TYPELESS},
                                        {DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_TYPELESS}};

// Null says that the format is not a depth format, which is how the callers tell depth from
// colour. The pointer is into the constant table and stays valid.
const DepthFormat* depthFormat(int64_t format) {
    for (const DepthFormat& depth : depthFormats) {
        if (depth.format == format) {
            return &depth;
        }
    }
    return nullptr;
}

// The configured formats keep their order and come first; a depth format is appended when the
// configuration does not already list it, so none is added twice. Enumeration and creation both
// use this list, which keeps what is offered and what is accepted the same.
std::vector<int64_t> offeredFormats() {
    std::vector<int64_t> formats = headset.config.formats;
    for (const DepthFormat& depth : depthFormats) {
        if (std::find(formats.begin(), formats.end(), depth.format) == formats.end()) {
            formats.push_back(depth.format);
        }
    }
    return formats;
}

// What a texture of the format cannot be used for: colour and unordered access of a depth
// format, depth of a colour one. Null when the usage fits.
const char* usageUnsupported(const XrSwapchainCreateInfo& info) {
    constexpr XrSwapchainUsageFlags colourOnly =
        XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_UNORDERED_ACCESS_BIT;
    const bool depth = depthFormat(info.format) != nullptr;
    if (depth && (info.usageFlags & colourOnly) != 0) {
        return "colour or unordered-access usage of a depth format";
    }
    if (!depth && (info.usageFlags & XR_SWAPCHAIN_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT) != 0) {
        return "depth-stencil usage of a colour format";
    }
    return nullptr;
}

// A depth texture is bound for depth, and for shaders when sampled; a profile's bind flags are
// for colour textures.
void makeDepthTexture(const XrSwapchainCreateInfo& info, const DepthFormat& depth,
                      D3D11_TEXTURE2D_DESC& desc) {
    const bool sampled = (info.usageFlags & XR_SWAPCHAIN_USAGE_SAMPLED_BIT) != 0;
    const bool typeless = sampled || headset.config.typeless ||
                          (info.usageFlags & XR_SWAPCHAIN_USAGE_MUTABLE_FORMAT_BIT) != 0;
    // Overwrites the format and bind flags that xrCreateSwapchain filled in for colour. A sampled
    // D32_FLOAT becomes R32_TYPELESS bound for depth and shaders; unsampled, and with neither
    // typeless nor mutable asked for, it stays D32_FLOAT bound for depth alone.
    desc.Format = typeless ? depth.typeless : depth.format;
    desc.BindFlags = D3D11_BIND_DEPTH_STENCIL | (sampled ? D3D11_BIND_SHADER_RESOURCE : 0);
}

} // namespace

XrResult XRAPI_CALL xrEnumerateSwapchainFormats(XrSession session, uint32_t capacity,
                                                uint32_t* count, int64_t* formats) {
    return entry("xrEnumerateSwapchainFormats", [&] {
        if (findSession(session) == nullptr) {
            return refuse("xrEnumerateSwapchainFormats", XR_ERROR_HANDLE_INVALID,
                          "unknown session");
        }
        return enumerate("xrEnumerateSwapchainFormats", offeredFormats(), capacity, count, formats);
    });
}

XrResult XRAPI_CALL xrCreateSwapchain(XrSession session, const XrSwapchainCreateInfo* info,
                                      XrSwapchain* swapchain) {
    return entry("xrCreateSwapchain", [&] {
        Session* owner = findSession(session);
        if (owner == nullptr) {
            return refuse("xrCreateSwapchain", XR_ERROR_HANDLE_INVALID, "unknown session");
        }
        if (owner->lost) {
            return refuse("xrCreateSwapchain", XR_ERROR_SESSION_LOST, "the session is lost");
        }
        rulebook::SwapchainLimits limits;
        limits.formats = offeredFormats();
        // Must come before the lines below: the rulebook takes the pointer itself, while they
        // dereference info.
        if (const rulebook::Verdict verdict = rulebook::swapchainCreation(info, limits);
            verdict.refused()) {
            return refuse("xrCreateSwapchain", verdict);
        }
        if (const char* unsupported = usageUnsupported(*info)) {
            return refuse("xrCreateSwapchain", XR_ERROR_FEATURE_UNSUPPORTED, unsupported);
        }
        const std::string size = std::to_string(info->width) + "x" + std::to_string(info->height);
        // Counts creations that passed the checks above, and refuses the one whose number equals
        // the setting. With refuseSwapchain at 2, a count going from 1 to 2 is refused and the
        // next creation goes on. The count rises even when making the textures fails later.
        if (++headset.swapchainsCreated == headset.config.refuseSwapchain) {
            return scripted("xrCreateSwapchain", XR_ERROR_LIMIT_REACHED,
                            "creation " + std::to_string(headset.swapchainsCreated) + ", " + size);
        }
        Swapchain created;
        created.session = toId(session);
        created.info = *info;
        // The stored copy outlives the call, but the caller's chain of extension structures need
        // not, so the pointer is dropped.
        created.info.next = nullptr;
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = info->width;
        desc.Height = info->height;
        desc.MipLevels = info->mipCount;
        desc.ArraySize = info->arraySize;
        desc.Format =
            headset.config.typeless ? typelessOf(info->format) : DXGI_FORMAT(info->format);
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        // The profile's extra flags are added to the ones the usage asks for. For a depth format
        // makeDepthTexture replaces the whole value below, so it must run after this line.
        desc.BindFlags = bindFlags(info->usageFlags) | headset.config.alwaysBound;
        const DepthFormat* depth = depthFormat(info->format);
        if (depth != nullptr) {
            makeDepthTexture(*info, *depth, desc);
        }
        // The constant is what this runtime proposes; order.count is what counts from here on, and
        // both the Direct3D 12 and 11 paths create that many images.
        created.order = rulebook::imagesFor(*info, imagesPerSwapchain);
        std::string failure;
        if (owner->device12 != nullptr &&
            !createImages12(*owner, *info, desc.Format, depth != nullptr, created.order.count,
                            created.images, failure)) {
            return refuse("xrCreateSwapchain", XR_ERROR_RUNTIME_FAILURE, failure);
        }
        // The loop does nothing for a Direct3D 12 session, whose images createImages12 has already
        // made.
        for (uint32_t i = 0; i < created.order.count && owner->device12 == nullptr; ++i) {
            ID3D11Texture2D* texture = nullptr;
            if (FAILED(owner->device->CreateTexture2D(&desc, nullptr, &texture))) {
                // Textures made before the failing one are released here, because created is a
                // local that has not reached the map and xrDestroySwapchain would never see it.
                for (Image& image : created.images) {
                    image.texture->Release();
                }
                return refuse("xrCreateSwapchain", XR_ERROR_RUNTIME_FAILURE,
                              "CreateTexture2D failed for " + size + " as format " +
                                  std::to_string(int(desc.Format)) + ", bound " +
                                  std::to_string(desc.BindFlags));
            }
            created.images.push_back({texture});
        }
        // The id is taken and the map entry made once all images exist, so a failed creation
        // leaves no swapchain behind and does not write the caller's handle.
        const uint64_t id = newHandle();
        headset.swapchains[id] = std::move(created);
        *swapchain = toHandle<XrSwapchain>(id);
        headset.record.line(
            "swapchain " + std::to_string(id) + " created session=" +
            std::to_string(toId(session)) + " format=" + std::to_string(info->format) +
            (headset.config.typeless ? " texture=" + std::to_string(int(desc.Format)) : "") +
            " size=" + size);
        return XR_SUCCESS;
    });
}

XrResult XRAPI_CALL xrDestroySwapchain(XrSwapchain swapchain) {
    return entry("xrDestroySwapchain", [&] {
        Swapchain* found = findSwapchain(swapchain);
        if (found == nullptr) {
            return refuse("xrDestroySwapchain", XR_ERROR_HANDLE_INVALID, "unknown swapchain");
        }
        // The last frame may show it: keep that picture for the headset's view.
        if (Session* owner = findSession(toHandle<XrSession>(found->session))) {
            for (const SubmittedLayer& layer : owner->lastFrame) {
                if (layer.swapchain == toId(swapchain) && !headset.record.folder.empty() &&
                    headset.config.pictures) {
                    owner->snapshots[layer.swapchain] = readImage(*owner, *found, layer.image);
                }
            }
        }
        releaseImages(found->images);
        // Taken before the erase, which destroys the order that found points to.
        const std::string waits = rulebook::describeWaits(found->order);
        headset.swapchains.erase(toId(swapchain));
        headset.record.line("swapchain " + std::to_string(toId(swapchain)) + " destroyed " + waits);
        return XR_SUCCESS;
    });
}

XrResult XRAPI_CALL xrEnumerateSwapchainImages(XrSwapchain swapchain, uint32_t capacity,
                                               uint32_t* count,
                                               XrSwapchainImageBaseHeader* images) {
    return entry("xrEnumerateSwapchainImages", [&] {
        Swapchain* found = findSwapchain(swapchain);
        if (found == nullptr) {
            return refuse("xrEnumerateSwapchainImages", XR_ERROR_HANDLE_INVALID,
                          "unknown swapchain");
        }
        *count = uint32_t(found->images.size());
        // The usual two-call pattern: capacity 0 asks for the count alone, and images is not
        // touched. The count is written before the size check, so a caller with too small an array
        // also learns what it needs.
        if (capacity == 0) {
            return XR_SUCCESS;
        }
        if (capacity < found->images.size()) {
            return XR_ERROR_SIZE_INSUFFICIENT;
        }
        const Session* owner = findSession(toHandle<XrSession>(found->session));
        // The session's device decides which structure the array must hold. The type member of
        // each element is checked before its texture is written, as the two structures carry
        // different kinds of texture pointer.
        if (owner != nullptr && owner->device12 != nullptr) {
            auto* out12 = reinterpret_cast<XrSwapchainImageD3D12KHR*>(images);
            for (size_t i = 0; i < found->images.size(); ++i) {
                if (out12[i].type != XR_TYPE_SWAPCHAIN_IMAGE_D3D12_KHR) {
                    return refuse("xrEnumerateSwapchainImages", XR_ERROR_VALIDATION_FAILURE,
                                  "not an XrSwapchainImageD3D12KHR array");
                }
                out12[i].texture = found->images[i].resource;
            }
            return XR_SUCCESS;
        }
        auto* out = reinterpret_cast<XrSwapchainImageD3D11KHR*>(images);
        for (size_t i = 0; i < found->images.size(); ++i) {
            if (out[i].type != XR_TYPE_SWAPCHAIN_IMAGE_D3D11_KHR) {
                return refuse("xrEnumerateSwapchainImages", XR_ERROR_VALIDATION_FAILURE,
                              "not an XrSwapchainImageD3D11KHR array");
            }
            out[i].texture = found->images[i].texture;
        }
        return XR_SUCCESS;
    });
}

XrResult XRAPI_CALL xrAcquireSwapchainImage(XrSwapchain swapchain,
                                            const XrSwapchainImageAcquireInfo* info,
                                            uint32_t* index) {
    return entry("xrAcquireSwapchainImage", [&] {
        Swapchain* found = findSwapchain(swapchain);
        if (const XrResult refused = lostOrUnknown("xrAcquireSwapchainImage", found);
            XR_FAILED(refused)) {
            return refused;
        }
        // The rulebook works on the swapchain's own order here, with no copy as in
        // xrReleaseSwapchainImage; no scripted failure follows that could need the change undone.
        if (const rulebook::Verdict verdict = rulebook::acquireImage(found->order, info, index);
            verdict.refused()) {
            return refuse("xrAcquireSwapchainImage", verdict);
        }
        return XR_SUCCESS;
    });
}

// Runs in three steps: a locked check that notes how long the image is busy, a sleep without the
// lock, and a locked finish that settles the outcome. Other threads can call in during the sleep,
// so the last step trusts nothing it looked up before.
XrResult XRAPI_CALL xrWaitSwapchainImage(XrSwapchain swapchain,
                                         const XrSwapchainImageWaitInfo* info) {
    // The wait may block, so the lock is held only to look and to mark.
    int64_t busyUntil = 0;
    const XrResult checked = entry("xrWaitSwapchainImage", [&] {
        Swapchain* found = findSwapchain(swapchain);
        if (const XrResult refused = lostOrUnknown("xrWaitSwapchainImage", found);
            XR_FAILED(refused)) {
            return refused;
        }
        if (const rulebook::Verdict verdict = rulebook::checkWait(found->order, info);
            verdict.refused()) {
            return refuse("xrWaitSwapchainImage", verdict);
        }
        const Session* owner = findSession(toHandle<XrSession>(found->session));
        // Scripted failures start once the session has ended 20 frames, and stop when the count
        // reaches the setting: with failWaits at 2, two waits fail and the third goes on.
        // finishWait is not called, so the order is left as it was.
        if (owner != nullptr && owner->framesEnded >= 20 &&
            headset.waitsFailed < headset.config.failWaits) {
            // A failed wait leaves the image acquired, as a time-out does.
            return scripted("xrWaitSwapchainImage", XR_ERROR_RUNTIME_FAILURE,
                            "failure " + std::to_string(++headset.waitsFailed) + " of " +
                                std::to_string(headset.config.failWaits));
        }
        // The wait is for the image at the front of the acquired queue. front needs an entry, so
        // this stays behind the checkWait verdict.
        busyUntil = found->images[found->order.acquired.front()].busyUntil;
        // An infinite wait is never timed out by script. With timeOutEvery at 3, a finite wait
        // times out when order.waits is 6 but not when it is 7.
        if (headset.config.timeOutEvery != 0 && info->timeout < XR_INFINITE_DURATION &&
            found->order.waits % headset.config.timeOutEvery == 0) {
            rulebook::finishWait(found->order, XR_TIMEOUT_EXPIRED);
            return XR_TIMEOUT_EXPIRED; // the keyed mutex was not to be had in time
        }
        return XR_SUCCESS;
    });
    // XR_TIMEOUT_EXPIRED is a success code in OpenXR, so XR_FAILED does not catch it and it needs
    // its own test. Without it a scripted time-out would go on to sleep and finish the wait a
    // second time.
    if (XR_FAILED(checked) || checked == XR_TIMEOUT_EXPIRED) {
        return checked;
    }
    // Some runtimes wait on a keyed mutex in whole milliseconds; some never block at all.
    const XrDuration timeout = headset.config.waitsInWholeMilliseconds
                                   ? info->timeout / 1'000'000 * 1'000'000
                                   : info->timeout;
    // Comparing with what is left below XR_INFINITE_DURATION avoids overflow in now() + timeout;
    // an infinite or very long timeout becomes an endless deadline.
    const int64_t deadline =
        timeout >= XR_INFINITE_DURATION - now() ? XR_INFINITE_DURATION : now() + timeout;
    if (!headset.config.waitsNeverBlock) {
        // Sleeps until the image is free or the deadline passes, whichever is first. When waits
        // never block this is skipped, and an image still busy is reported as timed out straight
        // away.
        sleepUntil(std::min(busyUntil, deadline));
    }
    return resume([&] {
        // Looked up again because another thread may have destroyed the swapchain during the
        // sleep, leaving the earlier pointer dangling. The queue is tested too, since front is
        // used just below.
        Swapchain* found = findSwapchain(swapchain);
        if (found == nullptr || found->order.acquired.empty()) {
            return refuse("xrWaitSwapchainImage", XR_ERROR_HANDLE_INVALID,
                          "swapchain destroyed during the wait");
        }
        // Judged by the clock now and not by why the sleep ended, so an image that came free just
        // after the deadline still counts as a success.
        const XrResult outcome = found->images[found->order.acquired.front()].busyUntil > now()
                                     ? XR_TIMEOUT_EXPIRED
                                     : XR_SUCCESS;
        rulebook::finishWait(found->order, outcome);
        return outcome;
    });
}

XrResult XRAPI_CALL xrReleaseSwapchainImage(XrSwapchain swapchain,
                                            const XrSwapchainImageReleaseInfo* info) {
    return entry("xrReleaseSwapchainImage", [&] {
        Swapchain* found = findSwapchain(swapchain);
        if (const XrResult refused = lostOrUnknown("xrReleaseSwapchainImage", found);
            XR_FAILED(refused)) {
            return refused;
        }
        // Judged on a copy: a release that fails hands nothing back, and the image stays waited
        // for until a release is taken.
        rulebook::SwapchainImages order = found->order;
        if (const rulebook::Verdict verdict = rulebook::releaseImage(order, info);
            verdict.refused()) {
            return refuse("xrReleaseSwapchainImage", verdict);
        }
        const Session* owner = findSession(toHandle<XrSession>(found->session));
        // Counted like the failed waits, but checked after the rulebook, so a release that breaks
        // a rule is reported as an error and does not use up a scripted failure.
        if (owner != nullptr && owner->framesEnded >= 20 &&
            headset.releasesFailed < headset.config.failReleases) {
            return scripted("xrReleaseSwapchainImage", XR_ERROR_RUNTIME_FAILURE,
                            "failure " + std::to_string(++headset.releasesFailed) + " of " +
                                std::to_string(headset.config.failReleases));
        }
        // The one place where the release takes effect. Both returns above leave the swapchain's
        // order untouched, so the application can try the same release again.
        found->order = std::move(order);
        return XR_SUCCESS;
    });
}

} // namespace headset
