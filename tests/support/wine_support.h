// What the Wine test programs share: the real DLL loaded as the OpenXR loader would, a real
// Direct3D 11 device under Xvfb, and the data folder in the prefix's Documents.
#pragma once

#include <string>
#include <vector>

#include "platform/windows/win32.h"

#include <d3d11.h>

#include "layer/loader_abi.h"
#include "support/loader.h"
#include "support/scripted_runtime.h"
#include "support/shortcut.h"

// A Linux path as Wine's Windows programs see it, on drive Z:.
std::string windowsPath(std::string path);
// The path of the built Tidewright_VR.dll, as Windows sees it.
std::string layerDllPath();

struct LoadedLayer {
    HMODULE module = nullptr;
    PFN_xrNegotiateLoaderApiLayerInterface negotiate = nullptr;
    PFN_xrGetInstanceProcAddr getInstanceProcAddr = nullptr;
    PFN_xrCreateApiLayerInstance createApiLayerInstance = nullptr;

    bool load();
    void unload();
    XrResult negotiateAsLoader();
    // Links the layer into instance creation in front of `runtime`.
    XrResult createInstance(ScriptedRuntime& runtime, XrInstance& instance);
    template <class Function>
    Function get(XrInstance instance, const char* name) {
        PFN_xrVoidFunction function = nullptr;
        getInstanceProcAddr(instance, name, &function);
        return reinterpret_cast<Function>(function);
    }
};

// Text is UTF-8 on this side, UTF-16 to the system, so a path may hold any character.
std::wstring wide(const std::string& text);
std::string utf8(const std::wstring& text);

std::string dataFolder();                      // <Documents>\iRacing\TidewrightVR
std::string readFile(const std::string& path); // empty when it cannot be read
// The text's lines without their line ends.
std::vector<std::string> lines(const std::string& text);
// The log's lines in `folder`, timestamps cut off.
std::vector<std::string> logMessages(const std::string& folder = dataFolder());
// Whether the lines hold this one; whether the log in `folder` does.
bool hasLine(const std::vector<std::string>& lines, const std::string& line);
bool logged(const std::string& line, const std::string& folder = dataFolder());
// How many of the log's lines start with `prefix`.
size_t linesStarting(const std::string& prefix);
void removeDataFolder(); // the log and the panel files, each car's too

// Direct3D 11 on whatever adapter Wine offers (llvmpipe under Xvfb).
struct D3D11 {
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    bool create();
    void destroy();
    ID3D11Texture2D* createTexture(uint32_t width, uint32_t height);
    // Copies the texture to a staging texture and reads its rows, tightly packed.
    std::vector<uint8_t> read(ID3D11Texture2D* texture, uint32_t& width, uint32_t& height);
};

// Lets the scripted runtime hand out real textures of this device.
void serveRealTextures(ScriptedRuntime& runtime, D3D11& d3d);

// The driver's keys and left mouse button, through the system's input queue, so that they
// reach GetAsyncKeyState as real ones do.
void sendKey(WORD virtualKey, bool down);
void sendLeftButton(bool down);
// Ctrl+Shift+letter in the three moments of support/shortcut.h, each given a moment to settle
// and then `frame` to let the layer poll it.
template <class Frame>
void sendShortcut(WORD letter, Frame&& frame) {
    for (const ShortcutMoment& moment : shortcutMoments(letter)) {
        for (const KeyChange& change : moment) {
            sendKey(WORD(change.key), change.down);
        }
        Sleep(20);
        frame();
    }
}

// Waits, at most five seconds, until another process has created the named region.
bool waitForRegion(const wchar_t* name);
// The value that follows `name` on the command line, or null.
const char* argument(int argc, char** argv, const char* name);

// Starts a program of the build (a publisher) and returns its process handle. The command line
// is UTF-8.
HANDLE startProgram(const std::string& commandLine);
std::string toolPath(const std::string& name);

// A program of the build's tools folder (a publisher, a helper) that runs beside a test and is
// ended with it.
struct ToolProcess {
    HANDLE handle = nullptr;

    ToolProcess() = default;
    ToolProcess(const std::string& tool, const std::string& arguments) { start(tool, arguments); }
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;
    ~ToolProcess() { stop(); }

    // Ends the one still running first; false when the program did not start.
    bool start(const std::string& tool, const std::string& arguments);
    void stop();
    // True when it ended by itself within the time.
    bool ended(DWORD milliseconds);
};

// Seconds since the program first asked, on the performance counter.
double secondsSinceStart();

// The simulator played end to end: Direct3D 11, the layer in front of the scripted runtime, an
// instance and a session with the D3D11 binding, and frames with one projection layer.
struct WineApp {
    D3D11 d3d;
    ScriptedRuntime runtime;
    LoadedLayer layer;
    XrInstance instance = XR_NULL_HANDLE;
    XrSession session = XR_NULL_HANDLE;
    ApplicationFrame application;

    // Everything up to a created session; false (with the reason in `failure`) if a step fails.
    bool start();
    // The layer loaded and an instance made, for sessions on a device of the test's own.
    bool startLayer();
    XrResult createSession();
    // A session whose create info carries that graphics binding.
    XrResult createSession(const void* binding);
    XrResult destroySession();
    XrResult frame();
    bool frames(int count); // true when every one succeeded
    void stop();            // destroys the session if it lives, and unloads the layer
    // The image of the swapchain that was acquired last, read back from its texture.
    std::vector<uint8_t> readLastImage(XrSwapchain swapchain, uint32_t& width, uint32_t& height);
    std::string failure;
};
