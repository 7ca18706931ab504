/*
 * Plays the OpenXR loader, the application and the driver against the built layer DLL, from a
 * Windows program under Wine. WineApp ties the parts together: the device comes first, because the
 * runtime's texture callbacks and the session's binding use it, then the DLL, negotiation, the
 * instance and the session. Frames then run through entry points looked up in the layer, which
 * sits in front of the scripted runtime. The other functions stand apart and serve tests directly:
 * text conversion and log reading, simulated input, and helper processes.
 */
#include <cstdio>
#include <cstring>
#include <shlobj.h>

#include "support/wine_support.h"

#include <algorithm>
#include <filesystem>

// Expects an absolute path: "/a/b" becomes "Z:\a\b". A relative one would have no backslash after
// the drive and be resolved against the current folder of Z:.
std::string windowsPath(std::string path) {
    for (char& c : path) {
        c = c == '/' ? '\\' : c;
    }
    return "Z:" + path;
}

std::string layerDllPath() {
    return windowsPath(TW_LAYER_DLL);
}

std::string toolPath(const std::string& name) {
    return windowsPath(std::string(TW_TOOLS_DIR) + "/" + name);
}

// When the export is missing this returns false with the DLL still loaded; unload() then frees it.
bool LoadedLayer::load() {
    module = LoadLibraryA(layerDllPath().c_str());
    if (module == nullptr) {
        return false;
    }
    negotiate = reinterpret_cast<PFN_xrNegotiateLoaderApiLayerInterface>(
        reinterpret_cast<void*>(GetProcAddress(module, "xrNegotiateLoaderApiLayerInterface")));
    return negotiate != nullptr;
}

// The entry points fetched earlier keep their values but lead into the freed DLL, so none may be
// called until load() and negotiateAsLoader() have run again.
void LoadedLayer::unload() {
    if (module != nullptr) {
        FreeLibrary(module);
    }
    module = nullptr;
}

// Needs a successful load(). The two entry points are copied whatever the result, so check the
// result before using them.
XrResult LoadedLayer::negotiateAsLoader() {
    const XrNegotiateLoaderInfo loader = loaderInfo();
    XrNegotiateApiLayerRequest request = emptyLayerRequest();
    const XrResult result = negotiate(&loader, "XR_APILAYER_TIDEWRIGHT_overlay", &request);
    getInstanceProcAddr = request.getInstanceProcAddr;
    createApiLayerInstance = request.createApiLayerInstance;
    return result;
}

XrResult LoadedLayer::createInstance(ScriptedRuntime& runtime, XrInstance& instance) {
    const XrInstanceCreateInfo info = simulatorInstanceInfo();
    const XrApiLayerCreateInfo layerInfo = layerCreateInfo(&runtime.nextInfo);
    return createApiLayerInstance(&info, &layerInfo, &instance);
}

// SHGFP_TYPE_CURRENT asks for the folder's present place, so a Documents folder that was moved is
// followed.
std::string dataFolder() {
    wchar_t documents[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents);
    return utf8(documents) + "\\iRacing\\TidewrightVR";
}

std::wstring wide(const std::string& text) {
    // UTF-16 never needs more units than UTF-8 needs bytes, so the size plus a terminator is
    // enough. "é" is two bytes: the buffer holds three units, the call returns 2 with the
    // terminator, and one unit remains. A failed conversion returns 0 and gives an empty string.
    std::wstring out(text.size() + 1, L'\0');
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), int(out.size()));
    out.resize(length > 0 ? size_t(length) - 1 : 0);
    return out;
}

// Asks for the length first, since one UTF-16 unit can take up to three bytes. That length counts
// the terminator, which the last resize drops; if the conversion fails, the single placeholder
// character is dropped instead and the result is empty.
std::string utf8(const std::wstring& text) {
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(length > 0 ? size_t(length) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), length, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

// Binary mode keeps the bytes as they are on disk, carriage returns included; lines() takes those
// off.
std::string readFile(const std::string& path) {
    std::string text;
    if (FILE* file = _wfopen(wide(path).c_str(), L"rb")) {
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
            text.append(buffer, got);
        }
        std::fclose(file);
    }
    return text;
}

// Empty lines in the middle are kept, but a final line end adds none: "a\r\n\r\nb\n" gives "a", ""
// and "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end;
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        out.push_back(line);
        at = end + 1;
    }
    return out;
}

