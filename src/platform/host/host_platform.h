// The host build's stand-in for Windows and Direct3D 11 and 12: a world that tests set up and
// read. Regions, handles and views behave as Win32 mappings do; textures record what was written
// into them, and a Direct3D 12 queue does its work in order.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_d3d11.h"
#include "platform/platform_d3d12.h"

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
    d3d11::TextureUse use = d3d11::TextureUse::picture;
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

// Direct3D 12: resources, command lists and a queue whose work the device does in order,
// holding the layer to the states and the lifetimes Direct3D 12 asks for. Anything it would
// refuse goes into `misuse`.
struct Resource12Record {
    bool texture = true;
    d3d12::Heap heap = d3d12::Heap::upload; // of a buffer
    uint32_t width = 0, height = 0;         // of a texture
    int64_t format = 0;
    Bytes bytes; // a texture's rows tightly packed; a buffer's bytes
    d3d12::ResourceState state = d3d12::ResourceState::common;
    bool layers = false; // made by the layer, not by the runtime or the test
    bool mapped = false;
    int writes = 0;
    int lastWriteNumber = 0; // as TextureRecord's
};

struct Command12 {
    enum class Kind { transition, bufferToTexture, textureToBuffer, copyTexture } kind;
    ID3D12Resource* target = nullptr;
    ID3D12Resource* source = nullptr;
    d3d12::ResourceState from{}, to{};
    d3d12::Footprint footprint;
    uint32_t copyWidth = 0, copyHeight = 0;
};

struct List12Record {
    bool open = false;
    ID3D12CommandAllocator* allocator = nullptr;
    std::vector<Command12> commands;
};

// Executed lists and signals, in the queue's order, not yet done by the device.
struct Queued12 {
    std::vector<Command12> commands;
    ID3D12CommandAllocator* allocator = nullptr;
    ID3D12Fence* fence = nullptr; // a signal, of `value`
    uint64_t value = 0;
    uint64_t doneAt = 0; // the machine's tick from which the device may have done it
};

struct D3D12World {
    std::map<ID3D12Resource*, Resource12Record> resources;
    std::map<ID3D12GraphicsCommandList*, List12Record> lists;
    std::map<ID3D12CommandAllocator*, bool> allocators;
    std::map<ID3D12Fence*, uint64_t> fences; // the value each has reached
    std::deque<Queued12> queue;
    // A device behind: it leaves the work of this many of the last signals undone until a wait
    // asks for it. A hung one never does it.
    uint32_t signalsBehind = 0;
    bool hung = false;
    // A device that runs this many milliseconds behind the machine's clock: what is queued is done
    // that long after, as the clock moves on, which a wait lets it do for as long as it waits.
    uint32_t behindMs = 0;
    int fenceWaits = 0;
    int fenceWaitsTimedOut = 0;
    int executions = 0;
    // Creations of the layer's D3D12 objects that still succeed before all are refused (-1:
    // none refused), and closes of a list that fail.
    int creationsLeft = -1;
    bool refuseClose = false;
};

struct HostPlatform {
    // Input: true while a virtual key (or mouse button) is down.
    std::array<bool, 256> keys{};
    ScreenPoint cursor;
    bool cursorAvailable = true;

    uint64_t tick = 0;
    LocalTime time;
    // The performance counter runs at 10 MHz on the host's own clock, unless a test steps it:
    // then each read moves it on by `counterStep`, and the time-stamp counter is that counter too.
    uint64_t counter = 0;
    uint64_t counterStep = 0;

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
    // Called at each map of a texture, before it is handed out: a test acts there as another
    // process would while the layer writes.
    std::function<void()> onMap;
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

    // The device lost (removed, hung, reset), on either API: from then on its calls fail with
    // DXGI_ERROR_DEVICE_REMOVED or do nothing, what was queued is dropped, and its fences read
    // UINT64_MAX, as Direct3D 12 says (a translation layer's may stay where they were);
    // GetDeviceRemovedReason names `lostReason`, unless the loss is not reported (yet).
    int32_t lostReason = 0;
    bool lossReported = true;
    bool lostFencesStay = false;
    // Before each call of the layer's on the device (named as "d3d12.signal"), so that a test may
    // lose the device there, as a driver may at any call.
    std::function<void(const char* call)> onDeviceCall;
    // The calls of work (neither a release nor a question) made on the device since it was lost,
    // and how many of them there were when one first answered with the loss (SIZE_MAX while
    // none has): a layer told calls it no more.
    std::vector<std::string> workAfterLoss;
    size_t workWhenAnswered = SIZE_MAX;

    std::map<std::wstring, int> fileMappingOpens; // OpenFileMappingW calls, by name

    D3D12World d3d12;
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

// Direct3D 12: the application's device and queue, and the runtime's images, which come and go
// in RENDER_TARGET.
ID3D12Device* device12();
ID3D12CommandQueue* queue12();
ID3D12Resource* createImage12(uint32_t width, uint32_t height, int64_t format);
void destroyImage12(ID3D12Resource* image);
// The device is lost with `reason`; `reported` false: GetDeviceRemovedReason still says S_OK.
void loseDevice(int32_t reason, bool reported = true, bool fencesStay = false);
// The application's new device after a loss: it works again.
void newDevice();
// The layer's call of work `call` on the device: false, and counted, when the device is lost;
// `answers`: the call's result tells the layer so.
bool deviceTakes(const char* call, bool answers = false);
void lossAnswered();

// The layer's own D3D12 objects not yet released: resources, allocators, lists and fences.
int layerObjects12();
// Commands recorded on a list not yet executed that touch a resource the layer did not make.
int unexecutedImageCommands();
// The device does all the work queued.
void finishDeviceWork();
// Everything of Direct3D 12 is gone, as after a lost device: what was left is freed unasked.
void clearD3D12();

} // namespace platform::host
