#include <cwchar>
#include <share.h>

#include "platform/windows/win32.h"

#include <d3d11.h>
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

bool documentsFolder(std::string& out) {
    char path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path))) {
        return false;
    }
    out = path;
    return true;
}

void createDirectory(const std::string& path) {
    CreateDirectoryA(path.c_str(), nullptr);
}

std::FILE* openFile(const std::string& path, const char* mode) {
    return _fsopen(path.c_str(), mode, _SH_DENYNO);
}

std::string executablePath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, strnlen(path, MAX_PATH));
}

ID3D11DeviceContext* immediateContext(ID3D11Device* device) {
    ID3D11DeviceContext* context = nullptr;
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

} // namespace platform
