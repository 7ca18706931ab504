// The layer's only door to the operating system and Direct3D 11 (Direct3D 12: platform_d3d12.h).
// Each function maps to one Win32 or D3D11 call on Windows; the host build runs the same layer
// on a test double.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct ID3D11Device;
struct ID3D11DeviceContext;
struct ID3D11Texture2D;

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

// Direct3D 11, on the application's device and its immediate context.
ID3D11DeviceContext* immediateContext(ID3D11Device* device);
// UpdateSubresource of the whole texture.
void uploadTexture(ID3D11DeviceContext* context, ID3D11Texture2D* texture, const void* data,
                   uint32_t rowPitch);
void releaseContext(ID3D11DeviceContext* context);

// Textures of the layer's own for a panel's picture, of one DXGI format, single-sampled, one
// mip, one layer. A `picture` texture (USAGE_DEFAULT) is kept on the device and copied from and
// into; an `upload` texture (USAGE_DYNAMIC, CPU_ACCESS_WRITE) is written by the CPU through a
// map. Null when the device refuses.
enum class TextureUse { picture, upload };
ID3D11Texture2D* createTexture(ID3D11Device* device, uint32_t width, uint32_t height,
                               int64_t format, TextureUse use);
void releaseTexture(ID3D11Texture2D* texture);
// Map(WRITE_DISCARD) of an upload texture: memory whose earlier contents are gone, rows
// `rowPitch` bytes apart, that the device reads once it is unmapped. False when refused.
struct MappedTexture {
    uint8_t* data = nullptr;
    uint32_t rowPitch = 0;
};
bool mapTexture(ID3D11DeviceContext* context, ID3D11Texture2D* texture, MappedTexture& out);
void unmapTexture(ID3D11DeviceContext* context, ID3D11Texture2D* texture);
// Copies on the device: the top-left width x height (CopySubresourceRegion), or the whole of a
// texture of the same size and kind of format (CopyResource).
void copyTextureRegion(ID3D11DeviceContext* context, ID3D11Texture2D* to, ID3D11Texture2D* from,
                       uint32_t width, uint32_t height);
void copyTexture(ID3D11DeviceContext* context, ID3D11Texture2D* to, ID3D11Texture2D* from);

} // namespace platform
