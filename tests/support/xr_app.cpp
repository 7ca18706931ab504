/*
 * Drives an OpenXR session end to end as a test application: instance and graphics device, session
 * with its swapchains, frames, then teardown. createInstance comes first and createSession next,
 * after which frame or framesOnTwoThreads can run. Session events move the running, exiting and
 * lost flags, and frames are submitted while running is set. Each frame passes through wait, begin
 * and submitFrame, which locates the views, fills a swapchain image if one is needed and ends the
 * frame. Setup steps report failure by returning false with the reason in failure, and handles
 * made so far stay in the members for the destroy methods.
 */
#include "support/xr_app.h"
#include "support/d3d11_work.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <dxgi.h>

namespace {

// The formats this application can fill from its BGRA picture, as it would like them: the RGBA
// ones take the picture with red and blue swapped.
constexpr int64_t wantedFormats[] = {DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, DXGI_FORMAT_B8G8R8A8_UNORM,
                                     DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, DXGI_FORMAT_R8G8B8A8_UNORM};
constexpr int64_t wantedDepthFormats[] = {DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_D24_UNORM_S8_UINT,
                                          DXGI_FORMAT_D16_UNORM};

// The order of wanted decides, not the runtime's own order: with wanted {87, 28} and offered {28,
// 87} the result is 87. Returns 0, which is DXGI_FORMAT_UNKNOWN, when nothing matches, so callers
// can test for 0 as "none".
int64_t firstOffered(const int64_t* wanted, size_t count, const std::vector<int64_t>& offered) {
    for (size_t i = 0; i < count; ++i) {
        if (std::find(offered.begin(), offered.end(), wanted[i]) != offered.end()) {
            return wanted[i];
        }
    }
    return 0;
}

// Usable before an instance exists, since the null layer name asks for what the runtime and
// implicit layers provide. The first call gets the count, the second fills the list. If the first
// call fails, count stays 0 and the answer is false.
bool runtimeOffers(const char* extension) {
    uint32_t count = 0;
    xrEnumerateInstanceExtensionProperties(nullptr, 0, &count, nullptr);
    // Each element needs its type set before the call, or the runtime may reject the array.
    std::vector<XrExtensionProperties> offered(count, {XR_TYPE_EXTENSION_PROPERTIES});
    xrEnumerateInstanceExtensionProperties(nullptr, count, &count, offered.data());
    return std::any_of(offered.begin(), offered.end(), [&](const XrExtensionProperties& p) {
        return std::strcmp(p.extensionName, extension) == 0;
    });
}

} // namespace

// The returned adapter carries a reference that the caller must release.
IDXGIAdapter1* adapterOf(const LUID& luid) {
    IDXGIFactory1* factory = nullptr;
    if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory)))) {
        return nullptr;
    }
    IDXGIAdapter1* found = nullptr;
    IDXGIAdapter1* adapter = nullptr;
    // Enumeration ends by itself past the last adapter, when EnumAdapters1 stops returning S_OK.
    // Testing found first keeps the matching adapter from being overwritten by the next one.
    for (UINT i = 0; found == nullptr && factory->EnumAdapters1(i, &adapter) == S_OK; ++i) {
        DXGI_ADAPTER_DESC1 desc{};
        adapter->GetDesc1(&desc);
        // A LUID is two 32-bit fields without padding, so comparing bytes compares values.
        if (std::memcmp(&desc.AdapterLuid, &luid, sizeof luid) == 0) {
            found = adapter;
        } else {
            adapter->Release();
        }
    }
    factory->Release();
    return found;
}

// GetImmediateContext adds a reference and Release returns what is left after taking it away, so
// the result is the count as it stood before the call. With 3 references held it goes to 4, then
// back to 3, and returns 3.
ULONG contextReferences(ID3D11Device* device) {
    ID3D11DeviceContext* context = nullptr;
    device->GetImmediateContext(&context);
    return context->Release();
}

