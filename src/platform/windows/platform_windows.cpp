/*
 * Wraps Win32 and Direct3D 11 calls in free functions that keep no state between calls, so
 * whatever they open or create belongs to the caller until it is released. Paths come in and go
 * out as UTF-8 and are converted to or from UTF-16 around the system call. Shared memory goes from
 * openFileMapping to mapView, then to unmapView and closeHandle. A file can be written through
 * createFileToWrite, writeToFile and finishFile, and then moved over an older one with
 * replaceFile.
 */
#include <cwchar>
#include <share.h>

#include "platform/windows/win32.h"

#include <d3d11.h>
#include <shlobj.h>

#include "platform/platform.h"

namespace platform {

// Serves both the open and the map call, so a view asks for no more than its handle grants as long
// as the caller passes the same access to both.
static DWORD mapAccessFlags(MapAccess access) {
    return access == MapAccess::readWrite ? (FILE_MAP_READ | FILE_MAP_WRITE) : FILE_MAP_READ;
}

Handle openFileMapping(const wchar_t* name, MapAccess access) {
    return OpenFileMappingW(mapAccessFlags(access), FALSE, name);
}

void* mapView(Handle mapping, MapAccess access, size_t size) {
    return MapViewOfFile(mapping, mapAccessFlags(access), 0, 0, size);
}

void unmapView(const void* view) {
    UnmapViewOfFile(view);
}

void closeHandle(Handle handle) {
    CloseHandle(handle);
}

int16_t asyncKeyState(int virtualKey) {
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

LocalTime localTime() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return {now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

namespace {

std::wstring wide(const std::string& utf8) {
    // The first call only measures, the second fills. With an explicit length no terminating zero
    // is counted; empty input measures 0 and gives an empty string.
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
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, which is not null; callers get null
    // instead, as from openFileMapping.
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

bool writeToFile(Handle file, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // WriteFile takes a 32-bit count, so large data goes in pieces of at most 1 GiB:
        // 0x50000000 bytes become 0x40000000, then 0x10000000.
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : DWORD(size);
        DWORD written = 0;
        // A successful call that wrote nothing also counts as failure, or the loop would never
        // end.
        if (!WriteFile(file, bytes, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

bool finishFile(Handle file) {
    // The handle is closed even when the flush fails, so it must not be used again whatever the
    // result.
    const bool flushed = FlushFileBuffers(file) != 0;
    const bool closed = CloseHandle(file) != 0;
    return flushed && closed;
}

bool replaceFile(const std::string& from, const std::string& to) {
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

ID3D11DeviceContext* immediateContext(ID3D11Device* device) {
    ID3D11DeviceContext* context = nullptr;
    // GetImmediateContext adds a reference, which the caller gives back through releaseContext.
    device->GetImmediateContext(&context);
    return context;
}

void uploadTexture(ID3D11DeviceContext* context, ID3D11Texture2D* texture, const void* data,
                   uint32_t rowPitch) {
    context->UpdateSubresource(texture, 0, nullptr, data, rowPitch, 0);
}

void releaseContext(ID3D11DeviceContext* context) {
    context->Release();
}

ID3D11Texture2D* createTexture(ID3D11Device* device, uint32_t width, uint32_t height,
                               int64_t format, TextureUse use) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT(format);
    desc.SampleDesc.Count = 1;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    // Map with WRITE_DISCARD needs a dynamic texture with CPU write access, while
    // UpdateSubresource refuses a dynamic one: mapTexture goes with `upload`, uploadTexture with
    // the other use.
    desc.Usage = use == TextureUse::upload ? D3D11_USAGE_DYNAMIC : D3D11_USAGE_DEFAULT;
    desc.CPUAccessFlags = use == TextureUse::upload ? D3D11_CPU_ACCESS_WRITE : 0;
    ID3D11Texture2D* texture = nullptr;
    return SUCCEEDED(device->CreateTexture2D(&desc, nullptr, &texture)) ? texture : nullptr;
}

void releaseTexture(ID3D11Texture2D* texture) {
    texture->Release();
}

bool mapTexture(ID3D11DeviceContext* context, ID3D11Texture2D* texture, MappedTexture& out) {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Discard leaves the old contents undefined, so the whole picture has to be written, stepping
    // rows by the returned pitch, which can exceed the row's own bytes.
    if (FAILED(context->Map(texture, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)) ||
        mapped.pData == nullptr) {
        return false;
    }
    out = {static_cast<uint8_t*>(mapped.pData), mapped.RowPitch};
    return true;
}

void unmapTexture(ID3D11DeviceContext* context, ID3D11Texture2D* texture) {
    context->Unmap(texture, 0);
}

void copyTextureRegion(ID3D11DeviceContext* context, ID3D11Texture2D* to, ID3D11Texture2D* from,
                       uint32_t width, uint32_t height) {
    // The far edges are exclusive: a back of 1 covers the single depth slice, and 0 would make the
    // box empty and copy nothing.
    const D3D11_BOX box{0, 0, 0, width, height, 1};
    context->CopySubresourceRegion(to, 0, 0, 0, 0, from, 0, &box);
}

void copyTexture(ID3D11DeviceContext* context, ID3D11Texture2D* to, ID3D11Texture2D* from) {
    context->CopyResource(to, from);
}

} // namespace platform
