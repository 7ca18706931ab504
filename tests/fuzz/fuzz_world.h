// What every fuzz target shares: the simulated machine with its Documents folder on a RAM
// disk, a fresh layer state, and an invariant check that stops the fuzzer where it fails.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "layer/layer_state.h"
#include "platform/host/host_platform.h"

// A broken invariant is a finding: abort, so libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", #condition, __FILE__,           \
                         __LINE__);                                                                \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

class FuzzWorld {
public:
    FuzzWorld() {
        const std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
        documents = base + "/tidewright-fuzz-" + std::to_string(getpid());
        std::filesystem::create_directories(documents);
        reset();
    }
    ~FuzzWorld() {
        std::error_code ignored;
        std::filesystem::remove_all(documents, ignored);
    }
    // A fresh machine and layer, as a new process would have; the files stay unless asked.
    void reset() {
        platform::host::world() = platform::host::HostPlatform{};
        platform::host::world().documents = documents;
        platform::host::world().executable = "C:\\iRacing\\iRacingSim64DX11.exe";
        platform::host::world().tick = 5'000'000;
        layerState = LayerState{};
        endFrameFailureCount = 0;
        trimLog();
    }
    // The log would grow by a few lines with every input.
    void trimLog() {
        std::error_code ignored;
        std::filesystem::remove(dataFolder() + "/tidewright_vr.log", ignored);
    }
    std::string dataFolder() const { return documents + "/iRacing/TidewrightVR"; }

    std::string documents;
};