// An event query marks a point in the command stream and signals once the work before it is done.
// A query that can't be created counts as not finished, and contextWorkDone is then not called.
bool finishDeviceWork(ID3D11Device* device, DWORD ms) {
    ID3D11DeviceContext* context = nullptr;
    device->GetImmediateContext(&context);
    ID3D11Query* query = nullptr;
    const D3D11_QUERY_DESC desc{D3D11_QUERY_EVENT, 0};
    const bool finished =
        SUCCEEDED(device->CreateQuery(&desc, &query)) && contextWorkDone(context, query, ms);
    if (query != nullptr) {
        query->Release();
    }
    context->Release();
    return finished;
}

ULONG deviceReferences(ID3D12Device* device) {
    // The pair leaves the count unchanged, and Release hands back the value to report.
    device->AddRef();
    return device->Release();
}

// Returns false in every case so that callers can write "return fail(...)". A result other than
// XR_SUCCESS is appended as its number: "xrGetSystem" with -2 becomes "xrGetSystem (-2)". Without
// a result the text stands alone.
bool XrApp::fail(const std::string& why, XrResult result) {
    failure = why + (result != XR_SUCCESS ? " (" + std::to_string(int(result)) + ")" : "");
    return false;
}

// Depth is optional and is left out if not offered, whereas four views are a demand and fail the
// call. May be called again after destroyInstance with the device still held, because createDevice
// then keeps that device.
bool XrApp::createInstance(const char* name) {
    // The simulator submits depth when the runtime offers it.
    depthEnabled = runtimeOffers(XR_KHR_COMPOSITION_LAYER_DEPTH_EXTENSION_NAME);
    std::vector<const char*> extensions{graphics == Graphics::d3d12
                                            ? XR_KHR_D3D12_ENABLE_EXTENSION_NAME
                                            : XR_KHR_D3D11_ENABLE_EXTENSION_NAME};
    if (depthEnabled) {
        extensions.push_back(XR_KHR_COMPOSITION_LAYER_DEPTH_EXTENSION_NAME);
    }
    if (viewCount == 4) {
        if (!runtimeOffers(XR_VARJO_QUAD_VIEWS_EXTENSION_NAME)) {
            return fail("four views asked for, and the runtime offers no XR_VARJO_quad_views");
        }
        extensions.push_back(XR_VARJO_QUAD_VIEWS_EXTENSION_NAME);
    }
    XrInstanceCreateInfo info{XR_TYPE_INSTANCE_CREATE_INFO};
    // info is zeroed beyond its type, so copying at most one character less than the array holds
    // leaves a terminating null even for a long name.
    std::strncpy(info.applicationInfo.applicationName, name, XR_MAX_APPLICATION_NAME_SIZE - 1);
    info.applicationInfo.applicationVersion = 1;
    info.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 0);
    info.enabledExtensionCount = uint32_t(extensions.size());
    info.enabledExtensionNames = extensions.data();
    if (const XrResult result = xrCreateInstance(&info, &instance); XR_FAILED(result)) {
        return fail("xrCreateInstance", result);
    }
    XrSystemGetInfo systemInfo{XR_TYPE_SYSTEM_GET_INFO};
    systemInfo.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
    if (const XrResult result = xrGetSystem(instance, &systemInfo, &system); XR_FAILED(result)) {
        return fail("xrGetSystem", result);
    }
    return createDevice();
}

bool XrApp::createDevice() {
    if (graphics == Graphics::d3d12) {
        return createDevice12();
    }
    PFN_xrGetD3D11GraphicsRequirementsKHR requirementsOf = nullptr;
    // Extension functions are not exported by the loader and have to be looked up through the
    // instance, which must have been created with the extension enabled.
    xrGetInstanceProcAddr(instance, "xrGetD3D11GraphicsRequirementsKHR",
                          reinterpret_cast<PFN_xrVoidFunction*>(&requirementsOf));
    if (requirementsOf == nullptr) {
        return fail("no xrGetD3D11GraphicsRequirementsKHR");
    }
    XrGraphicsRequirementsD3D11KHR requirements{XR_TYPE_GRAPHICS_REQUIREMENTS_D3D11_KHR};
    if (const XrResult result = requirementsOf(instance, system, &requirements);
        XR_FAILED(result)) {
        return fail("xrGetD3D11GraphicsRequirementsKHR", result);
    }
    // OpenXR asks for the requirements on every instance, also on one after which the
    // application keeps its device, as the simulator does across its VR toggles.
    if (device != nullptr) {
        return true;
    }
    // The device must live on the runtime's adapter.
    IDXGIAdapter1* adapter = adapterOf(requirements.adapterLuid);
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    // Direct3D demands the UNKNOWN driver type when an adapter is passed and refuses HARDWARE with
    // one. If no adapter matched the LUID, adapter is null and the default hardware adapter is
    // taken.
    const HRESULT created = D3D11CreateDevice(
        adapter, adapter != nullptr ? D3D_DRIVER_TYPE_UNKNOWN : D3D_DRIVER_TYPE_HARDWARE, nullptr,
        D3D11_CREATE_DEVICE_BGRA_SUPPORT, levels, 2, D3D11_SDK_VERSION, &device, nullptr, &context);
    // adapterOf handed over a reference. The device keeps what it needs of the adapter by itself.
    if (adapter != nullptr) {
        adapter->Release();
    }
    return SUCCEEDED(created) ? true : fail("no Direct3D 11 device (is Xvfb running?)");
}

