// xrWaitFrame on one thread and xrEndFrame on another, both as fast as they go, as OpenXR
// allows; with shortcuts firing, pictures arriving, failed submissions, and the session
// destroyed and created again between bursts; and two instances made and destroyed on two
// threads. Run under ThreadSanitizer (host-tsan), it must report nothing.
#include <atomic>
#include <chrono>
#include <thread>

#include "host/harness.h"
#include "support/regions.h"

class Threads : public LayerHarness {};

TEST_F(Threads, waitAndEndFrameOnTwoThreadsShareTheLayerSafely) {
    FrameSourceRegion main(frame_source::mainRegionName);
    TelemetryRegion telemetry;
    telemetry.standard();
    main.publish(320, 180);
    start();
    auto wait = reinterpret_cast<PFN_xrWaitFrame>(lookup("xrWaitFrame", instance));
    auto end = reinterpret_cast<PFN_xrEndFrame>(lookup("xrEndFrame", instance));
    runtime.recording = false;
    runtime.fail("xrEndFrame", XR_ERROR_RUNTIME_FAILURE, 40, 200);

    // Each burst lasts 400 ms, and longer on a slow machine until both threads have made a
    // few dozen calls in it, so that they overlap however few cores the sanitizer gets.
    const std::chrono::milliseconds burst(400), longest(20000);
    std::atomic<long> waits{0}, ends{0};
    for (int round = 0; round < 5; ++round) {
        std::atomic<bool> running{true};
        const XrFrameEndInfo& info = application.build(2, runtime.nextDisplayTime);
        std::thread waiter([&] {
            XrFrameWaitInfo waitInfo{XR_TYPE_FRAME_WAIT_INFO};
            while (running) {
                XrFrameState state{XR_TYPE_FRAME_STATE};
                wait(session, &waitInfo, &state);
                ++waits;
            }
        });
        std::thread ender([&] {
            // The driver's keys reach the layer on the thread that ends frames: recentre, switch
            // panels, edit mode on and off, in a cycle.
            const int shortcuts[] = {'C', 'X', 'D', 'D', 'P', 'P'};
            while (running) {
                const int key = shortcuts[(ends / 20) % 6];
                const bool down = ends % 20 < 3;
                machine().keys[vk::control] = down || ends % 20 < 5;
                machine().keys[vk::shift] = down || ends % 20 < 5;
                machine().keys[size_t(key)] = down;
                machine().tick += 11;
                end(session, &info);
                ++ends;
            }
        });
        const auto started = std::chrono::steady_clock::now();
        const long waitsBefore = waits, endsBefore = ends;
        for (auto spent = std::chrono::steady_clock::duration{};
             spent < burst ||
             (spent < longest && (waits - waitsBefore < 30 || ends - endsBefore < 30));
             spent = std::chrono::steady_clock::now() - started) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        running = false;
        waiter.join();
        ender.join();
        machine().keys = {};
        ASSERT_EQ(destroySession(), XR_SUCCESS);
        ASSERT_EQ(createSession(), XR_SUCCESS);
        runtime.recording = false;
    }
    std::printf("%ld xrWaitFrame and %ld xrEndFrame calls in 5 bursts\n", waits.load(),
                ends.load());
    EXPECT_GE(waits, 150);
    EXPECT_GE(ends, 150);
    runtime.recording = true;
}

// Two instances, each created and destroyed again and again on a thread of its own, with the
// lookups a loader makes in between, one the layer answers and one it passes on: what the layer
// keeps of instances is written under its lock.
TEST_F(Threads, twoInstancesCreatedAndDestroyedOnTwoThreadsShareTheLayerSafely) {
    attach();
    ASSERT_EQ(negotiate(), XR_SUCCESS);
    runtime.recording = false;
    std::atomic<int> created{0}, destroyed{0};
    const auto makeAndDestroy = [&] {
        const XrInstanceCreateInfo info = simulatorInstanceInfo();
        const XrApiLayerCreateInfo layerInfo = layerCreateInfo(&runtime.nextInfo);
        for (int i = 0; i < 300; ++i) {
            XrInstance own = XR_NULL_HANDLE;
            if (host.createApiLayerInstance(&info, &layerInfo, &own) != XR_SUCCESS) {
                continue;
            }
            ++created;
            PFN_xrVoidFunction properties = nullptr, destroy = nullptr;
            host.getInstanceProcAddr(own, "xrGetSystemProperties", &properties);
            host.getInstanceProcAddr(own, "xrDestroyInstance", &destroy);
            if (properties != nullptr && destroy != nullptr &&
                reinterpret_cast<PFN_xrDestroyInstance>(destroy)(own) == XR_SUCCESS) {
                ++destroyed;
            }
        }
    };
    std::thread first(makeAndDestroy), second(makeAndDestroy);
    first.join();
    second.join();
    EXPECT_EQ(created, 600);
    EXPECT_EQ(destroyed, 600);
    EXPECT_EQ(layerState.instance, XR_NULL_HANDLE) << "the last one destroyed is forgotten";
    EXPECT_EQ(runtime.aliveCount(ObjectKind::instance, true), 0);
    runtime.recording = true;
}
