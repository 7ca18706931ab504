/*
 * Stands in for the operating-system calls of the platform layer (shared memory, input, clocks,
 * files) with one global object, reached through world(), and the host's own file system. The
 * functions in host set that state up, and those in platform answer from it. Handles come from a
 * counter and must be found again in the table of mappings or of files being written; a handle
 * that is not there adds a line to misuse and the call does nothing more. A file goes through
 * createFileToWrite, writeToFile and finishFile, in that order. deviceTakes is the gate for
 * simulated device work, which it refuses and logs once a loss reason is set.
 */
#include <algorithm>
#include <cerrno>
#include <chrono>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif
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

std::shared_ptr<Bytes> createRegion(const std::wstring& name, size_t size) {
    auto region = std::make_shared<Bytes>(size);
    world().regions[name] = region;
    return region;
}

// Takes away just the name. Mappings already open share ownership of the bytes and go on working,
// while a new openFileMapping of the name returns null.
void removeRegion(const std::wstring& name) {
    world().regions.erase(name);
}

// A reason of 0 stands for a working device, so a loss needs another value. With reported false
// the device refuses work while deviceRemovedReason still says 0.
void loseDevice(int32_t reason, bool reported, bool fencesStay) {
    world().lostReason = reason;
    world().lossReported = reported;
    world().lostFencesStay = fencesStay;
    world().d3d12.queue.clear(); // a lost device does nothing more of what it was given
}

void newDevice() {
    world().workAfterLoss.clear();
    // SIZE_MAX marks a loss no call has answered yet. Zero could not, as a loss can be answered
    // before any work was logged.
    world().workWhenAnswered = SIZE_MAX;
    world().lostReason = 0;
    world().lossReported = true;
    world().lostFencesStay = false;
}

bool deviceTakes(const char* call, bool answers) {
    if (world().onDeviceCall) {
        // The hook runs before the check, so a hook that loses the device makes this same call the
        // first to be refused.
        world().onDeviceCall(call);
    }
    if (world().lostReason == 0) {
        return true;
    }
    // Logged before lossAnswered takes the size, so the answering call is counted: after two
    // silent calls and one that answers, workWhenAnswered is 3, and entries from index 3 on came
    // after the caller was told.
    world().workAfterLoss.push_back(call);
    if (answers) {
        lossAnswered();
    }
    return false;
}

void lossAnswered() {
    if (world().workWhenAnswered == SIZE_MAX) {
        world().workWhenAnswered = world().workAfterLoss.size();
    }
}

std::string hostPath(const std::string& windowsPath) {
    std::string path = windowsPath;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace host

using host::world;

Handle openFileMapping(const wchar_t* name, MapAccess access) {
    const std::wstring wanted = name != nullptr ? name : L"";
    // Counted before the lookup, so failed opens count as well.
    world().fileMappingOpens[wanted]++;
    auto found = world().regions.find(wanted);
    if (found == world().regions.end()) {
        return nullptr;
    }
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
    // A mapping opened for reading gives no writable view. This is an ordinary refusal and not
    // logged as misuse.
    if (access == MapAccess::readWrite && found->second.access == MapAccess::read) {
        return nullptr;
    }
    // A view larger than the region fails, as MapViewOfFile does.
    if (size == 0 || size > found->second.region->size()) {
        return nullptr;
    }
    // Every view of a region shares its bytes here; Windows would give each its own address.
    void* view = found->second.region->data();
    auto& held = world().views[view];
    held.region = found->second.region;
    // Two views of a region have the same address and so one entry. The count makes unmapView due
    // once per mapView: after two maps the first unmap leaves 1 and the second erases the entry.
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
    if (world().mappings.erase(handle) == 0) {
        world().misuse.push_back("closeHandle of an unknown handle");
    }
}

int16_t asyncKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255) {
        return 0;
    }
    // Only the top bit is given, so a key that is down reads as -32768, a negative number.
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

uint64_t performanceCounter() {
    if (world().counterStep != 0) {
        // The step is added before the value is returned: from 0 with a step of 5, the reads give
        // 5, 10, 15. Unstepped, nanoseconds are divided by 100 to match the 10,000,000 ticks a
        // second of performanceFrequency.
        return world().counter += world().counterStep;
    }
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100);
}

uint64_t performanceFrequency() {
    return 10'000'000;
}

// The processor's own, as on Windows; the stepped counter itself where a test steps it.
uint64_t timestampCounter() {
#if defined(__x86_64__) || defined(__i386__)
    return world().counterStep != 0 ? performanceCounter() : __rdtsc();
#else
    return performanceCounter();
#endif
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
    // Makes one level, so the parent must exist. Failure is not reported here; it shows when a
    // file in the folder cannot be opened.
    std::filesystem::create_directory(hostDir, ignored);
}

namespace {

// A read-only file, or a new file in a read-only folder.
bool refusesWriting(const std::string& file) {
    // Names are compared as text, so readOnly must hold them with forward slashes. An existing
    // file in a read-only folder can still be written.
    const std::string folder = std::filesystem::path(file).parent_path().string();
    const bool exists = std::filesystem::exists(file);
    return world().readOnly.count(file) != 0 || (!exists && world().readOnly.count(folder) != 0);
}

} // namespace

std::FILE* openFile(const std::string& path, const char* mode) {
    const std::string file = host::hostPath(path);
    // The plus sign catches modes such as "rb+", which begin as reading but may write.
    if (std::strpbrk(mode, "wa+") != nullptr && refusesWriting(file)) {
        errno = EACCES;
        return nullptr;
    }
    return std::fopen(file.c_str(), mode);
}

Handle createFileToWrite(const std::string& path) {
    const std::string file = host::hostPath(path);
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
    // A negative room means no limit. With room for 10 bytes, a write of 16 stores 10, leaves 0
    // and returns false. The room is shared by the files being written.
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
    // The stream is closed and the handle forgotten even when failFinish makes the answer false,
    // so the call cannot be repeated on the same handle.
    const bool closed = std::fclose(found->second) == 0;
    world().filesBeingWritten.erase(found);
    return closed && !world().failFinish;
}

bool replaceFile(const std::string& from, const std::string& to) {
    const std::string target = host::hostPath(to);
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

} // namespace platform
