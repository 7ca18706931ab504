// What a call on a Direct3D device answered, and the answers of DXGI that tell a device lost,
// as Direct3D 11 and 12 give them (HRESULTs).
#pragma once

#include <cstdint>

namespace platform {

// An HRESULT: negative when the call failed.
struct DeviceResult {
    int32_t code = 0;
    explicit operator bool() const { return code >= 0; }
};

namespace dxgi {
constexpr int32_t invalidCall = int32_t(0x887A0001);
constexpr int32_t deviceRemoved = int32_t(0x887A0005);
constexpr int32_t deviceHung = int32_t(0x887A0006);
constexpr int32_t deviceReset = int32_t(0x887A0007);
constexpr int32_t driverInternalError = int32_t(0x887A0020);
} // namespace dxgi

} // namespace platform
