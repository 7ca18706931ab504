// A plain OpenXR application of the simulator's kind, on the Khronos loader's exports alone: a
// D3D11 device (or a D3D12 device and queue) on the runtime's adapter, one session with its
// events handled as OpenXR asks, and frames with a projection layer of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/windows/win32.h"

#include <d3d11.h>
#include <d3d12.h>
#include <dxgi.h>

#include "layer/xr.h"
#include "platform/xr_graphics.h"
#include "support/d3d12_device.h"

// The graphics API the application renders with; the simulator's today is Direct3D 11.
enum class Graphics { d3d11, d3d12 };

struct XrApp {
    Graphics graphics = Graphics::d3d11;
    // What the application shows of its own: BGRA rows, sRGB-encoded as any Windows picture.
    uint32_t sceneWidth = 1024;
    uint32_t sceneHeight = 1024;
    std::vector<uint8_t> scene;
    uint32_t projectionLayers = 1; // the same projection again, to come near a layer limit
    // The scene is released once and shown from then on without a new image: the application
    // never waits on the compositor.
    bool stillImage = false;
    // Every so many frames (0: none) the first view's orientation has length 0.5, a frame a
    // runtime refuses with XR_ERROR_POSE_INVALID, as the conformance suite's invalid frames are.
    uint64_t invalidPoseEvery = 0;
    // 4: the simulator's foveated mode, through XR_VARJO_quad_views: a wide context view and a
    // narrow focus view for each eye, in that order (both context views, then both focus views).
    uint32_t viewCount = 2;

    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    // Direct3D 12: the scene waits in an upload buffer and reaches each image through a copy on
    // the application's queue, which the fence tells done before the list is recorded again.
    D3D12Device device12;
    D3D12Commands commands12;
    uint64_t fenceValue12 = 0;
    ID3D12Resource* sceneUpload12 = nullptr;
    XrInstance instance = XR_NULL_HANDLE;
    XrSystemId system = XR_NULL_SYSTEM_ID;
    XrSession session = XR_NULL_HANDLE;
    XrSpace local = XR_NULL_HANDLE;
    // Both eyes in one swapchain twice as wide as the scene (with four views, four times), told
    // apart by their rects, as the simulator renders them; and, where the runtime offers
    // XR_KHR_composition_layer_depth, a depth swapchain of the same size whose halves each view's
    // depth info names.
    XrSwapchain swapchain = XR_NULL_HANDLE;
    uint32_t swapchainWidth = 0;
    int64_t swapchainFormat = 0;
    bool depthEnabled = false;
    XrSwapchain depthSwapchain = XR_NULL_HANDLE;
    int64_t depthFormat = 0;
    // What the last frame's projection layer handed the runtime.
    XrCompositionLayerProjectionView views[4] = {{XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW},
                                                 {XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW},
                                                 {XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW},
                                                 {XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW}};
    XrCompositionLayerDepthInfoKHR depthInfos[4] = {{XR_TYPE_COMPOSITION_LAYER_DEPTH_INFO_KHR},
                                                    {XR_TYPE_COMPOSITION_LAYER_DEPTH_INFO_KHR},
                                                    {XR_TYPE_COMPOSITION_LAYER_DEPTH_INFO_KHR},
                                                    {XR_TYPE_COMPOSITION_LAYER_DEPTH_INFO_KHR}};
    std::vector<ID3D11Texture2D*> images;
    std::vector<ID3D12Resource*> images12;
    std::vector<bool> imageDrawn; // the scene is in the image already
    bool imageReleased = false;   // an image was released since the swapchain was made
    ID3D11Texture2D* sceneTexture = nullptr;
    int64_t sceneFormat = 0;
    XrSessionState state = XR_SESSION_STATE_UNKNOWN;
    bool running = false;
    bool exiting = false; // EXITING seen
    bool lost = false;    // LOSS_PENDING seen
    uint64_t frames = 0;
    uint64_t framesRefused = 0; // xrEndFrame failed, the frame lost
    XrResult lastEndFrame = XR_SUCCESS;
    double lastEndFrameSeconds = 0; // how long the last xrEndFrame took, the layer's work in it
    XrTime lastDisplayTime = 0;     // the display time the last frame was submitted for
    std::string failure;            // why the last step that returned false failed

    bool createInstance(const char* name = "iRacing");
    bool createSession();
    // One frame: the events, then wait, begin, the projection and end, while the session runs.
    XrResult frame();
    // Frames with xrWaitFrame on a thread of its own and xrBeginFrame and xrEndFrame on this one,
    // as flight simulators run them; the events are polled at the end. The session must run.
    // The last frame's result; a failed wait or begin ends the loop there.
    XrResult framesOnTwoThreads(int count);
    // Frames until the session is FOCUSED, or false after `limit` frames.
    bool runUntilFocused(int limit = 200);
    // xrRequestExitSession, frames until STOPPING, xrEndSession; true once EXITING was seen.
    bool endSession();
    void destroySession(); // its swapchain and space first, then the session
    void destroyInstance();
    // Its swapchain and space, then the instance, which takes the live session with it as
    // OpenXR allows.
    void destroyInstanceWithSessionAlive();
    void destroyDevice();

    ~XrApp();

private:
    XrResult waitForFrame(XrFrameState& frameState);
    XrResult beginFrame();
    XrResult submitFrame(const XrFrameState& frameState); // the projection, then xrEndFrame
    bool createDevice();
    bool createDevice12();
    bool listImages();
    // The scene as the swapchain's format holds it: BGRA rows, or RGBA ones.
    std::vector<uint8_t> sceneBytes() const;
    bool createScene();
    bool createScene12();
    bool drawScene(uint32_t index); // both eyes' halves of the image
    bool drawScene12(uint32_t index);
    void finishCopies12();
    void destroyDevice12();
    bool createDepthSwapchain(const std::vector<int64_t>& formats);
    // The depth image of the frame: acquired, waited for and released with the colour one.
    bool cycleDepthImage();
    void pollEvents();
    XrViewConfigurationType viewConfiguration() const;
    bool fail(const std::string& why, XrResult result = XR_SUCCESS);
};

// The adapter of that LUID, or null where DXGI lists none such.
IDXGIAdapter1* adapterOf(const LUID& luid);

// The device's immediate context's reference count, without changing it.
ULONG contextReferences(ID3D11Device* device);
// A Direct3D 12 device's reference count, without changing it: each of its objects holds one.
ULONG deviceReferences(ID3D12Device* device);
// Waits, up to `ms`, until the device has done all the work given to its immediate context: Wine
// gives back what a released texture held only once its command thread gets there.
bool finishDeviceWork(ID3D11Device* device, DWORD ms);