// Needs an instance and a system from createInstance. The device is made here only if
// destroyDevice has dropped it. On failure whatever was already created stays in the members, and
// destroySession cleans it up.
bool XrApp::createSession() {
    const bool hasDevice =
        graphics == Graphics::d3d12 ? device12.device != nullptr : device != nullptr;
    if (!hasDevice && !createDevice()) {
        return false;
    }
    XrGraphicsBindingD3D11KHR binding{XR_TYPE_GRAPHICS_BINDING_D3D11_KHR};
    binding.device = device;
    XrGraphicsBindingD3D12KHR binding12{XR_TYPE_GRAPHICS_BINDING_D3D12_KHR};
    binding12.device = device12.device;
    binding12.queue = device12.queue;
    XrSessionCreateInfo info{XR_TYPE_SESSION_CREATE_INFO};
    // Both bindings are filled, but the runtime sees just the one chained here, which has to match
    // the graphics extension enabled in createInstance.
    info.next = graphics == Graphics::d3d12 ? static_cast<const void*>(&binding12) : &binding;
    info.systemId = system;
    if (const XrResult result = xrCreateSession(instance, &info, &session); XR_FAILED(result)) {
        return fail("xrCreateSession", result);
    }
    // The flags of an earlier session must not leak into this one: an exiting left set would make
    // endSession return true at once, without running a frame.
    state = XR_SESSION_STATE_UNKNOWN;
    running = exiting = lost = false;
    XrReferenceSpaceCreateInfo spaceInfo{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
    spaceInfo.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL;
    // A zeroed quaternion is not a valid orientation. w = 1 gives the identity, so the space
    // coincides with the runtime's LOCAL space.
    spaceInfo.poseInReferenceSpace.orientation.w = 1.0f;
    if (const XrResult result = xrCreateReferenceSpace(session, &spaceInfo, &local);
        XR_FAILED(result)) {
        return fail("xrCreateReferenceSpace", result);
    }

    uint32_t count = 0;
    xrEnumerateSwapchainFormats(session, 0, &count, nullptr);
    std::vector<int64_t> formats(count);
    xrEnumerateSwapchainFormats(session, count, &count, formats.data());
    swapchainFormat = firstOffered(wantedFormats, std::size(wantedFormats), formats);
    if (swapchainFormat == 0) {
        return fail("the runtime offers no swapchain format of 8 bits a channel");
    }
    // Views lie side by side: two views of 1024 make 2048 pixels, four make 4096. The depth
    // swapchain reuses this width, so it has to be set before createDepthSwapchain.
    swapchainWidth = viewCount * sceneWidth;
    XrSwapchainCreateInfo chainInfo{XR_TYPE_SWAPCHAIN_CREATE_INFO};
    // TRANSFER_DST is needed because the scene reaches the images by copying, not by rendering.
    chainInfo.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT |
                           XR_SWAPCHAIN_USAGE_SAMPLED_BIT | XR_SWAPCHAIN_USAGE_TRANSFER_DST_BIT;
    chainInfo.format = swapchainFormat;
    chainInfo.sampleCount = 1;
    chainInfo.width = swapchainWidth;
    chainInfo.height = sceneHeight;
    chainInfo.faceCount = 1;
    chainInfo.arraySize = 1;
    chainInfo.mipCount = 1;
    if (const XrResult result = xrCreateSwapchain(session, &chainInfo, &swapchain);
        XR_FAILED(result)) {
        return fail("xrCreateSwapchain", result);
    }
    if (!listImages()) {
        return false;
    }
    // A projection layer may not name a swapchain that has had no image released, and submitFrame
    // relies on this flag to know. It starts over with each new swapchain.
    imageReleased = false;
    if (depthEnabled && !createDepthSwapchain(formats)) {
        return false;
    }
    return graphics == Graphics::d3d12 ? createScene12() : createScene();
}

// Fills images or images12, depending on the graphics API, in the order that
// xrAcquireSwapchainImage indexes. The pointers are borrowed from the swapchain: no reference is
// added, so they must not be used or released after it is destroyed.
bool XrApp::listImages() {
    uint32_t count = 0;
    xrEnumerateSwapchainImages(swapchain, 0, &count, nullptr);
    images.clear();
    images12.clear();
    if (graphics == Graphics::d3d12) {
        std::vector<XrSwapchainImageD3D12KHR> listed(count, {XR_TYPE_SWAPCHAIN_IMAGE_D3D12_KHR});
        const XrResult result = xrEnumerateSwapchainImages(
            swapchain, count, &count, reinterpret_cast<XrSwapchainImageBaseHeader*>(listed.data()));
        for (const XrSwapchainImageD3D12KHR& image : listed) {
            images12.push_back(image.texture);
        }
        // New images hold no scene yet, so marks from a previous swapchain have to go.
        imageDrawn.assign(images12.size(), false);
        return XR_SUCCEEDED(result) ? true : fail("xrEnumerateSwapchainImages", result);
    }
    std::vector<XrSwapchainImageD3D11KHR> listed(count, {XR_TYPE_SWAPCHAIN_IMAGE_D3D11_KHR});
    const XrResult result = xrEnumerateSwapchainImages(
        swapchain, count, &count, reinterpret_cast<XrSwapchainImageBaseHeader*>(listed.data()));
    for (const XrSwapchainImageD3D11KHR& image : listed) {
        images.push_back(image.texture);
    }
    imageDrawn.assign(images.size(), false);
    return XR_SUCCEEDED(result) ? true : fail("xrEnumerateSwapchainImages", result);
}

// Works on a copy, so scene stays BGRA whatever the swapchain holds. For an RGBA format the pixel
// 10, 20, 30, 255 becomes 30, 20, 10, 255; green and alpha keep their places.
std::vector<uint8_t> XrApp::sceneBytes() const {
    std::vector<uint8_t> bytes = scene;
    if (swapchainFormat == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB ||
        swapchainFormat == DXGI_FORMAT_R8G8B8A8_UNORM) {
        // The bound at + 3 keeps a trailing partial pixel from being read past the end.
        for (size_t at = 0; at + 3 < bytes.size(); at += 4) {
            std::swap(bytes[at], bytes[at + 2]);
        }
    }
    return bytes;
}

bool XrApp::createScene() {
    // The scene is drawn once and copied into each image the first time the image comes round:
    // it never changes, and the application's own work stays out of what the soak measures.
    if (sceneTexture != nullptr && sceneFormat != swapchainFormat) {
        sceneTexture->Release();
        sceneTexture = nullptr;
    }
    if (sceneTexture == nullptr) {
        sceneFormat = swapchainFormat;
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = sceneWidth;
        desc.Height = sceneHeight;
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT(swapchainFormat);
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        // Sizes the picture to exactly width * height * 4 bytes, 4194304 for 1024 by 1024. Bytes
        // already supplied are kept and missing ones are filled with 0x80, so an empty scene
        // becomes a uniform grey. CreateTexture2D reads a full picture from this data, so it can't
        // be shorter.
        scene.resize(size_t(sceneWidth) * sceneHeight * 4, 0x80);
        const std::vector<uint8_t> bytes = sceneBytes();
        // The row pitch is four bytes a pixel, 4096 for a width of 1024, with no padding between
        // rows.
        D3D11_SUBRESOURCE_DATA data{bytes.data(), sceneWidth * 4, 0};
        if (FAILED(device->CreateTexture2D(&desc, &data, &sceneTexture))) {
            return fail("the scene texture");
        }
    }
    return true;
}

bool XrApp::drawScene(uint32_t index) {
    if (graphics == Graphics::d3d12) {
        return drawScene12(index);
    }
    for (uint32_t view = 0; view < viewCount; ++view) {
        // Every view gets the same whole picture, as the null box asks, at its own offset: view 1
        // starts at x = 1024 when the scene is 1024 wide. These offsets have to agree with the
        // rects in submitFrame.
        context->CopySubresourceRegion(images[index], 0, view * sceneWidth, 0, 0, sceneTexture, 0,
                                       nullptr);
    }
    return true;
}

// Takes the same list of formats as the colour swapchain, since the runtime reports colour and
// depth formats together. Finding none is a failure here, because depthEnabled means the extension
// has been enabled.
bool XrApp::createDepthSwapchain(const std::vector<int64_t>& formats) {
    depthFormat = firstOffered(wantedDepthFormats, std::size(wantedDepthFormats), formats);
    if (depthFormat == 0) {
        return fail("the runtime offers depth but no depth format");
    }
    XrSwapchainCreateInfo info{XR_TYPE_SWAPCHAIN_CREATE_INFO};
    info.usageFlags = XR_SWAPCHAIN_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    info.format = depthFormat;
    info.sampleCount = 1;
    info.width = swapchainWidth;
    info.height = sceneHeight;
    info.faceCount = 1;
    info.arraySize = 1;
    info.mipCount = 1;
    if (const XrResult result = xrCreateSwapchain(session, &info, &depthSwapchain);
        XR_FAILED(result)) {
        return fail("xrCreateSwapchain for depth", result);
    }
    return true;
}

// Nothing is drawn into the image; the cycle exists so that the depth swapchain has a released
// image for the depth infos to name. Without a depth swapchain it succeeds and does nothing. The
// calls run in the order OpenXR requires, and a failed one stops the rest.
bool XrApp::cycleDepthImage() {
    if (depthSwapchain == XR_NULL_HANDLE) {
        return true;
    }
    uint32_t index = 0;
    XrSwapchainImageAcquireInfo acquire{XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO};
    XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
    wait.timeout = XR_INFINITE_DURATION;
    XrSwapchainImageReleaseInfo release{XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO};
    return XR_SUCCEEDED(xrAcquireSwapchainImage(depthSwapchain, &acquire, &index)) &&
           XR_SUCCEEDED(xrWaitSwapchainImage(depthSwapchain, &wait)) &&
           XR_SUCCEEDED(xrReleaseSwapchainImage(depthSwapchain, &release));
}

// xrBeginSession and xrLocateViews must name the same configuration, so both take it from here.
XrViewConfigurationType XrApp::viewConfiguration() const {
    return viewCount == 4 ? XR_VIEW_CONFIGURATION_TYPE_PRIMARY_QUAD_VARJO
                          : XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
}

void XrApp::pollEvents() {
    XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
    // An empty queue gives XR_EVENT_UNAVAILABLE, which is a success code too. Comparing with
    // XR_SUCCESS rather than using XR_SUCCEEDED is what ends the loop.
    while (xrPollEvent(instance, &event) == XR_SUCCESS) {
        if (event.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) {
            const auto& changed = reinterpret_cast<const XrEventDataSessionStateChanged&>(event);
            state = changed.state;
            if (state == XR_SESSION_STATE_READY) {
                XrSessionBeginInfo begin{XR_TYPE_SESSION_BEGIN_INFO};
                begin.primaryViewConfigurationType = viewConfiguration();
                // If the session fails to begin, running stays false and frame goes on polling
                // without submitting anything.
                running = XR_SUCCEEDED(xrBeginSession(session, &begin));
            } else if (state == XR_SESSION_STATE_STOPPING) {
                // xrEndSession is valid only in the STOPPING state, so it is called from this
                // event and not from endSession.
                xrEndSession(session);
                running = false;
            } else if (state == XR_SESSION_STATE_EXITING) {
                exiting = true;
            } else if (state == XR_SESSION_STATE_LOSS_PENDING) {
                lost = true;
                running = false;
            }
        }
        // The runtime has overwritten the buffer's type, which must be set back before the next
        // poll.
        event = {XR_TYPE_EVENT_DATA_BUFFER};
    }
}

// Returns XR_SUCCESS also when no frame was made because the session isn't running, so callers
// that need real frames should look at the frames counter.
XrResult XrApp::frame() {
    pollEvents();
    if (!running) {
        Sleep(5); // what a real application does between polls while idle
        return XR_SUCCESS;
    }
    XrFrameState frameState{XR_TYPE_FRAME_STATE};
    if (const XrResult result = waitForFrame(frameState); XR_FAILED(result)) {
        return result;
    }
    if (const XrResult result = beginFrame(); XR_FAILED(result)) {
        return result;
    }
    return submitFrame(frameState);
}

XrResult XrApp::waitForFrame(XrFrameState& frameState) {
    XrFrameWaitInfo waitInfo{XR_TYPE_FRAME_WAIT_INFO};
    return xrWaitFrame(session, &waitInfo, &frameState);
}

XrResult XrApp::beginFrame() {
    XrFrameBeginInfo beginInfo{XR_TYPE_FRAME_BEGIN_INFO};
    return xrBeginFrame(session, &beginInfo);
}

// mayWait is a permit for one xrWaitFrame and waited carries the results across, both guarded by
// lock. For frame 0 the permit is there from the start; the waiter takes it, waits and queues the
// frame state. This thread begins frame 0 and renews the permit, so the wait for frame 1 can
// overlap the submission of frame 0.
XrResult XrApp::framesOnTwoThreads(int count) {
    // The waiting thread waits for frame n + 1 once frame n has begun, as OpenXR allows.
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::pair<XrResult, XrFrameState>> waited;
    bool mayWait = true;
    std::thread waiter([&] {
        for (int i = 0; i < count; ++i) {
            {
                std::unique_lock<std::mutex> held(lock);
                changed.wait(held, [&] { return mayWait; });
                // Taking the permit under the lock keeps the waiter from starting a second wait
                // before the frame it has just waited for has begun.
                mayWait = false;
            }
            XrFrameState frameState{XR_TYPE_FRAME_STATE};
            // Called without the lock, because xrWaitFrame may block for a whole frame and this
            // thread needs the lock to renew the permit.
            const XrResult result = waitForFrame(frameState);
            {
                std::lock_guard<std::mutex> held(lock);
                waited.push_back({result, frameState});
            }
            changed.notify_all();
            // The failed result is queued first, so the other thread receives it and stops as well
            // instead of waiting for a frame that won't come.
            if (XR_FAILED(result)) {
                return;
            }
        }
    });
    XrResult last = XR_SUCCESS;
    bool going = true; // a failed xrEndFrame ends no frame loop; a failed wait or begin does
    for (int i = 0; i < count && going; ++i) {
        std::pair<XrResult, XrFrameState> next;
        {
            std::unique_lock<std::mutex> held(lock);
            changed.wait(held, [&] { return !waited.empty(); });
            next = waited.front();
            waited.pop_front();
        }
        last = next.first;
        if (XR_SUCCEEDED(last)) {
            last = beginFrame();
        }
        // Taken before submitFrame overwrites last, so the outcome of xrEndFrame has no say in it.
        // If xrEndFrame fails on frame 3 of 10, the loop goes on and the failure shows in
        // framesRefused, not in the returned result.
        going = XR_SUCCEEDED(last);
        {
            std::lock_guard<std::mutex> held(lock);
            mayWait = true;
        }
        // Signalled ahead of submitFrame on purpose: after it, the next wait would start only once
        // this frame had ended, and the two threads would run in turn.
        changed.notify_all();
        if (XR_SUCCEEDED(last)) {
            last = submitFrame(next.second);
        }
    }
    {
        std::lock_guard<std::mutex> held(lock);
        mayWait = true;
    }
    changed.notify_all();
    waiter.join();
    pollEvents();
    return last;
}

// Every begun frame has to be ended, so xrEndFrame is called even when there is nothing to show or
// a step before it failed; the frame then carries no layers.
XrResult XrApp::submitFrame(const XrFrameState& frameState) {
    // Declared outside the block below because layers keeps pointers to it until xrEndFrame.
    XrCompositionLayerProjection projection{XR_TYPE_COMPOSITION_LAYER_PROJECTION};
    std::vector<const XrCompositionLayerBaseHeader*> layers;
    if (frameState.shouldRender) {
        XrViewLocateInfo locate{XR_TYPE_VIEW_LOCATE_INFO};
        locate.viewConfigurationType = viewConfiguration();
        locate.displayTime = frameState.predictedDisplayTime;
        locate.space = local;
        XrViewState viewState{XR_TYPE_VIEW_STATE};
        XrView located[4] = {{XR_TYPE_VIEW}, {XR_TYPE_VIEW}, {XR_TYPE_VIEW}, {XR_TYPE_VIEW}};
        uint32_t count = 0;
        const XrResult locatedResult =
            xrLocateViews(session, &locate, &viewState, viewCount, &count, located);
        uint32_t index = 0;
        XrSwapchainImageAcquireInfo acquire{XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO};
        XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
        wait.timeout = XR_INFINITE_DURATION;
        XrSwapchainImageReleaseInfo release{XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO};
        // With stillImage set, an image is acquired until one has been released, and none after
        // that. The layer then goes on showing the last released image.
        const bool newImage = !(stillImage && imageReleased);
        if (newImage && XR_SUCCEEDED(locatedResult) &&
            XR_SUCCEEDED(xrAcquireSwapchainImage(swapchain, &acquire, &index)) &&
            XR_SUCCEEDED(xrWaitSwapchainImage(swapchain, &wait))) {
            // Drawing belongs between the wait, which ends the compositor's reading of the image,
            // and the release. With three images in rotation the first three frames copy the scene
            // and later ones copy nothing. A failed draw leaves the mark false, so it is tried
            // again when the image returns.
            if (!imageDrawn[index]) {
                imageDrawn[index] = drawScene(index);
            }
            // A failed depth cycle counts as no release, so this frame gets no layer that names a
            // depth swapchain without a fresh image.
            imageReleased =
                XR_SUCCEEDED(xrReleaseSwapchainImage(swapchain, &release)) && cycleDepthImage();
        }
        // imageReleased keeps its value from earlier frames, so if acquiring fails now the layer
        // can still show the previous image with the new poses.
        if (XR_SUCCEEDED(locatedResult) && imageReleased) {
            for (uint32_t view = 0; view < viewCount; ++view) {
                // View 1 of a 1024-wide scene takes x from 1024 to 2047, matching where drawScene
                // put its copy. The depth image is divided in the same way.
                const XrRect2Di part{{int32_t(view * sceneWidth), 0},
                                     {int32_t(sceneWidth), int32_t(sceneHeight)}};
                views[view].pose = located[view].pose;
                views[view].fov = located[view].fov;
                views[view].subImage.swapchain = swapchain;
                views[view].subImage.imageRect = part;
                views[view].next = nullptr;
                if (depthSwapchain != XR_NULL_HANDLE) {
                    // Reversed depth, nearZ beyond farZ, as OpenXR allows: 1 is nearest.
                    depthInfos[view].subImage = {depthSwapchain, part, 0};
                    depthInfos[view].minDepth = 0.0f;
                    depthInfos[view].maxDepth = 1.0f;
                    depthInfos[view].nearZ = 20000.0f;
                    depthInfos[view].farZ = 0.05f;
                    // The depth info is a member rather than a local, so the pointer left in views
                    // stays valid after the frame, for as long as the application object lives.
                    views[view].next = &depthInfos[view];
                }
            }
            projection.space = local;
            projection.viewCount = viewCount;
            projection.views = views;
            // frames counts those already ended, so + 1 makes it this frame's number: with a value
            // of 10, the 10th, 20th and 30th frames are affected and the first is not, unless the
            // value is 1. Frames without a projection layer are counted too but carry no pose to
            // spoil.
            if (invalidPoseEvery != 0 && (frames + 1) % invalidPoseEvery == 0) {
                views[0].pose.orientation = {0.0f, 0.0f, 0.0f, 0.5f};
            }
            // Repeats one pointer, so 3 submits the same projection three times and 0 submits a
            // frame without layers.
            layers.assign(projectionLayers,
                          reinterpret_cast<const XrCompositionLayerBaseHeader*>(&projection));
        }
    }
    XrFrameEndInfo endInfo{XR_TYPE_FRAME_END_INFO};
    endInfo.displayTime = frameState.predictedDisplayTime;
    endInfo.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    endInfo.layerCount = uint32_t(layers.size());
    endInfo.layers = layers.empty() ? nullptr : layers.data();
    LARGE_INTEGER frequency{}, before{}, after{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&before);
    // The counters enclose this call alone, leaving image waits and drawing out of the time. At
    // 10000000 ticks a second, a difference of 25000 is 0.0025 seconds.
    lastEndFrame = xrEndFrame(session, &endInfo);
    QueryPerformanceCounter(&after);
    lastEndFrameSeconds = double(after.QuadPart - before.QuadPart) / double(frequency.QuadPart);
    lastDisplayTime = frameState.predictedDisplayTime;
    // Refused frames are counted here as well, so framesRefused is a part of frames and not an
    // addition to it.
    ++frames;
    framesRefused += XR_FAILED(lastEndFrame) ? 1 : 0;
    return lastEndFrame;
}

// Results of single frames are ignored; only the state decides. Until the session runs, each round
// polls and sleeps 5 ms, so the default 200 rounds allow about a second of idling.
bool XrApp::runUntilFocused(int limit) {
    for (int i = 0; i < limit; ++i) {
        frame();
        if (state == XR_SESSION_STATE_FOCUSED) {
            return true;
        }
    }
    return fail("the session did not become FOCUSED");
}

bool XrApp::endSession() {
    // OpenXR accepts an exit request only for a running session.
    if (running) {
        xrRequestExitSession(session);
    }
    // Frames have to continue after the request, since the runtime moves the session on through
    // events that frame polls. A lost session ends the loop early and yields false.
    for (int i = 0; i < 100 && !exiting && !lost; ++i) {
        frame();
    }
    return exiting ? true : fail("the session never reached EXITING");
}

// Can be called repeatedly and after a partial createSession: null handles are skipped and the
// others are reset to null. The device and the scene texture stay for the next session.
void XrApp::destroySession() {
    finishCopies12();
    for (XrSwapchain own : {swapchain, depthSwapchain}) {
        if (own != XR_NULL_HANDLE) {
            xrDestroySwapchain(own);
        }
    }
    depthSwapchain = XR_NULL_HANDLE;
    if (local != XR_NULL_HANDLE) {
        xrDestroySpace(local);
    }
    if (session != XR_NULL_HANDLE) {
        xrDestroySession(session);
    }
    swapchain = XR_NULL_HANDLE;
    local = XR_NULL_HANDLE;
    session = XR_NULL_HANDLE;
    images.clear();
    images12.clear();
    running = false;
}

void XrApp::destroyInstanceWithSessionAlive() {
    // Dropping the handle makes destroySession skip xrDestroySession while it still destroys the
    // swapchains and the space.
    session = XR_NULL_HANDLE;
    destroyInstance();
}

void XrApp::destroyInstance() {
    // Child handles go first, since destroying the instance would invalidate them and later calls
    // on them would be errors.
    destroySession();
    if (instance != XR_NULL_HANDLE) {
        xrDestroyInstance(instance);
    }
    instance = XR_NULL_HANDLE;
}

// To be called once the session is gone, as the session was created on this device. Clearing the
// pointers lets createSession make a new device and createScene a new texture on it.
void XrApp::destroyDevice() {
    destroyDevice12();
    if (sceneTexture != nullptr) {
        sceneTexture->Release();
    }
    if (context != nullptr) {
        context->Release();
    }
    if (device != nullptr) {
        device->Release();
    }
    sceneTexture = nullptr;
    context = nullptr;
    device = nullptr;
}

// The session and instance go before the device they use. Both calls do nothing harmful if the
// test has already made them, because the handles and pointers are null by then.
XrApp::~XrApp() {
    destroyInstance();
    destroyDevice();
}
