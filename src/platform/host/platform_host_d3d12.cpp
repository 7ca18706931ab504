// The host double's Direct3D 12: what the layer records runs when the device gets to it, in the
// queue's order, and every barrier, copy, reset and release is checked against the states and
// lifetimes Direct3D 12 asks for.
#include <algorithm>
#include <cstring>

#include "platform/host/host_platform.h"

namespace platform {

using host::world;
using State = d3d12::ResourceState;

namespace {

host::D3D12World& d3d() {
    return world().d3d12;
}

void misuse(const std::string& what) {
    world().misuse.push_back(what);
}

// Handles are addresses of small allocations, so live ones differ from each other. freeHandle must
// cast back to uint64_t so that the delete matches this new.
template <class Handle>
Handle newHandle() {
    return reinterpret_cast<Handle>(new uint64_t(0));
}

template <class Handle>
void freeHandle(Handle handle) {
    delete reinterpret_cast<uint64_t*>(handle);
}

bool mayCreate(ID3D12Device* device, const char* call) {
    if (device != host::device12()) {
        misuse("a D3D12 creation on an unknown device");
        return false;
    }
    if (!host::deviceTakes(call, true)) {
        return false;
    }
    // A negative number sets no limit, 0 refuses, and a positive one counts down: with 2 left, two
    // creations pass and the third fails.
    int& left = d3d().creationsLeft;
    if (left == 0) {
        return false;
    }
    left = left > 0 ? left - 1 : left;
    return true;
}

// A pixel of the pattern upload memory holds until the CPU writes it: alpha 0xDE, which the
// layer never leaves.
constexpr uint32_t unwritten = 0xDEADBEEF;

void fillUnwritten(uint8_t* at, size_t bytes) {
    // Whole pixels only: for 10 bytes it writes at 0 and 4 and leaves the last two.
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        std::memcpy(at + i, &unwritten, 4);
    }
}

// The record returned lives in the table, so it must not be used after the resource is erased.
// Null means the misuse is already logged and the caller can just return.
host::Resource12Record* known(ID3D12Resource* resource, const char* call) {
    auto found = d3d().resources.find(resource);
    if (found == d3d().resources.end()) {
        misuse(std::string(call) + " of an unknown D3D12 resource");
        return nullptr;
    }
    return &found->second;
}

// Recording and closing both come through here, so a second close or a command after the close is
// logged and gives null.
host::List12Record* openList(ID3D12GraphicsCommandList* list, const char* call) {
    auto found = d3d().lists.find(list);
    if (found == d3d().lists.end()) {
        misuse(std::string(call) + " on an unknown command list");
        return nullptr;
    }
    if (!found->second.open) {
        misuse(std::string(call) + " on a closed command list");
        return nullptr;
    }
    return &found->second;
}

// Compares plain addresses, so one search serves allocators, fences and resources. It sees work
// that was executed and not yet done; commands still waiting on a list do not count.
bool queued(const void* object) {
    for (const host::Queued12& item : d3d().queue) {
        if (item.allocator == object || item.fence == object) {
            return true;
        }
        for (const host::Command12& command : item.commands) {
            if (command.target == object || command.source == object) {
                return true;
            }
        }
    }
    return false;
}

// The number comes from the same counter as for Direct3D 11 textures, which puts writes of both
// kinds in one order.
void written(host::Resource12Record& record) {
    record.writes++;
    record.lastWriteNumber = ++world().totalWrites;
}

bool inState(const host::Resource12Record& record, State state, const char* what) {
    // The state must match exactly; one state that would include another is not accepted in its
    // place. The message gives both as numbers.
    if (record.state != state) {
        misuse(std::string(what) + " in state " + std::to_string(uint32_t(record.state)) +
               ", not " + std::to_string(uint32_t(state)));
        return false;
    }
    return true;
}

bool footprintFits(const d3d12::Footprint& footprint, const host::Resource12Record& buffer,
                   const host::Resource12Record& texture, uint32_t width, uint32_t height) {
    // The last row needs its pixels but not its padding. With offset 0, a pitch of 512, a width of
    // 100 and 3 rows, the buffer needs 512 * 2 + 400 = 1424 bytes, not 1536. The height is tested
    // for zero before 1 is taken from it, so the subtraction cannot wrap.
    const bool fits = footprint.rowPitch % d3d12::rowPitchAlignment == 0 &&
                      footprint.offset % d3d12::placementAlignment == 0 &&
                      uint64_t(footprint.width) * 4 <= footprint.rowPitch &&
                      footprint.format == texture.format && width <= footprint.width &&
                      height <= footprint.height && width <= texture.width &&
                      height <= texture.height && footprint.height > 0 &&
                      footprint.offset + uint64_t(footprint.rowPitch) * (footprint.height - 1) +
                              uint64_t(footprint.width) * 4 <=
                          buffer.bytes.size();
    if (!fits) {
        misuse("a D3D12 copy whose footprint does not fit");
    }
    return fits;
}

void run(const host::Command12& command) {
    using Kind = host::Command12::Kind;
    // Resources are looked up when the command runs, not when it is recorded, so one released in
    // between is reported here.
    host::Resource12Record* target = known(command.target, "a command");
    // A transition names one resource. Using the target as its source lets the null check below
    // serve both kinds of command.
    host::Resource12Record* source =
        command.kind == Kind::transition ? target : known(command.source, "a command");
    if (target == nullptr || source == nullptr) {
        return;
    }
    switch (command.kind) {
    case Kind::transition:
        // If the stated state is wrong the resource keeps the one it had, so later commands that
        // rely on the change are reported too.
        if (inState(*target, command.from, "a barrier from a resource")) {
            target->state = command.to;
        }
        return;
    case Kind::bufferToTexture: {
        const d3d12::Footprint& footprint = command.footprint;
        if (source->texture || source->heap != d3d12::Heap::upload || !target->texture ||
            !inState(*target, State::copyDest, "a copy into a texture") ||
            !footprintFits(footprint, *source, *target, command.copyWidth, command.copyHeight)) {
            return;
        }
        // Rows lie footprint.rowPitch apart in the buffer but close together in the texture. With
        // a pitch of 512 and a texture 100 wide, row 2 goes from 1024 bytes past the offset to
        // byte 800.
        for (uint32_t row = 0; row < command.copyHeight && world().deviceCopiesMoveBytes; ++row) {
            const uint8_t* from =
                source->bytes.data() + footprint.offset + row * footprint.rowPitch;
            uint8_t* to = target->bytes.data() + size_t(row) * target->width * 4;
            std::memcpy(to, from, size_t(command.copyWidth) * 4);
            // Written bytes are counted when the device reads them, since a buffer may stay mapped
            // from frame to frame and no unmap marks the end of the writing. Direct3D 11 counts at
            // its unmap instead.
            if (world().countMappedWrites) {
                for (uint32_t x = 0; x < command.copyWidth; ++x) {
                    uint32_t pixel = 0;
                    std::memcpy(&pixel, from + x * 4, 4);
                    world().mappedBytesWritten += pixel != unwritten ? 4 : 0;
                }
            }
        }
        if (world().countMappedWrites) {
            // The device has read it: what the CPU writes next is counted afresh.
            fillUnwritten(source->bytes.data() + footprint.offset,
                          size_t(footprint.rowPitch) * footprint.height);
        }
        written(*target);
        return;
    }
    case Kind::textureToBuffer: {
        const d3d12::Footprint& footprint = command.footprint;
        // Reads back the whole texture, so the footprint has to cover its full width and height;
        // the command's copy size is not used.
        if (!source->texture || target->texture || target->heap != d3d12::Heap::readback ||
            !inState(*source, State::copySource, "a copy from a texture") ||
            !footprintFits(footprint, *target, *source, source->width, source->height)) {
            return;
        }
        // Bytes move here whatever deviceCopiesMoveBytes says, and the copy raises neither writes
        // nor deviceCopies.
        for (uint32_t row = 0; row < source->height; ++row) {
            std::memcpy(target->bytes.data() + footprint.offset + row * footprint.rowPitch,
                        source->bytes.data() + size_t(row) * source->width * 4,
                        size_t(source->width) * 4);
        }
        return;
    }
    case Kind::copyTexture:
        if (!target->texture || !source->texture ||
            !inState(*target, State::copyDest, "a copy into a texture") ||
            !inState(*source, State::copySource, "a copy from a texture")) {
            return;
        }
        if (target->width != source->width || target->height != source->height) {
            misuse("CopyResource between D3D12 textures of two sizes");
            return;
        }
        // Textures of this kind have no padding, so with equal sizes the bytes can be assigned as
        // a whole.
        if (world().deviceCopiesMoveBytes) {
            target->bytes = source->bytes;
        }
        written(*target);
        world().deviceCopies++;
        return;
    }
}

// The device does the front of the queue.
void doNext() {
    // The queue must not be empty. The item is taken off before it runs, so queued() no longer
    // counts what it uses.
    host::Queued12 item = std::move(d3d().queue.front());
    d3d().queue.pop_front();
    if (item.fence != nullptr) {
        uint64_t& reached = d3d().fences[item.fence];
        // A fence does not go back: one that has reached 7 stays at 7 when a signal of 5 arrives.
        reached = std::max(reached, item.value);
        return;
    }
    std::vector<ID3D12Resource*> images;
    for (const host::Command12& command : item.commands) {
        run(command);
        for (ID3D12Resource* resource : {command.target, command.source}) {
            // Picks out the resources that the layer did not make. A null source, as in a
            // transition, is not in the table and drops out.
            auto found = d3d().resources.find(resource);
            if (found != d3d().resources.end() && !found->second.layers) {
                images.push_back(resource);
            }
        }
    }
    // The runtime gets its images back in the state it handed them out in.
    for (ID3D12Resource* image : images) {
        inState(d3d().resources[image], State::renderTarget, "an image left");
    }
}

size_t signalsQueued() {
    return size_t(std::count_if(d3d().queue.begin(), d3d().queue.end(),
                                [](const host::Queued12& item) { return item.fence != nullptr; }));
}

// As far as a device that many signals or milliseconds behind has got.
void keepUp() {
    // Work is done strictly from the front, so an item not yet due holds up what is behind it.
    // With signalsBehind at 2, a third queued signal makes the device work until the first is done
    // and two remain. This runs when something is enqueued; moving the clock does not start it.
    while (!d3d().queue.empty() && !d3d().hung &&
           (d3d().signalsBehind == 0 || signalsQueued() > d3d().signalsBehind) &&
           d3d().queue.front().doneAt <= world().tick) {
        doNext();
    }
}

void enqueue(host::Queued12 item) {
    // The due time is fixed on entry: at tick 100 with behindMs at 16 the item is due at 116. With
    // no delay, no signal lag and no hang, keepUp does it before this returns.
    item.doneAt = world().tick + d3d().behindMs;
    d3d().queue.push_back(std::move(item));
    keepUp();
}

void record(ID3D12GraphicsCommandList* list, const host::Command12& command, const char* call,
            const char* name) {
    host::List12Record* record = openList(list, call);
    // A lost device drops the command without a word to the caller, as these calls return nothing.
    // The list stays open, and closeCommandList is where the loss is told.
    if (record != nullptr && host::deviceTakes(name)) {
        record->commands.push_back(command);
    }
}

} // namespace