std::vector<std::string> logMessages(const std::string& folder) {
    std::vector<std::string> messages = lines(readFile(folder + "\\tidewright_vr.log"));
    for (std::string& line : messages) {
        // The timestamp is taken to be the first 15 characters; a shorter line has none to cut and
        // stays whole.
        line = line.size() >= 15 ? line.substr(15) : line;
    }
    return messages;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool logged(const std::string& line, const std::string& folder) {
    return hasLine(logMessages(folder), line);
}

size_t linesStarting(const std::string& prefix) {
    size_t count = 0;
    for (const std::string& line : logMessages()) {
        // With start position 0, rfind can match only at the front of the line, which makes this a
        // starts-with test.
        count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

// Deletes by name, so the folder itself and other files in it stay. Files that do not exist are
// passed over.
void removeDataFolder() {
    const std::string folder = dataFolder();
    for (const char* name : {"tidewright_vr.log", "vr_main_config.txt", "vr_inputs_config.txt"}) {
        DeleteFileW(wide(folder + "\\" + name).c_str());
    }
    for (int panel = 3; panel <= 8; ++panel) {
        DeleteFileW(wide(folder + "\\vr_panel" + std::to_string(panel) + "_config.txt").c_str());
    }
    std::error_code ignored; // each car's own panel files
    std::filesystem::remove_all(std::filesystem::path(wide(folder + "\\cars")), ignored);
}

bool D3D11::create() {
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    return SUCCEEDED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                       D3D11_CREATE_DEVICE_BGRA_SUPPORT, levels, 2,
                                       D3D11_SDK_VERSION, &device, nullptr, &context));
}

// Clearing both pointers lets this be called twice, or after a create() that failed.
void D3D11::destroy() {
    if (context != nullptr) {
        context->Release();
    }
    if (device != nullptr) {
        device->Release();
    }
    context = nullptr;
    device = nullptr;
}

// Returns null when creation fails; otherwise the caller owns the one reference. The format has
// four bytes a pixel, which read() counts on.
ID3D11Texture2D* D3D11::createTexture(uint32_t width, uint32_t height) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    ID3D11Texture2D* texture = nullptr;
    device->CreateTexture2D(&desc, nullptr, &texture);
    return texture;
}

// The staging copy starts from the source's own description because CopyResource needs matching
// sizes and formats. Width and height are set even when the result is empty because a step failed.
std::vector<uint8_t> D3D11::read(ID3D11Texture2D* texture, uint32_t& width, uint32_t& height) {
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    width = desc.Width;
    height = desc.Height;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D* staging = nullptr;
    if (FAILED(device->CreateTexture2D(&desc, nullptr, &staging))) {
        return {};
    }
    context->CopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    std::vector<uint8_t> bytes;
    if (SUCCEEDED(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
        bytes.resize(size_t(width) * height * 4);
        // The mapped rows may be padded, so each is copied alone: at width 100 the output advances
        // 400 bytes a row, while the source advances by RowPitch, which can be larger.
        for (uint32_t row = 0; row < height; ++row) {
            std::memcpy(bytes.data() + size_t(row) * width * 4,
                        static_cast<const uint8_t*>(mapped.pData) + size_t(row) * mapped.RowPitch,
                        size_t(width) * 4);
        }
        context->Unmap(staging, 0);
    }
    staging->Release();
    return bytes;
}

// The device is captured by reference, so `d3d` must outlive the runtime's use of makeTexture and
// must not be destroyed before a further swapchain is made.
void serveRealTextures(ScriptedRuntime& runtime, D3D11& d3d) {
    runtime.makeTexture = [&d3d](uint32_t width, uint32_t height) {
        return d3d.createTexture(width, height);
    };
    runtime.freeTexture = [](ID3D11Texture2D* texture) {
        texture->Release();
    };
}

// Sends one change only: a key sent down stays down for the system until a second call sends it
// up.
void sendKey(WORD virtualKey, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
}

// No movement is sent, so the click lands wherever the cursor is.
void sendLeftButton(bool down) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    SendInput(1, &input, sizeof input);
}

// 200 tries 25 ms apart make the five seconds. The handle is closed at once, so this shows that
// the region exists, not that its contents are ready, and does not keep it alive.
bool waitForRegion(const wchar_t* name) {
    for (int i = 0; i < 200; ++i) {
        if (HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, name)) {
            CloseHandle(mapping);
            return true;
        }
        Sleep(25);
    }
    return false;
}

// Stopping one short of the end means a name in last place, with no value after it, yields null.
// The result points into argv.
const char* argument(int argc, char** argv, const char* name) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            return argv[i + 1];
        }
    }
    return nullptr;
}

HANDLE startProgram(const std::string& commandLine) {
    // CreateProcessW may write into the command line it is given, so it gets this local, writable
    // copy.
    std::wstring line = wide(commandLine);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return nullptr;
    }
    // Only the process handle goes to the caller, who has to close it.
    CloseHandle(process.hThread);
    return process.hProcess;
}

bool WineApp::start() {
    if (!d3d.create()) {
        failure = "no Direct3D 11 device (is Xvfb running?)";
        return false;
    }
    // Has to come before the session: createSession() prepares the application's swapchain, whose
    // texture comes from this callback.
    serveRealTextures(runtime, d3d);
    if (!startLayer()) {
        return false;
    }
    if (createSession() != XR_SUCCESS) {
        failure = "session creation failed";
        return false;
    }
    return true;
}

