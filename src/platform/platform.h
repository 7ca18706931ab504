// The layer's only door to the operating system (Direct3D: platform_d3d11.h, platform_d3d12.h).
// Each function maps to one Win32 call on Windows; the host build runs the same layer on a test
// double.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

using Handle = void*;

enum class MapAccess { read, readWrite };

// Named file mappings (OpenFileMappingW / MapViewOfFile / UnmapViewOfFile / CloseHandle).
Handle openFileMapping(const wchar_t* name, MapAccess access);
void* mapView(Handle mapping, MapAccess access, size_t size);
void unmapView(const void* view);
void closeHandle(Handle handle);

// Unmaps the view and closes its mapping, each only when set, and forgets both.
template <class Byte>
void releaseMapping(Byte*& view, Handle& mapping) {
    if (view != nullptr) {
        unmapView(view);
        view = nullptr;
    }
    if (mapping != nullptr) {
        closeHandle(mapping);
        mapping = nullptr;
    }
}

// GetAsyncKeyState: bit 15 is set while the key is down.
int16_t asyncKeyState(int virtualKey);

struct ScreenPoint {
    int32_t x = 0;
    int32_t y = 0;
};
bool cursorPos(ScreenPoint& out);

// GetTickCount64, in milliseconds.
uint64_t tickCount();

// QueryPerformanceCounter, and QueryPerformanceFrequency's counts a second.
uint64_t performanceCounter();
uint64_t performanceFrequency();
// The processor's time-stamp counter (RDTSC), what QueryPerformanceCounter reads on a machine of
// today: a read costs a few nanoseconds where a call of QueryPerformanceCounter may cost a
// hundred (under Wine, a call into the system). Its rate is learnt against the performance
// counter.
uint64_t timestampCounter();

struct LocalTime {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};
LocalTime localTime();

// Paths are Windows paths in UTF-8 on this side of the seam; the Windows backend speaks UTF-16
// to the system, so a Documents folder outside the ANSI code page works like any other.

// SHGetFolderPathW(CSIDL_PERSONAL, SHGFP_TYPE_CURRENT); false when the system refuses.
bool documentsFolder(std::string& out);
// CreateDirectoryW with default security; the outcome is not reported.
void createDirectory(const std::string& path);
// Opens a file (_wfsopen), with sharing that lets others read and write it too.
std::FILE* openFile(const std::string& path, const char* mode);

// A file written whole (CreateFileW, created or truncated, shared with no one meanwhile); null
// when it cannot be created.
Handle createFileToWrite(const std::string& path);
// False unless every byte was written.
bool writeToFile(Handle file, const void* data, size_t size);
// Flushes the file to the disk and closes it; false when either fails. The handle is gone.
bool finishFile(Handle file);
// `from` takes the place of `to` in one step, on the disk before it returns (MoveFileExW with
// MOVEFILE_REPLACE_EXISTING and MOVEFILE_WRITE_THROUGH); false when the system refuses.
bool replaceFile(const std::string& from, const std::string& to);
// DeleteFileW; the outcome is not reported.
void removeFile(const std::string& path);

// GetModuleFileNameW(NULL) into a zeroed MAX_PATH buffer; empty when the call fails.
std::string executablePath();

} // namespace platform
