/*
 * Wraps Win32 calls in the platform namespace, with paths as UTF-8 strings that wide() converts on
 * the way in and utf8() on the way out. A file is written with createFileToWrite, writeToFile and
 * finishFile, after which replaceFile can move it over an older one. No state is kept between
 * calls: the caller owns each handle and view and must release it.
 */
#include <cwchar>
#include <share.h>

#include "platform/windows/win32.h"

#include <intrin.h>

#include <shlobj.h>

#include "platform/platform.h"

namespace platform {

static DWORD mapAccessFlags(MapAccess access) {
    return access == MapAccess::readWrite ? (FILE_MAP_READ | FILE_MAP_WRITE) : FILE_MAP_READ;
}

Handle openFileMapping(const wchar_t* name, MapAccess access) {
    return OpenFileMappingW(mapAccessFlags(access), FALSE, name);
}

void* mapView(Handle mapping, MapAccess access, size_t size) {
    // The view starts at offset 0, and a size of 0 maps through to the end of the mapping.
    return MapViewOfFile(mapping, mapAccessFlags(access), 0, 0, size);
}

void unmapView(const void* view) {
    UnmapViewOfFile(view);
}

void closeHandle(Handle handle) {
    CloseHandle(handle);
}

int16_t asyncKeyState(int virtualKey) {
    // The top bit means the key is down now, so the result is negative while it is held.
    return GetAsyncKeyState(virtualKey);
}

bool cursorPos(ScreenPoint& out) {
    POINT point;
    if (!GetCursorPos(&point)) {
        return false;
    }
    out.x = point.x;
    out.y = point.y;
    return true;
}

uint64_t tickCount() {
    return GetTickCount64();
}

uint64_t performanceCounter() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return uint64_t(now.QuadPart);
}

uint64_t performanceFrequency() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return uint64_t(frequency.QuadPart);
}

uint64_t timestampCounter() {
    return __rdtsc();
}

LocalTime localTime() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return {now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

namespace {

std::wstring wide(const std::string& utf8) {
    // The first call only measures. The length is passed explicitly, so no terminator is counted;
    // empty text measures 0 and comes back empty.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(length > 0 ? length : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), length);
    return out;
}

std::string utf8(const wchar_t* text, size_t length) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, int(length), out.data(), size, nullptr, nullptr);
    return out;
}

} // namespace

bool documentsFolder(std::string& out) {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path))) {
        return false;
    }
    out = utf8(path, wcsnlen(path, MAX_PATH));
    return true;
}

void createDirectory(const std::string& path) {
    CreateDirectoryW(wide(path).c_str(), nullptr);
}

std::FILE* openFile(const std::string& path, const char* mode) {
    return _wfsopen(wide(path).c_str(), wide(mode).c_str(), _SH_DENYNO);
}

Handle createFileToWrite(const std::string& path) {
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW signals failure with INVALID_HANDLE_VALUE, not null; callers get null instead.
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

bool writeToFile(Handle file, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // WriteFile takes a 32-bit count, and a plain cast of exactly 4 GiB would give 0. With the
        // cap, 2.5 GiB goes out as 1, 1 and 0.5 GiB.
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : DWORD(size);
        DWORD written = 0;
        // Zero bytes written counts as failure, since the loop would otherwise never end.
        if (!WriteFile(file, bytes, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

bool finishFile(Handle file) {
    const bool flushed = FlushFileBuffers(file) != 0;
    // Closed even when the flush failed, so the handle must not be used again whatever the result.
    const bool closed = CloseHandle(file) != 0;
    return flushed && closed;
}

bool replaceFile(const std::string& from, const std::string& to) {
    // The source must be closed first: createFileToWrite shares it with nobody, so the move would
    // fail while it is open.
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void removeFile(const std::string& path) {
    DeleteFileW(wide(path).c_str());
}

std::string executablePath() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return utf8(path, wcsnlen(path, MAX_PATH));
}

} // namespace platform
