// What the suites that run the real OpenXR loader share: the loader's registry entries, other
// programs run with their own environment and output, and the folders of one loader's world.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace chain {

// HKLM\SOFTWARE\Khronos\OpenXR\1. Wine's processes count as elevated, and an elevated loader
// reads neither HKCU nor XR_RUNTIME_JSON, so everything is registered for all users here.
enum class LayerKind { implicit, explicitLayer };
void clearOpenXrRegistry();
bool setActiveRuntime(const std::string& manifest);
bool registerLayer(LayerKind kind, const std::string& manifest);
std::vector<std::string> registeredLayers(LayerKind kind);

struct ProgramRun {
    bool started = false;
    bool finished = false; // within the time allowed
    unsigned long exitCode = 0;
    uint64_t exitTime = 0; // when the process ended, in 100 ns since 1601 (a FILETIME)
    std::string output;    // standard output and error, CR LF as the program wrote it
};
// A line for a program's standard input, written once `ready` says so (asked every 100 ms).
struct StandardInput {
    std::function<bool()> ready;
    std::string line;
};
// Runs a command line with extra environment variables (an empty value removes one) and waits
// for it, at most `timeoutMs`; a program still running then is ended. With `input`, the
// program's standard input is a pipe that carries that line and then ends.
ProgramRun run(const std::string& commandLine,
               const std::map<std::string, std::string>& environment = {},
               unsigned long timeoutMs = 30000, const StandardInput* input = nullptr);
// install-layer.cmd and uninstall-layer.cmd as a user starts them, from their own folder.
ProgramRun runScript(const std::string& script, const std::string& arguments = "");

// The machine as a user who installed the package has it, for a session through the loader:
// the registry cleared, the package's install-layer.cmd run, the headset the active runtime and
// the loader's core validation layer registered as an explicit layer. Empty when it all worked,
// else what went wrong.
std::string installForSessions(const std::string& package, const std::string& headsetManifest,
                               const std::string& loaderFolder);

bool contains(const std::string& text, const std::string& part);

bool copyFile(const std::string& from, const std::string& to);
bool writeText(const std::string& path, const std::string& text);
std::string folderOf(const std::string& path);
// A JSON string's content for a Windows path: backslashes doubled.
std::string jsonPath(const std::string& path);

// A plain OpenXR application (loader_client) beside one loader, twice: in a folder named iRacing,
// where the host gate says yes, and in another, where it says no; and a runtime under them, the
// Khronos test runtime where it was built, else the virtual headset. Windows paths throughout.
struct LoaderWorld {
    std::string work;
    std::string loader;  // the folder of the built loader and its layers
    std::string runtime; // the active runtime's manifest
    std::string simulatorClient;
    std::string plainClient;

    bool prepare(const std::string& workFolder, const std::string& loaderFolder,
                 const std::string& clientExe, const std::string& testRuntimeDll,
                 const std::string& headsetManifest);
    // Runs a client and expects it to end.
    ProgramRun client(const std::string& exe, const char* mode,
                      const std::map<std::string, std::string>& environment = {}) const;
};

// The layer names a listing client printed, in its order.
std::vector<std::string> layersListed(const ProgramRun& listing);
// The implicit registrations of our manifest, whatever folder it is in.
std::vector<std::string> ourRegistrations();

// What the tools PC VR users run on their OpenXR layers would flag of our registration, in
// words; empty when they would flag nothing. They look at both HKLM and HKCU: exactly one
// registration of the layer, a DWORD 0 under the implicit key, an absolute manifest path that
// exists, and a library_path in it that resolves to a DLL that exists; and, where asked, a
// layer under Program Files, which sandboxed Store apps can load.
std::vector<std::string> layerToolsFindings(bool underProgramFiles);

// A binary's version resource as GetFileVersionInfoW and VerQueryValueW read it: the fixed
// file version ("1.0.0.0") and the strings of its first language.
struct FileVersion {
    bool found = false;
    std::string fixed;
    std::map<std::string, std::string> strings;
};
FileVersion fileVersion(const std::string& path);

} // namespace chain