bool WineApp::startLayer() {
    if (!layer.load()) {
        failure = "LoadLibrary of " + layerDllPath() + " failed";
        return false;
    }
    // The order of the two calls matters, since createInstance() calls an entry point that
    // negotiation fills in.
    if (layer.negotiateAsLoader() != XR_SUCCESS ||
        layer.createInstance(runtime, instance) != XR_SUCCESS) {
        failure = "negotiation or instance creation failed";
        return false;
    }
    return true;
}

XrResult WineApp::createSession() {
    XrGraphicsBindingD3D11KHR binding{XR_TYPE_GRAPHICS_BINDING_D3D11_KHR};
    binding.device = d3d.device;
    return createSession(&binding);
}

// `binding` becomes the create info's next pointer, so it must start with a valid OpenXR structure
// header and live until the call returns.
XrResult WineApp::createSession(const void* binding) {
    XrSessionCreateInfo info{XR_TYPE_SESSION_CREATE_INFO, binding};
    info.systemId = 1;
    const XrResult result =
        layer.get<PFN_xrCreateSession>(instance, "xrCreateSession")(instance, &info, &session);
    if (XR_SUCCEEDED(result)) {
        runtime.prepareApplication(session, application);
    }
    return result;
}

XrResult WineApp::destroySession() {
    const XrResult result = layer.get<PFN_xrDestroySession>(instance, "xrDestroySession")(session);
    // Cleared whatever the result, so that stop() does not destroy the same session again.
    session = XR_NULL_HANDLE;
    return result;
}

// Only xrEndFrame's result is returned; xrWaitFrame's is kept in the runtime's
// lastWaitFrameResult. xrBeginFrame is left out, which works because the scripted runtime does not
// check frame order.
XrResult WineApp::frame() {
    XrFrameWaitInfo waitInfo{XR_TYPE_FRAME_WAIT_INFO};
    XrFrameState state{XR_TYPE_FRAME_STATE};
    layer.get<PFN_xrWaitFrame>(instance, "xrWaitFrame")(session, &waitInfo, &state);
    const XrFrameEndInfo& end = application.build(1, state.predictedDisplayTime);
    return layer.get<PFN_xrEndFrame>(instance, "xrEndFrame")(session, &end);
}

bool WineApp::frames(int count) {
    bool succeeded = true;
    for (int i = 0; i < count; ++i) {
        // frame() stands left of the && so that it still runs after an earlier failure; the other
        // way round, the first failure would end the frames.
        succeeded = frame() == XR_SUCCESS && succeeded;
    }
    return succeeded;
}

// The session goes first because destroying it calls into the DLL. Also fit for tidying up after a
// start() that stopped halfway.
void WineApp::stop() {
    if (session != XR_NULL_HANDLE) {
        destroySession();
    }
    layer.unload();
    d3d.destroy();
}

std::vector<uint8_t> WineApp::readLastImage(XrSwapchain swapchain, uint32_t& width,
                                            uint32_t& height) {
    const ObjectRecord* record = runtime.object(ScriptedRuntime::id(swapchain));
    if (record == nullptr || record->swapchain.textures.empty()) {
        return {};
    }
    // Images are handed out in turn, so the one before the next is the last released.
    const auto& chain = record->swapchain;
    const uint32_t count = uint32_t(chain.textures.size());
    // Adding count - 1 instead of subtracting 1 keeps the unsigned sum from wrapping: with three
    // images and nextImage 0 this gives 2, where 0 - 1 would wrap and give 0.
    const uint32_t last = (chain.images.nextImage + count - 1) % count;
    return d3d.read(chain.textures[last], width, height);
}

bool ToolProcess::start(const std::string& tool, const std::string& arguments) {
    stop();
    handle = startProgram("\"" + toolPath(tool) + "\" " + arguments);
    return handle != nullptr;
}

void ToolProcess::stop() {
    if (handle != nullptr) {
        TerminateProcess(handle, 0);
        // TerminateProcess returns before the process is gone, so wait, at most five seconds,
        // before another is started in its place.
        WaitForSingleObject(handle, 5000);
        CloseHandle(handle);
    }
    handle = nullptr;
}

// Closes the handle on success, so true is reported once for each process; later calls return
// false, as they do when nothing was started. Zero milliseconds just polls.
bool ToolProcess::ended(DWORD milliseconds) {
    const bool done =
        handle != nullptr && WaitForSingleObject(handle, milliseconds) == WAIT_OBJECT_0;
    if (done) {
        CloseHandle(handle);
        handle = nullptr;
    }
    return done;
}

double secondsSinceStart() {
    static LARGE_INTEGER frequency{}, start{};
    // A frequency of zero marks the first call, which sets the start and so returns nearly zero.
    if (frequency.QuadPart == 0) {
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
    }
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart - start.QuadPart) / double(frequency.QuadPart);
}
