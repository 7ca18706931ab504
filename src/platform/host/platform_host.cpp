/*
 * Simulates the machine the layer runs on: the calls read and change one shared HostPlatform, so a
 * test sets its fields beforehand and reads its counters afterwards. Handles and texture pointers
 * are mere keys into that object's maps, and a call with a key its map lacks leaves a line in
 * `misuse` instead of crashing. Files are the exception: they are real ones on disk, with failures
 * laid over them on request. Nothing is locked, so calls must not overlap between threads.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/host/host_platform.h"

namespace platform {
namespace host {

// The one simulated machine, as a process has one operating system.
HostPlatform machine;

HostPlatform& world() {
    return machine;
}

// The bytes start at zero. Replacing a name leaves existing mappings and views on the old bytes,
// since each holds its own shared pointer; only later opens see the new region.
std::shared_ptr<Bytes> createRegion(const std::wstring& name, size_t size) {
    auto region = std::make_shared<Bytes>(size);
    world().regions[name] = region;
    return region;
}

void removeRegion(const std::wstring& name) {
    world().regions.erase(name);
}

// Only the separators change, so the simulated Documents path must already name a folder that
// exists on the host.
std::string hostPath(const std::string& windowsPath) {
    std::string path = windowsPath;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

ID3D11Texture2D* createTexture(uint32_t width, uint32_t height) {
    // The small allocation serves as a unique address and is never read as a texture.
    // destroyTexture must delete it as the same type.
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

// Drops the padding between rows, so textures of different pitch can be compared. An upload
// texture 10 pixels wide has a pitch of 104 bytes, of which 40 per row are kept.
Bytes textureRows(const TextureRecord& record) {
    Bytes rows(size_t(record.width) * record.height * 4);
    for (uint32_t y = 0; y < record.height; ++y) {
        std::memcpy(rows.data() + size_t(y) * record.width * 4,
                    record.bytes.data() + size_t(y) * record.pitch, size_t(record.width) * 4);
    }
    return rows;
}

void destroyTexture(ID3D11Texture2D* texture) {
    // Erasing comes first and decides whether to delete: a second destroy finds no entry and is
    // recorded, not freed twice.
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

using host::world;

Handle openFileMapping(const wchar_t* name, MapAccess access) {
    const std::wstring wanted = name != nullptr ? name : L"";
    // Counted before the lookup, so that attempts on a region that does not exist show up too.
    world().fileMappingOpens[wanted]++;
    auto found = world().regions.find(wanted);
    if (found == world().regions.end()) {
        return nullptr;
    }
    // Handles come from a rising counter that files share, so a closed handle does not come back
    // as another object's until the world is reset.
    Handle handle = reinterpret_cast<Handle>(world().nextHandle++);
    world().mappings[handle] = {found->second, access};
    return handle;
}

void* mapView(Handle mapping, MapAccess access, size_t size) {
    auto found = world().mappings.find(mapping);
    if (found == world().mappings.end()) {
        world().misuse.push_back("mapView on an unknown handle");
        return nullptr;
    }
    // A handle opened for reading cannot give a writable view. This is an ordinary failure, not
    // misuse.
    if (access == MapAccess::readWrite && found->second.access == MapAccess::read) {
        return nullptr;
    }
    // A view larger than the region fails, as MapViewOfFile does.
    if (size == 0 || size > found->second.region->size()) {
        return nullptr;
    }
    // Every view of a region shares its bytes here; Windows would give each its own address.
    void* view = found->second.region->data();
    // The address is the key, so two views of one region share an entry and `count` tells them
    // apart: two maps need two unmaps. The shared pointer kept here is what holds the bytes valid
    // after the handle is closed and the name removed.
    auto& held = world().views[view];
    held.region = found->second.region;
    held.count++;
    return view;
}

void unmapView(const void* view) {
    auto found = world().views.find(view);
    if (found == world().views.end()) {
        world().misuse.push_back("unmapView of an unknown view");
        return;
    }
    if (--found->second.count == 0) {
        world().views.erase(found);
    }
}

void closeHandle(Handle handle) {
    // Views are left alone: they outlive the handle they were made from and end with unmapView.
    if (world().mappings.erase(handle) == 0) {
        world().misuse.push_back("closeHandle of an unknown handle");
    }
}

int16_t asyncKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255) {
        return 0;
    }
    // Only the top bit, "down now", is reported; the low bit, "pressed since the last call", stays
    // clear. As an int16_t the result is negative while the key is down.
    return world().keys[size_t(virtualKey)] ? int16_t(0x8000) : int16_t(0);
}

bool cursorPos(ScreenPoint& out) {
    if (!world().cursorAvailable) {
        return false;
    }
    out = world().cursor;
    return true;
}

uint64_t tickCount() {
    return world().tick;
}

LocalTime localTime() {
    return world().time;
}

bool documentsFolder(std::string& out) {
    if (!world().documentsAvailable) {
        return false;
    }
    out = world().documents;
    return true;
}

void createDirectory(const std::string& path) {
    std::string hostDir = host::hostPath(path);
    std::error_code ignored;
    // Makes one level only. An existing folder is no error, and a failure goes unreported, to
    // surface when a file in it is opened.
    std::filesystem::create_directory(hostDir, ignored);
}

namespace {

// A read-only file, or a new file in a read-only folder.
bool refusesWriting(const std::string& file) {
    // An existing file in a read-only folder may still be overwritten, as only new names are
    // refused there. Entries match as exact strings, so a folder must be listed as parent_path
    // spells it, without a trailing slash.
    const std::string folder = std::filesystem::path(file).parent_path().string();
    const bool exists = std::filesystem::exists(file);
    return world().readOnly.count(file) != 0 || (!exists && world().readOnly.count(folder) != 0);
}

} // namespace

std::FILE* openFile(const std::string& path, const char* mode) {
    const std::string file = host::hostPath(path);
    // Any of these letters means the mode can write: "rb" passes unchecked, while "wb", "ab" and
    // "r+" are tested. errno is set because a caller may look there after a failed fopen.
    if (std::strpbrk(mode, "wa+") != nullptr && refusesWriting(file)) {
        errno = EACCES;
        return nullptr;
    }
    return std::fopen(file.c_str(), mode);
}

Handle createFileToWrite(const std::string& path) {
    const std::string file = host::hostPath(path);
    // An existing file is emptied here. The stream stays open under its handle until finishFile,
    // the one call that closes it.
    std::FILE* stream = refusesWriting(file) ? nullptr : std::fopen(file.c_str(), "wb");
    if (stream == nullptr) {
        return nullptr;
    }
    Handle handle = reinterpret_cast<Handle>(world().nextHandle++);
    world().filesBeingWritten[handle] = stream;
    return handle;
}

bool writeToFile(Handle file, const void* data, size_t size) {
    auto found = world().filesBeingWritten.find(file);
    if (found == world().filesBeingWritten.end()) {
        world().misuse.push_back("writeToFile on a file not being written");
        return false;
    }
    // A full disk takes what still fits, then no more.
    int64_t& room = world().writableBytes;
    // With room for 10 bytes, a write of 16 puts 10 on disk, leaves room at 0 and returns false;
    // the next write takes nothing. A negative room means no limit and is never counted down.
    const size_t taken = room < 0 ? size : std::min(size, size_t(room));
    const size_t written = std::fwrite(data, 1, taken, found->second);
    if (room >= 0) {
        room -= int64_t(written);
    }
    return written == size;
}

bool finishFile(Handle file) {
    auto found = world().filesBeingWritten.find(file);
    if (found == world().filesBeingWritten.end()) {
        world().misuse.push_back("finishFile on a file not being written");
        return false;
    }
    // The stream is closed and the handle forgotten even when failure is asked for, so nothing
    // leaks and the bytes are on disk; only the answer is false. Either way the handle is spent,
    // and using it again is misuse.
    const bool closed = std::fclose(found->second) == 0;
    world().filesBeingWritten.erase(found);
    return closed && !world().failFinish;
}

bool replaceFile(const std::string& from, const std::string& to) {
    const std::string target = host::hostPath(to);
    // Refusing before the rename leaves both files as they were, so a test can check that the old
    // contents survive.
    if (world().failReplace || world().readOnly.count(target) != 0) {
        return false;
    }
    return std::rename(host::hostPath(from).c_str(), target.c_str()) == 0; // atomic, as on NTFS
}

void removeFile(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(host::hostPath(path), ignored);
}

std::string executablePath() {
    // GetModuleFileNameA cuts the path to fit MAX_PATH with its terminating zero.
    return world().executable.substr(0, 259);
}

ID3D11DeviceContext* immediateContext(ID3D11Device* device) {
    if (device == nullptr) {
        return nullptr;
    }
    // Each context handed out must be matched by one releaseContext. contextReferences falls again
    // with the releases, contextsTaken only rises.
    world().contextReferences++;
    world().contextsTaken++;
    static uint64_t context;
    return reinterpret_cast<ID3D11DeviceContext*>(&context);
}

namespace {

// Finds the record or notes `call` in the misuse text. The pointer stays good until that texture
// is erased, because map entries do not move when others come and go.
host::TextureRecord* knownTexture(ID3D11Texture2D* texture, const char* call) {
    auto found = world().textures.find(texture);
    if (found == world().textures.end()) {
        world().misuse.push_back(std::string(call) + " of an unknown texture");
        return nullptr;
    }
    return &found->second;
}

// totalWrites is shared with the Direct3D 12 side, so lastWriteNumber orders writes across both.
// Numbers 7 and 9 on two textures mean the second was changed later.
void written(host::TextureRecord& record) {
    record.writes++;
    record.lastWriteNumber = ++world().totalWrites;
}

// A pixel of the pattern a map hands out: alpha 0xDE, which the layer never leaves.
constexpr uint32_t unwritten = 0xDEADBEEF;

} // namespace

void uploadTexture(ID3D11DeviceContext* context, ID3D11Texture2D* texture, const void* data,
                   uint32_t rowPitch) {
    host::TextureRecord* record = knownTexture(texture, "upload");
    if (context == nullptr || record == nullptr) {
        return;
    }
    const auto* source = static_cast<const uint8_t*>(data);
    const size_t rowBytes = size_t(record->width) * 4;
    for (uint32_t row = 0; row < record->height; ++row) {
        // Source and target step by their own pitches. The smaller of row size and source pitch is
        // copied, so a short source row is not read into the next one.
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
    // Returns null without a misuse entry: a refused creation is something the layer has to cope
    // with, not a mistake of its own.
    if (device == nullptr || world().refuseTextures || width == 0 || height == 0) {
        return nullptr;
    }
    ID3D11Texture2D* texture = host::createTexture(width, height);
    host::TextureRecord& record = world().textures[texture];
    // This mark sets the texture apart from the application's and the runtime's: layerTextures
    // counts it, and releaseTexture and mapTexture insist on it.
    record.layers = true;
    record.use = use;
    record.format = format;
    if (use == TextureUse::upload) {
        // Drivers lay a mapped texture's rows out as they like: here a little apart.
        record.pitch = width * 4 + 64;
        // The buffer has to grow with the pitch. At width 100 a row takes 464 bytes, so code that
        // assumes 400 writes skewed rows that a test can see.
        record.bytes.assign(size_t(record.pitch) * height, 0);
    }
    return texture;
}

void releaseTexture(ID3D11Texture2D* texture) {
    const host::TextureRecord* record = knownTexture(texture, "release");
    if (record == nullptr) {
        return;
    }
    if (!record->layers) {
        world().misuse.push_back("release of a texture the layer did not make");
        return;
    }
    // Recorded, yet the release goes on, so the texture does not also count as leaked.
    if (record->mapped) {
        world().misuse.push_back("release of a mapped texture");
    }
    host::destroyTexture(texture);
}

bool mapTexture(ID3D11DeviceContext* context, ID3D11Texture2D* texture, MappedTexture& out) {
    host::TextureRecord* record = knownTexture(texture, "map");
    if (context == nullptr || record == nullptr) {
        return false;
    }
    // Misuse is judged before refuseMaps, so a wrong map is noted even in a test that refuses them
    // all.
    if (!record->layers || record->use != TextureUse::upload || record->mapped) {
        world().misuse.push_back("map of a texture that is not an unmapped upload texture");
        return false;
    }
    if (world().refuseMaps) {
        return false;
    }
    // The fill wipes what the last map left, so a pixel the layer skips this time cannot pass as
    // written. With counting off, the old bytes stay.
    if (world().countMappedWrites) {
        for (size_t at = 0; at + 4 <= record->bytes.size(); at += 4) {
            std::memcpy(record->bytes.data() + at, &unwritten, 4);
        }
    }
    record->mapped = true;
    // Points straight into the record's bytes, which are not resized after creation, so it holds
    // until the texture is released.
    out = {record->bytes.data(), record->pitch};
    return true;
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
    record->mapped = false;
    // One map and unmap is one write, however many pixels changed.
    written(*record);
    if (world().countMappedWrites) {
        // Walks pixels and steps over the row padding. A 2 by 2 texture with three pixels set adds
        // 12 bytes.
        for (uint32_t y = 0; y < record->height; ++y) {
            for (uint32_t x = 0; x < record->width; ++x) {
                uint32_t pixel = 0;
                std::memcpy(&pixel, record->bytes.data() + size_t(y) * record->pitch + x * 4, 4);
                world().mappedBytesWritten += pixel != unwritten ? 4 : 0;
            }
        }
    }
}

void copyTextureRegion(ID3D11DeviceContext* context, ID3D11Texture2D* to, ID3D11Texture2D* from,
                       uint32_t width, uint32_t height) {
    host::TextureRecord* target = knownTexture(to, "copy into");
    host::TextureRecord* source = knownTexture(from, "copy from");
    if (context == nullptr || target == nullptr || source == nullptr) {
        return;
    }
    // The region must fit both textures, neither may be mapped, and an upload texture can only be
    // the source. A refused copy changes no bytes and no counters.
    if (width > target->width || height > target->height || width > source->width ||
        height > source->height || source->mapped || target->mapped ||
        target->use == TextureUse::upload) {
        world().misuse.push_back("a device copy the device refuses");
        return;
    }
    // With deviceCopiesMoveBytes off the loop ends at once, while the write and copy counts below
    // still advance.
    for (uint32_t row = 0; row < height && world().deviceCopiesMoveBytes; ++row) {
        std::memcpy(target->bytes.data() + size_t(row) * target->pitch,
                    source->bytes.data() + size_t(row) * source->pitch, size_t(width) * 4);
    }
    written(*target);
    world().deviceCopies++;
}

void copyTexture(ID3D11DeviceContext* context, ID3D11Texture2D* to, ID3D11Texture2D* from) {
    const host::TextureRecord* target = knownTexture(to, "copy into");
    const host::TextureRecord* source = knownTexture(from, "copy from");
    if (target == nullptr || source == nullptr) {
        return;
    }
    // A whole-resource copy demands equal sizes, where copyTextureRegion accepts a part. The copy
    // and its counting are then left to that function.
    if (target->width != source->width || target->height != source->height) {
        world().misuse.push_back("CopyResource between textures of two sizes");
        return;
    }
    copyTextureRegion(context, to, from, source->width, source->height);
}

void releaseContext(ID3D11DeviceContext* context) {
    if (context == nullptr || world().contextReferences == 0) {
        world().misuse.push_back("release of a context that holds no reference");
        return;
    }
    world().contextReferences--;
}

} // namespace platform
