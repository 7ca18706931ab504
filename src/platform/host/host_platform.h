// The host build's stand-in for Windows and Direct3D 11: a world that tests set up and read.
// Regions, handles and views behave as Win32 mappings do; textures record what was uploaded.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform::host {

using Bytes = std::vector<uint8_t>;

struct TextureRecord {
    uint32_t width = 0;
    uint32_t height = 0;
    Bytes bytes; // what the texture holds, rows `pitch` bytes apart
    uint32_t pitch = 0;
    uint32_t lastRowPitch = 0; // of the last upload
    int uploads = 0;           // UpdateSubresource calls into it
    int writes = 0;            // uploads, maps and device copies into it
    int lastWriteNumber = 0;   // which write of the machine's changed it last, from 1
    // A texture the layer made for itself, and how; an upload texture is mapped at most once
    // at a time.
    bool layers = false;
    TextureUse use = TextureUse::picture;
    int64_t format = 0;
    bool mapped = false;
};

struct MappingRecord {
    std::shared_ptr<Bytes> region;
    MapAccess access = MapAccess::read;
};

struct ViewRecord {
    std::shared_ptr<Bytes> region;
    int count = 0;
};

struct HostPlatform {
    // Input: true while a virtual key (or mouse button) is down.
    std::array<bool, 256> keys{};
    ScreenPoint cursor;
    bool cursorAvailable = true;

    uint64_t tick = 0;
    LocalTime time;

    std::string documents; // a real folder on this machine; Windows paths below it are mapped
    bool documentsAvailable = true;
    // Host paths of folders in which no new file can be made, and of files that cannot be
    // written: a read-only folder or file, whatever rights the test runs with.
    std::set<std::string> readOnly;
    std::string executable;

    // A disk that fails a file written whole: after this many more bytes it takes no more (-1:
    // it never fills up), its flush and close fail, or putting it in place fails.
    int64_t writableBytes = -1;
    bool failFinish = false;
    bool failReplace = false;
    std::map<Handle, std::FILE*> filesBeingWritten;

    // Named regions by their wide name. The layer's open handles share the bytes, so a region
    // whose writer has gone stays readable to the layer, as on Windows.
    std::map<std::wstring, std::shared_ptr<Bytes>> regions;
    std::map<Handle, MappingRecord> mappings;
    std::map<const void*, ViewRecord> views;
    uintptr_t nextHandle = 0x7000;

    // Direct3D 11
    std::map<ID3D11Texture2D*, TextureRecord> textures;
    ID3D11Texture2D* lastUploaded = nullptr;
    int totalUploads = 0;
    int totalWrites = 0;
    // The layer's own textures: refused on request. A map hands out memory filled with a
    // pattern no pixel with alpha 255 has, so that the pixels the layer wrote are counted at
    // unmap: the bytes a frame moves on the CPU, into memory the device reads. Counting costs a
    // pass of the double's own, so a benchmark switches it off.
    bool refuseTextures = false;
    bool refuseMaps = false;
    bool countMappedWrites = true;
    // A device copies on its own time, not the calling thread's: the benchmark's double records
    // its copies and leaves the bytes where they are, since nobody reads its textures.
    bool deviceCopiesMoveBytes = true;
    uint64_t mappedBytesWritten = 0;
    uint64_t uploadedBytes = 0; // through UpdateSubresource
    uint64_t deviceCopies = 0;
    int contextReferences = 0; // taken by immediateContext and not yet released
    int contextsTaken = 0;

    // Calls that Windows would reject or that leak: closing an unknown handle, unmapping an
    // unknown view, an upload into a texture nobody created, releasing a context twice.
    std::vector<std::string> misuse;

    std::map<std::wstring, int> fileMappingOpens; // OpenFileMappingW calls, by name
};

// The one simulated machine. Tests reset it with `world() = HostPlatform{}`.
HostPlatform& world();

// Creates (or replaces) a region of exactly `size` bytes; the writer keeps its own hold.
std::shared_ptr<Bytes> createRegion(const std::wstring& name, size_t size);
// The writer closes its handle: the name goes, views the layer holds stay valid.
void removeRegion(const std::wstring& name);

// The host path of a Windows path below the simulated Documents folder.
std::string hostPath(const std::string& windowsPath);

// A texture of the application's or the runtime's.
ID3D11Texture2D* createTexture(uint32_t width, uint32_t height);
void destroyTexture(ID3D11Texture2D* texture);
// A stand-in device: any non-null pointer works as one.
ID3D11Device* device();
// The textures the layer made for itself and has not released.
int layerTextures();
// A texture's rows, tightly packed.
Bytes textureRows(const TextureRecord& record);

} // namespace platform::host
