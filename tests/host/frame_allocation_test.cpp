// Frames in steady state allocate one thing only: the layer list handed to the runtime. This
// suite counts every operator new made inside the frame hooks.
#include <atomic>
#include <cstdlib>
#include <new>

#include "host/harness.h"
#include "support/regions.h"

namespace {

thread_local bool counting = false;
std::atomic<long> allocations{0};

void* allocate(size_t size) {
    if (counting) {
        allocations++;
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

} // namespace

void* operator new(size_t size) {
    return allocate(size);
}
void* operator new[](size_t size) {
    return allocate(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, size_t) noexcept {
    std::free(memory);
}

class FrameAllocations : public LayerHarness {};

TEST_F(FrameAllocations, aSteadyFrameWithTwoLivePanelsAllocatesOnlyTheLayerList) {
    FrameSourceRegion main(frame_source::mainRegionName);
    FrameSourceRegion inputs(frame_source::inputsRegionName);
    main.publish(1024, 600);
    inputs.publish(640, 480);
    start();
    frames(20); // swapchains follow the pictures, INJECT lines are written
    ASSERT_EQ(lastFrame().quads().size(), 2u);
    runtime.recording = false;
    endFrameOnly(); // builds the application's frame once
    auto wait = reinterpret_cast<PFN_xrWaitFrame>(lookup("xrWaitFrame", instance));
    auto end = reinterpret_cast<PFN_xrEndFrame>(lookup("xrEndFrame", instance));
    XrFrameWaitInfo waitInfo{XR_TYPE_FRAME_WAIT_INFO};
    XrFrameState state{XR_TYPE_FRAME_STATE};
    const int framesCounted = 200;
    const uint64_t copiesBefore = machine().deviceCopies;
    allocations = 0;
    for (int i = 0; i < framesCounted; ++i) {
        main.set(0x0C, uint32_t(i)); // a new picture every frame
        counting = true;
        wait(session, &waitInfo, &state);
        const XrResult result = end(session, &application.info);
        counting = false;
        ASSERT_EQ(result, XR_SUCCESS);
    }
    // Each panel's new picture into its picture on the device, and that into the swapchain.
    EXPECT_EQ(machine().deviceCopies - copiesBefore, 2u * 2u * framesCounted)
        << "both panels shown";
    EXPECT_EQ(allocations.load(), framesCounted);
    runtime.recording = true;
}

TEST_F(FrameAllocations, aPassThroughFrameAllocatesNothing) {
    attach();
    negotiate();
    createInstance();
    createSession(Binding::none);
    runtime.recording = false;
    endFrameOnly();
    auto end = reinterpret_cast<PFN_xrEndFrame>(lookup("xrEndFrame", instance));
    allocations = 0;
    counting = true;
    for (int i = 0; i < 100; ++i) {
        end(session, &application.info);
    }
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    runtime.recording = true;
}
