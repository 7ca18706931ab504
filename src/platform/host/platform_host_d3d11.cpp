// The host double's Direct3D 11: textures that record what was written into them and how, and
// an immediate context whose references are counted.
#include <algorithm>
#include <cstring>

#include "platform/host/host_platform.h"

namespace platform {
namespace host {

// The allocation serves as a unique address; what is known of the texture is in its record, found
// by that address. Rows start out tightly packed.
ID3D11Texture2D* createTexture(uint32_t width, uint32_t height) {
    auto* texture = reinterpret_cast<ID3D11Texture2D*>(new uint64_t(0));
    TextureRecord& record = world().textures[texture];
    record.width = width;
    record.height = height;
    record.pitch = width * 4;
    record.bytes.assign(size_t(width) * height * 4, 0);
    return texture;
}

int layerTextures() {
    return int(std::count_if(world().textures.begin(), world().textures.end(),
                             [](const auto& entry) { return entry.second.layers; }));
}

// Drops the padding between rows. At width 2 and pitch 72, row 1 is read from byte 72 and put at
// byte 8.
Bytes textureRows(const TextureRecord& record) {
    Bytes rows(size_t(record.width) * record.height * 4);
    for (uint32_t y = 0; y < record.height; ++y) {
        std::memcpy(rows.data() + size_t(y) * record.width * 4,
                    record.bytes.data() + size_t(y) * record.pitch, size_t(record.width) * 4);
    }
    return rows;
}

void destroyTexture(ID3D11Texture2D* texture) {
    // The record goes first, and a pointer without one is not deleted, so destroying a texture
    // twice is logged instead of freeing it twice.
    if (world().textures.erase(texture) == 0) {
        world().misuse.push_back("destroyTexture of an unknown texture");
        return;
    }
    delete reinterpret_cast<uint64_t*>(texture);
}

ID3D11Device* device() {
    static uint64_t stub;
    return reinterpret_cast<ID3D11Device*>(&stub);
}

} // namespace host

namespace d3d11 {

using host::world;

ID3D11DeviceContext* immediateContext(ID3D11Device* device) {
    if (device == nullptr) {
        return nullptr;
    }
    // contextReferences falls again with releaseContext, while contextsTaken counts the calls that
    // succeeded. The caller gets the same context pointer each time and owes one release per call.
    world().contextReferences++;
    world().contextsTaken++;
    static uint64_t context;
    return reinterpret_cast<ID3D11DeviceContext*>(&context);
}

int32_t deviceRemovedReason(ID3D11Device* device) {
    if (device != host::device()) {
        world().misuse.push_back("GetDeviceRemovedReason of an unknown device");
    }
    // A loss that is not reported reads as 0 here, although deviceTakes already refuses the work.
    return world().lossReported ? world().lostReason : 0;
}

namespace {

host::TextureRecord* knownTexture(ID3D11Texture2D* texture, const char* call) {
    auto found = world().textures.find(texture);
    if (found == world().textures.end()) {
        world().misuse.push_back(std::string(call) + " of an unknown texture");
        return nullptr;
    }
    return &found->second;
}

void written(host::TextureRecord& record) {
    record.writes++;
    // The counter is shared with the Direct3D 12 side, so of two textures the one with the higher
    // number was written later, whichever interface wrote it.
    record.lastWriteNumber = ++world().totalWrites;
}

// A pixel of the pattern a map hands out: alpha 0xDE, which the layer never leaves.
constexpr uint32_t unwritten = 0xDEADBEEF;

} // namespace

void uploadTexture(ID3D11DeviceContext* context, ID3D11Texture2D* texture, const void* data,
                   uint32_t rowPitch) {
    host::TextureRecord* record = knownTexture(texture, "upload");
    // The arguments are checked before deviceTakes, so a call with a null context or unknown
    // texture is not logged as work on a lost device.
    if (context == nullptr || record == nullptr || !host::deviceTakes("d3d11.uploadTexture")) {
        return;
    }
    const auto* source = static_cast<const uint8_t*>(data);
    const size_t rowBytes = size_t(record->width) * 4;
    // Source rows are rowPitch apart and target rows record->pitch apart. The smaller of row
    // length and rowPitch is copied: at width 4 with a rowPitch of 12, 12 of the 16 bytes change.
    for (uint32_t row = 0; row < record->height; ++row) {
        std::memcpy(record->bytes.data() + size_t(row) * record->pitch,
                    source + size_t(row) * rowPitch, std::min<size_t>(rowBytes, rowPitch));
    }
    record->lastRowPitch = rowPitch;
    record->uploads++;
    written(*record);
    world().lastUploaded = texture;
    world().totalUploads++;
    world().uploadedBytes += rowBytes * record->height;
}

ID3D11Texture2D* createTexture(ID3D11Device* device, uint32_t width, uint32_t height,
                               int64_t format, TextureUse use) {
    // The loss counts as answered here, because the null result tells the caller that something
    // failed.
    if (device == nullptr || !host::deviceTakes("d3d11.createTexture", true) ||
        world().refuseTextures || width == 0 || height == 0) {
        return nullptr;
    }
    ID3D11Texture2D* texture = host::createTexture(width, height);
    host::TextureRecord& record = world().textures[texture];
    record.layers = true;
    record.use = use;
    record.format = format;
    if (use == TextureUse::upload) {
        // Drivers lay a mapped texture's rows out as they like: here a little apart.
        record.pitch = width * 4 + 64;
        // The bytes are laid out anew for the wider pitch, or later rows would run past the end. A
        // width of 100 gives a pitch of 464, so three rows take 1392 bytes.
        record.bytes.assign(size_t(record.pitch) * height, 0);
    }
    return texture;
}

void releaseTexture(ID3D11Texture2D* texture) {
    const host::TextureRecord* record = knownTexture(texture, "release");
    if (record == nullptr) {
        return;
    }
    // A texture made through host::createTexture alone belongs to whoever made it and stays alive.
    // A mapped one, below, is logged but still freed.
    if (!record->layers) {
        world().misuse.push_back("release of a texture the layer did not make");
        return;
    }
    if (record->mapped) {
        world().misuse.push_back("release of a mapped texture");
    }
    host::destroyTexture(texture);
}

DeviceResult mapTexture(ID3D11DeviceContext* context, ID3D11Texture2D* texture,
                        MappedTexture& out) {
    constexpr int32_t invalidArgument = int32_t(0x80070057); // E_INVALIDARG
    host::TextureRecord* record = knownTexture(texture, "map");
    if (context == nullptr || record == nullptr) {
        return {invalidArgument};
    }
    // Checked before the device is asked, so a wrong map is noticed even after a loss. On each
    // failure out keeps what it held.
    if (!record->layers || record->use != TextureUse::upload || record->mapped) {
        world().misuse.push_back("map of a texture that is not an unmapped upload texture");
        return {invalidArgument};
    }
    if (!host::deviceTakes("d3d11.mapTexture", true)) {
        return {dxgi::deviceRemoved};
    }
    if (world().refuseMaps) {
        return {int32_t(0x8007000E)}; // E_OUTOFMEMORY
    }
    if (world().onMap) {
        // The hook runs before the texture is marked as mapped, and the record is used again
        // afterwards, so the hook must not destroy this texture.
        world().onMap();
    }
    if (world().countMappedWrites) {
        // Fills the padding too, though unmapTexture looks at the pixels alone.
        for (size_t at = 0; at + 4 <= record->bytes.size(); at += 4) {
            std::memcpy(record->bytes.data() + at, &unwritten, 4);
        }
    }
    record->mapped = true;
    // The caller must step rows by this pitch and not by width * 4, as an upload texture has 64
    // more bytes per row.
    out = {record->bytes.data(), record->pitch};
    return {};
}

void unmapTexture(ID3D11DeviceContext* context, ID3D11Texture2D* texture) {
    host::TextureRecord* record = knownTexture(texture, "unmap");
    if (context == nullptr || record == nullptr) {
        return;
    }
    if (!record->mapped) {
        world().misuse.push_back("unmap of a texture that is not mapped");
        return;
    }
    // Cleared before the device is asked, so a texture mapped when the device was lost can still
    // be released without misuse.
    record->mapped = false;
    if (!host::deviceTakes("d3d11.unmapTexture")) {
        return; // what was written never reaches the texture
    }
    written(*record);
    if (world().countMappedWrites) {
        for (uint32_t y = 0; y < record->height; ++y) {
            for (uint32_t x = 0; x < record->width; ++x) {
                uint32_t pixel = 0;
                std::memcpy(&pixel, record->bytes.data() + size_t(y) * record->pitch + x * 4, 4);
                // A pixel that no longer holds the pattern counts as 4 bytes, so 10 changed pixels
                // add 40. One written with exactly the pattern's value would pass for unwritten.
                world().mappedBytesWritten += pixel != unwritten ? 4 : 0;
            }
        }
    }
}

namespace {

void copyRegion(ID3D11DeviceContext* context, ID3D11Texture2D* to, ID3D11Texture2D* from,
                uint32_t width, uint32_t height) {
    host::TextureRecord* target = knownTexture(to, "copy into");
    host::TextureRecord* source = knownTexture(from, "copy from");
    if (context == nullptr || target == nullptr || source == nullptr) {
        return;
    }
    // Both textures must hold the whole region from their top left corner, and neither may be
    // mapped. An upload texture may be the source but not the target.
    if (width > target->width || height > target->height || width > source->width ||
        height > source->height || source->mapped || target->mapped ||
        target->use == TextureUse::upload) {
        world().misuse.push_back("a device copy the device refuses");
        return;
    }
    // With deviceCopiesMoveBytes off the pixels stay as they were, but the copy is still numbered
    // and counted below.
    for (uint32_t row = 0; row < height && world().deviceCopiesMoveBytes; ++row) {
        std::memcpy(target->bytes.data() + size_t(row) * target->pitch,
                    source->bytes.data() + size_t(row) * source->pitch, size_t(width) * 4);
    }
    written(*target);
    world().deviceCopies++;
}

} // namespace

void copyTextureRegion(ID3D11DeviceContext* context, ID3D11Texture2D* to, ID3D11Texture2D* from,
                       uint32_t width, uint32_t height) {
    if (host::deviceTakes("d3d11.copyTextureRegion")) {
        copyRegion(context, to, from, width, height);
    }
}

void copyTexture(ID3D11DeviceContext* context, ID3D11Texture2D* to, ID3D11Texture2D* from) {
    const host::TextureRecord* target = knownTexture(to, "copy into");
    const host::TextureRecord* source = knownTexture(from, "copy from");
    // Unknown textures end the call here, so copyRegion does not report them a second time. The
    // device is asked here as copyRegion does not ask it.
    if (target == nullptr || source == nullptr || !host::deviceTakes("d3d11.copyTexture")) {
        return;
    }
    if (target->width != source->width || target->height != source->height) {
        world().misuse.push_back("CopyResource between textures of two sizes");
        return;
    }
    copyRegion(context, to, from, source->width, source->height);
}

void releaseContext(ID3D11DeviceContext* context) {
    // Stops at zero, so a surplus release is logged and does not bring the count below the
    // references really held.
    if (context == nullptr || world().contextReferences == 0) {
        world().misuse.push_back("release of a context that holds no reference");
        return;
    }
    world().contextReferences--;
}

} // namespace d3d11
} // namespace platform