namespace host {

// The address is the device's whole identity: creations compare against it and refuse another
// pointer.
ID3D12Device* device12() {
    static uint64_t stub;
    return reinterpret_cast<ID3D12Device*>(&stub);
}

ID3D12CommandQueue* queue12() {
    static uint64_t stub;
    return reinterpret_cast<ID3D12CommandQueue*>(&stub);
}

ID3D12Resource* createImage12(uint32_t width, uint32_t height, int64_t format) {
    auto* image = newHandle<ID3D12Resource*>();
    Resource12Record& record = d3d().resources[image];
    record.width = width;
    record.height = height;
    record.format = format;
    record.bytes.assign(size_t(width) * height * 4, 0);
    // An image starts in the state that doNext expects it back in after a batch.
    record.state = State::renderTarget;
    return image;
}

void destroyImage12(ID3D12Resource* image) {
    // Looked up before the erase, but logged only: the image is destroyed all the same, and
    // commands still queued for it will report an unknown resource.
    if (queued(image)) {
        misuse("a runtime image destroyed while the device still uses it");
    }
    if (d3d().resources.erase(image) == 0) {
        misuse("destroyImage12 of an unknown image");
        return;
    }
    freeHandle(image);
}

int layerObjects12() {
    // Counts what the layer still has to release. Images made by createImage12 alone are left out,
    // so the result is 0 once the layer has let go of its own objects.
    const auto& world12 = d3d();
    return int(std::count_if(world12.resources.begin(), world12.resources.end(),
                             [](const auto& entry) { return entry.second.layers; }) +
               world12.lists.size() + world12.allocators.size() + world12.fences.size());
}

int unexecutedImageCommands() {
    int count = 0;
    // execute takes the commands off a list, so what is left was recorded and not executed.
    // References are counted, not images: a barrier and a copy naming the same image give 2.
    for (const auto& [list, record] : d3d().lists) {
        for (const Command12& command : record.commands) {
            for (ID3D12Resource* resource : {command.target, command.source}) {
                auto found = d3d().resources.find(resource);
                count += found != d3d().resources.end() && !found->second.layers ? 1 : 0;
            }
        }
    }
    return count;
}

void finishDeviceWork() {
    // Runs the queue dry whatever hung, signalsBehind or the due times say, and leaves the clock
    // where it is.
    while (!d3d().queue.empty()) {
        doNext();
    }
}

void clearD3D12() {
    // The handles are freed before the assignment below, which drops the tables that hold their
    // addresses. The assignment also resets the settings, such as hung and behindMs, and handles
    // given out earlier must not be used again.
    for (const auto& entry : d3d().resources) {
        freeHandle(entry.first);
    }
    for (const auto& entry : d3d().lists) {
        freeHandle(entry.first);
    }
    for (const auto& entry : d3d().allocators) {
        freeHandle(entry.first);
    }
    for (const auto& entry : d3d().fences) {
        freeHandle(entry.first);
    }
    d3d() = D3D12World{};
}

} // namespace host

