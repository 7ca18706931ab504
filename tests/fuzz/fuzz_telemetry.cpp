// Telemetry: the input is the start of a region of exactly 0x123000 bytes, the rest zeros.
// Connecting and reading never touch a byte outside it; AddressSanitizer is the judge. The
// input is also read as session information text, and every car path it yields must come out
// as a safe folder name.
#include <algorithm>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_world.h"
#include "sim/session_info.h"
#include "sim/telemetry.h"

namespace {

void checkFolder(const std::string& carPath) {
    const std::string folder = carFolderName(carPath);
    FUZZ_CHECK(folder.size() <= carFolderMaxLength);
    FUZZ_CHECK(folder.empty() == carPath.empty());
    for (char c : folder) {
        FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == ' ' || c == '-' || c == '_');
    }
    FUZZ_CHECK(folder.empty() || (folder.front() != ' ' && folder.back() != ' '));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzWorld world;
    // Exactly the mapped size, so any read past it lands in the allocator's red zone. It is
    // made once: only the bytes the last input wrote are cleared again.
    static auto region = std::make_shared<platform::host::Bytes>(telemetry_layout::mappedSize);
    static size_t dirty = 0;
    world.reset();
    platform::host::world().regions[telemetry_layout::regionName] = region;
    std::memset(region->data(), 0, dirty);
    dirty = std::min(size, region->size());
    std::memcpy(region->data(), data, dirty);
    dirty = std::max(dirty, telemetry_layout::firstBufferEntry + 1);

    checkFolder(playerCarPath(std::string_view(reinterpret_cast<const char*>(data), size)));
    if (connectTelemetry()) {
        FUZZ_CHECK(layerState.telemetry.connected);
        for (int read = 0; read < 3; ++read) {
            XrVector3f head{};
            readHeadPosition(head);
            readCarPlace();
            int32_t counter = 0;
            std::string carPath;
            if (readSessionInfoUpdate(counter) && readPlayerCarPath(counter, carPath)) {
                checkFolder(carPath);
            }
            // The simulator rewrites the buffers while the layer reads.
            (*region)[telemetry_layout::firstBufferEntry] ^= uint8_t(read + 1);
        }
    } else {
        FUZZ_CHECK(!layerState.telemetry.connected);
        XrVector3f head{};
        FUZZ_CHECK(!readHeadPosition(head));
    }
    disconnectTelemetry();
    FUZZ_CHECK(platform::host::world().mappings.empty() && platform::host::world().views.empty());
    return 0;
}