namespace d3d12 {

ID3D12Resource* createTexture(ID3D12Device* device, uint32_t width, uint32_t height, int64_t format,
                              ResourceState initial) {
    if (!mayCreate(device, "d3d12.createTexture") || width == 0 || height == 0) {
        return nullptr;
    }
    ID3D12Resource* texture = host::createImage12(width, height, format);
    host::Resource12Record& record = d3d().resources[texture];
    // Marks the texture as the layer's own, which allows releaseResource to free it and spares it
    // the check on images at the end of a batch.
    record.layers = true;
    record.state = initial;
    return texture;
}

ID3D12Resource* createBuffer(ID3D12Device* device, uint64_t size, Heap heap) {
    if (!mayCreate(device, "d3d12.createBuffer") || size == 0) {
        return nullptr;
    }
    auto* buffer = newHandle<ID3D12Resource*>();
    host::Resource12Record& record = d3d().resources[buffer];
    record.texture = false;
    record.heap = heap;
    record.layers = true;
    record.bytes.resize(size);
    fillUnwritten(record.bytes.data(), record.bytes.size());
    // These are the states Direct3D 12 requires buffers on upload and readback heaps to start in.
    // Copies check the heap of a buffer and not its state.
    record.state = heap == Heap::upload ? ResourceState::genericRead : ResourceState::copyDest;
    return buffer;
}

uint8_t* mapBuffer(ID3D12Resource* buffer) {
    host::Resource12Record* record = known(buffer, "a map");
    // A buffer can be mapped once at a time; a second map before unmapBuffer is misuse and gives
    // null.
    if (record == nullptr || record->texture || record->mapped) {
        misuse("a map of what is not an unmapped buffer");
        return nullptr;
    }
    if (!host::deviceTakes("d3d12.mapBuffer", true)) {
        return nullptr;
    }
    record->mapped = true;
    // Points straight into the record, so a mapped readback buffer shows a copy as soon as the
    // device has run it. The pointer ends with the release of the buffer.
    return record->bytes.data();
}

// The device is not asked, so a buffer can be unmapped after a loss without being logged as work.
void unmapBuffer(ID3D12Resource* buffer) {
    host::Resource12Record* record = known(buffer, "an unmap");
    if (record != nullptr && !record->mapped) {
        misuse("an unmap of a buffer that is not mapped");
    }
    if (record != nullptr) {
        record->mapped = false;
    }
}

void releaseResource(ID3D12Resource* resource) {
    host::Resource12Record* record = known(resource, "a release");
    if (record == nullptr) {
        return;
    }
    // A resource of the runtime is refused outright, whereas a mapped or queued one is logged and
    // freed all the same.
    if (!record->layers) {
        misuse("a release of a D3D12 resource the layer did not make");
        return;
    }
    if (record->mapped) {
        misuse("a release of a mapped D3D12 buffer");
    }
    // loseDevice empties the queue, so after a loss this does not object, and the layer may
    // release without waiting.
    if (queued(resource)) {
        misuse("a release of a D3D12 resource the device still reads");
    }
    d3d().resources.erase(resource);
    freeHandle(resource);
}

ID3D12CommandAllocator* createAllocator(ID3D12Device* device) {
    if (!mayCreate(device, "d3d12.createAllocator")) {
        return nullptr;
    }
    auto* allocator = newHandle<ID3D12CommandAllocator*>();
    d3d().allocators[allocator] = true;
    return allocator;
}

void releaseAllocator(ID3D12CommandAllocator* allocator) {
    if (queued(allocator)) {
        misuse("a release of a command allocator the device still reads");
    }
    for (const auto& [list, record] : d3d().lists) {
        // Only an open list ties up its allocator. A closed one is given an allocator again by
        // resetCommandList before it can record.
        if (record.open && record.allocator == allocator) {
            misuse("a release of a command allocator an open list records on");
        }
    }
    if (d3d().allocators.erase(allocator) == 0) {
        misuse("a release of an unknown command allocator");
        return;
    }
    freeHandle(allocator);
}

ID3D12GraphicsCommandList* createCommandList(ID3D12Device* device,
                                             ID3D12CommandAllocator* allocator) {
    // Checked ahead of mayCreate, so a wrong allocator does not use up one of the creations left.
    if (d3d().allocators.count(allocator) == 0) {
        misuse("a command list on an unknown allocator");
        return nullptr;
    }
    if (!mayCreate(device, "d3d12.createCommandList")) {
        return nullptr;
    }
    auto* list = newHandle<ID3D12GraphicsCommandList*>();
    // The list starts closed, so resetCommandList has to come before the first command.
    d3d().lists[list] = {false, allocator, {}};
    return list;
}

// No check of the queue is needed: execute hands over the commands and the allocator, and the
// queue keeps no reference to the list.
void releaseCommandList(ID3D12GraphicsCommandList* list) {
    auto found = d3d().lists.find(list);
    if (found == d3d().lists.end()) {
        misuse("a release of an unknown command list");
        return;
    }
    if (found->second.open) {
        misuse("a release of an open command list");
    }
    d3d().lists.erase(found);
    freeHandle(list);
}

constexpr DeviceResult invalidCall{dxgi::invalidCall};
constexpr DeviceResult removed{dxgi::deviceRemoved};

DeviceResult resetAllocator(ID3D12CommandAllocator* allocator) {
    if (d3d().allocators.count(allocator) == 0) {
        misuse("a reset of an unknown command allocator");
        return invalidCall;
    }
    // Asked before the queue is searched, so a lost device answers with removal.
    if (!host::deviceTakes("d3d12.resetAllocator", true)) {
        return removed;
    }
    // The batch holds its allocator until the device has done it. The caller must see a fence
    // signalled after that batch reach its value before resetting.
    if (queued(allocator)) {
        misuse("a reset of a command allocator the device still reads");
        return invalidCall;
    }
    for (const auto& [list, record] : d3d().lists) {
        if (record.open && record.allocator == allocator) {
            misuse("a reset of a command allocator an open list records on");
            return invalidCall;
        }
    }
    return {};
}

DeviceResult resetCommandList(ID3D12GraphicsCommandList* list, ID3D12CommandAllocator* allocator) {
    auto found = d3d().lists.find(list);
    if (found == d3d().lists.end() || d3d().allocators.count(allocator) == 0) {
        misuse("a reset of an unknown command list or onto an unknown allocator");
        return invalidCall;
    }
    if (found->second.open) {
        misuse("a reset of an open command list");
        return invalidCall;
    }
    if (!host::deviceTakes("d3d12.resetCommandList", true)) {
        return removed;
    }
    // Replaces the whole record, so commands recorded earlier and not executed are thrown away.
    found->second = {true, allocator, {}};
    return {};
}

// Not work on the device: a list is closed before it goes, whatever became of the device.
DeviceResult closeCommandList(ID3D12GraphicsCommandList* list) {
    host::List12Record* record = openList(list, "a close");
    if (record == nullptr) {
        return invalidCall;
    }
    // Closed before anything can fail, so whatever is returned the list can be reset or released
    // without misuse.
    record->open = false;
    if (world().onDeviceCall) {
        world().onDeviceCall("d3d12.closeCommandList");
    }
    // The state is read after the hook, which may just have lost the device. The answer is noted
    // without an entry in workAfterLoss, as closing is not device work.
    if (world().lostReason != 0) {
        host::lossAnswered();
    }
    if (world().lostReason != 0 || d3d().refuseClose) {
        record->commands.clear(); // a list whose recording failed executes nothing
        return world().lostReason != 0 ? removed : DeviceResult{int32_t(0x80004005)}; // E_FAIL
    }
    return {};
}

void transition(ID3D12GraphicsCommandList* list, ID3D12Resource* resource, ResourceState from,
                ResourceState to) {
    // Nothing is checked against the resource yet. The from state is compared when the device runs
    // the command, after the commands before it have had their effect.
    host::Command12 command{host::Command12::Kind::transition};
    command.target = resource;
    command.from = from;
    command.to = to;
    record(list, command, "a barrier", "d3d12.transition");
}

void copyBufferToTexture(ID3D12GraphicsCommandList* list, ID3D12Resource* texture,
                         ID3D12Resource* buffer, const Footprint& footprint, uint32_t copyWidth,
                         uint32_t copyHeight) {
    host::Command12 command{host::Command12::Kind::bufferToTexture};
    command.target = texture;
    command.source = buffer;
    command.footprint = footprint;
    // The copied part may be smaller than the footprint, which describes how the buffer is laid
    // out; footprintFits requires that it be no larger.
    command.copyWidth = copyWidth;
    command.copyHeight = copyHeight;
    record(list, command, "a copy", "d3d12.copyBufferToTexture");
}

void copyTextureToBuffer(ID3D12GraphicsCommandList* list, ID3D12Resource* buffer,
                         const Footprint& footprint, ID3D12Resource* texture) {
    host::Command12 command{host::Command12::Kind::textureToBuffer};
    command.target = buffer;
    command.source = texture;
    command.footprint = footprint;
    record(list, command, "a copy", "d3d12.copyTextureToBuffer");
}

void copyTexture(ID3D12GraphicsCommandList* list, ID3D12Resource* to, ID3D12Resource* from) {
    host::Command12 command{host::Command12::Kind::copyTexture};
    command.target = to;
    command.source = from;
    record(list, command, "a copy", "d3d12.copyTexture");
}

void execute(ID3D12CommandQueue* queue, ID3D12GraphicsCommandList* list) {
    auto found = d3d().lists.find(list);
    if (queue != host::queue12() || found == d3d().lists.end() || found->second.open) {
        misuse("an execution of an open or unknown list, or on an unknown queue");
        return;
    }
    host::Queued12 item;
    // The list's commands now belong to the queue; a list executes once per recording.
    item.commands = std::move(found->second.commands);
    // A moved-from vector may hold anything, so it is emptied explicitly. Executing the list again
    // without a new recording then queues a batch with no commands.
    found->second.commands.clear();
    // The allocator travels with the batch, which lets queued() find it in use even after the list
    // was reset onto another.
    item.allocator = found->second.allocator;
    // The commands have left the list by now, so on a lost device they are simply dropped.
    if (!host::deviceTakes("d3d12.execute")) {
        return;
    }
    d3d().executions++;
    enqueue(std::move(item));
}

ID3D12Fence* createFence(ID3D12Device* device) {
    if (!mayCreate(device, "d3d12.createFence")) {
        return nullptr;
    }
    auto* fence = newHandle<ID3D12Fence*>();
    // Starts at 0, so a wait for 0 is met at once and the first signal needs a higher value to
    // mean anything.
    d3d().fences[fence] = 0;
    return fence;
}

void releaseFence(ID3D12Fence* fence) {
    if (queued(fence)) {
        misuse("a release of a fence the queue is still to signal");
    }
    if (d3d().fences.erase(fence) == 0) {
        misuse("a release of an unknown fence");
        return;
    }
    freeHandle(fence);
}

DeviceResult signal(ID3D12CommandQueue* queue, ID3D12Fence* fence, uint64_t value) {
    if (queue != host::queue12() || d3d().fences.count(fence) == 0) {
        misuse("a signal of an unknown fence, or on an unknown queue");
        return invalidCall;
    }
    if (!host::deviceTakes("d3d12.signal", true)) {
        return removed;
    }
    host::Queued12 item;
    item.fence = fence;
    item.value = value;
    // The signal queues behind the batches executed before it, so the fence reaches the value
    // after they have run. Success means that it was queued, not that it was reached.
    enqueue(std::move(item));
    return {};
}

uint64_t completedValue(ID3D12Fence* fence) {
    auto found = d3d().fences.find(fence);
    if (found == d3d().fences.end()) {
        misuse("a look at an unknown fence");
        return 0;
    }
    // After a loss a fence normally reads as the highest value, which ends waits for it. With
    // lostFencesStay it keeps the last value it reached.
    return world().lostReason != 0 && !world().lostFencesStay ? UINT64_MAX : found->second;
}

// The time waited passes on the machine's clock; the device does what falls due meanwhile.
bool waitForFence(ID3D12Fence* fence, uint64_t value, uint32_t timeoutMs) {
    d3d().fenceWaits++;
    if (!host::deviceTakes("d3d12.waitForFence")) {
        // A lost device's fences are past every value, or never move again.
        if (world().lostFencesStay && completedValue(fence) < value) {
            // The fence will not move, so the whole timeout passes on the clock before the wait
            // fails.
            world().tick += timeoutMs;
            d3d().fenceWaitsTimedOut++;
            return false;
        }
        // A wait on a lost device can succeed, so true does not prove that the work was done. For
        // that reason the wait does not count as having answered the loss.
        return true;
    }
    const uint64_t deadline = world().tick + timeoutMs;
    // From tick 100 with a timeout of 50, items due at 116 and 132 are both done, and a fence
    // signalled by the second ends the wait at 132. If that one were due at 160, the wait would
    // fail at 150. signalsBehind plays no part here.
    while (completedValue(fence) < value && !d3d().queue.empty() && !d3d().hung &&
           d3d().queue.front().doneAt <= deadline) {
        // The front may have been due already, and the maximum keeps the clock from running
        // backwards.
        world().tick = std::max(world().tick, d3d().queue.front().doneAt);
        doNext();
    }
    // Also reached when the queue is empty or the device hung: nothing can signal the fence then,
    // and the full timeout is spent.
    if (completedValue(fence) < value) {
        world().tick = deadline;
        d3d().fenceWaitsTimedOut++;
        return false;
    }
    return true;
}

int32_t deviceRemovedReason(ID3D12Device* device) {
    if (device != host::device12()) {
        misuse("GetDeviceRemovedReason of an unknown D3D12 device");
    }
    // Does not go through deviceTakes, so asking for the reason is not logged as work after the
    // loss.
    return world().lossReported ? world().lostReason : 0;
}

} // namespace d3d12
} // namespace platform
