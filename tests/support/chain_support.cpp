/*
 * Sets up the registry entries and folders through which the OpenXR loader finds its runtime and
 * API layers, runs programs against that setup, and inspects what an installation left behind. The
 * machine-wide registry is the shared state: clearing it drops the active runtime and the layer
 * lists together, so it has to come before anything is registered, as in installForSessions.
 * Programs go through run, whose result carries the output, the exit code and whether the program
 * ended in time; layersListed takes layer names from such output. The inspecting functions report
 * problems as text or as partly filled results, so one fault does not hide the next.
 */
#include "support/chain_support.h"

#include <cstring>
#include <cwchar>
#include <fstream>

#include "platform/windows/win32.h"

#include "support/wine_support.h"
#include <shlobj.h>

namespace chain {

namespace {

const wchar_t* const openXrKey = L"SOFTWARE\\Khronos\\OpenXR\\1";

// The path has no root, so the caller picks the hive: registerLayer and registeredLayers use it
// under HKEY_LOCAL_MACHINE, layerToolsFindings under HKEY_CURRENT_USER as well.
std::wstring layerKey(LayerKind kind) {
    return std::wstring(openXrKey) +
           (kind == LayerKind::implicit ? L"\\ApiLayers\\Implicit" : L"\\ApiLayers\\Explicit");
}

// The process's environment with some variables replaced, as CreateProcessW takes it.
std::vector<wchar_t> environmentBlock(const std::map<std::string, std::string>& changes) {
    std::map<std::wstring, std::wstring> variables;
    wchar_t* block = GetEnvironmentStringsW();
    // The block is a row of null-terminated strings closed by an empty one, so the walk steps over
    // each entry's own terminator and stops at the empty string.
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        // Searching from the second character keeps entries such as "=C:=C:\work" whole: the name
        // is "=C:" and the value "C:\work".
        const wchar_t* equals = std::wcschr(entry + 1, L'='); // names may start with '='
        if (equals != nullptr) {
            variables[std::wstring(entry, equals)] = equals + 1;
        }
    }
    FreeEnvironmentStringsW(block);
    for (const auto& [name, value] : changes) {
        // An empty value removes the variable from the child's environment; it cannot be used to
        // pass a variable that is set but empty.
        if (value.empty()) {
            variables.erase(wide(name));
        } else {
            variables[wide(name)] = wide(value);
        }
    }
    std::vector<wchar_t> out;
    for (const auto& [name, value] : variables) {
        const std::wstring entry = name + L"=" + value;
        out.insert(out.end(), entry.begin(), entry.end());
        out.push_back(L'\0');
    }
    // Each entry already ends in a null; this further one marks the end of the whole block,
    // without which CreateProcessW would read past it.
    out.push_back(L'\0');
    return out;
}

} // namespace

// Removes the active runtime and both layer lists for the whole machine, but nothing under
// HKEY_CURRENT_USER. The result is ignored, so a key that does not exist is no error.
void clearOpenXrRegistry() {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, openXrKey);
}

bool setActiveRuntime(const std::string& manifest) {
    const std::wstring value = wide(manifest);
    // RegSetKeyValueW creates the key when it is absent, so this works straight after
    // clearOpenXrRegistry. The size is in bytes and includes the terminator: a path of 9
    // characters takes (9 + 1) * 2 = 20 bytes.
    return RegSetKeyValueW(HKEY_LOCAL_MACHINE, openXrKey, L"ActiveRuntime", REG_SZ, value.c_str(),
                           DWORD((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool registerLayer(LayerKind kind, const std::string& manifest) {
    // The loader reads the data as a "disabled" flag: 0 switches the layer on and another number
    // switches it off. The manifest's path is the value's name, not its data, so registering the
    // same path again overwrites the one entry.
    const DWORD enabled = 0;
    return RegSetKeyValueW(HKEY_LOCAL_MACHINE, layerKey(kind).c_str(), wide(manifest).c_str(),
                           REG_DWORD, &enabled, sizeof enabled) == ERROR_SUCCESS;
}

// Lists the value names, which are manifest paths, in the machine-wide key. A key that cannot be
// opened gives an empty list, the same as a key without layers.
std::vector<std::string> registeredLayers(LayerKind kind) {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, layerKey(kind).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return names;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[1024];
        // RegEnumValueW takes the buffer's size here and overwrites it with the name's length, so
        // it has to be set afresh for every value.
        DWORD length = 1024;
        if (RegEnumValueW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        names.push_back(utf8(name));
    }
    RegCloseKey(key);
    return names;
}

// Runs a program to its end or to the timeout and collects stdout and stderr together, in one
// file. With input given, its line is written to the program's stdin once ready() says so, and
// that waiting counts against the same timeout.
ProgramRun run(const std::string& commandLine,
               const std::map<std::string, std::string>& environment, unsigned long timeoutMs,
               const StandardInput* input) {
    ProgramRun result;
    // Output goes to a file, not a pipe: a pipe can stay open in a helper process of Wine's.
    char folder[MAX_PATH];
    char file[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    GetTempFileNameA(folder, "twr", 0, file);
    // The child can write to the file only if its handle is inheritable, which goes together with
    // the TRUE passed to CreateProcessW for inheriting handles.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE output = CreateFileA(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE inputRead = nullptr, inputWrite = nullptr;
    if (input != nullptr && CreatePipe(&inputRead, &inputWrite, &inherit, 0)) {
        SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0); // only the child's end
        startup.hStdInput = inputRead;
    }
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line it is given, so it gets a modifiable string
    // of its own.
    std::wstring line = wide(commandLine);
    std::vector<wchar_t> block = environmentBlock(environment);
    result.started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                       block.data(), nullptr, &startup, &process) != 0;
    CloseHandle(output);
    // The child has its own copy of the read end. With ours closed, the pipe breaks when the child
    // ends, and a late write fails instead of filling a pipe that nobody reads.
    if (inputRead != nullptr) {
        CloseHandle(inputRead);
    }
    if (result.started && inputWrite != nullptr) {
        const ULONGLONG until = GetTickCount64() + timeoutMs;
        // The wait on the process doubles as the pause between polls: ready() is asked about every
        // 100 ms, and the loop ends early if the program exits before its line is due.
        while (GetTickCount64() < until &&
               WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT) {
            if (input->ready()) {
                DWORD written = 0;
                WriteFile(inputWrite, input->line.data(), DWORD(input->line.size()), &written,
                          nullptr);
                break;
            }
        }
        // What is left of the timeout goes to the final wait: with 10,000 ms given and the line
        // sent after 3,000, 7,000 remain. Once the time is used up this is 0, and unsigned
        // subtraction cannot wrap.
        const ULONGLONG now = GetTickCount64();
        timeoutMs = until > now ? DWORD(until - now) : 0;
    }
    // Closing the last write end gives the program an end of file after its line, so one that
    // reads stdin to the end can finish.
    if (inputWrite != nullptr) {
        CloseHandle(inputWrite);
    }
    if (result.started) {
        result.finished = WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0;
        if (!result.finished) {
            TerminateProcess(process.hProcess, 1);
            // TerminateProcess returns before the process is gone; the wait lets it end before its
            // exit code, times and output file are read. A program stopped this way has finished
            // false and exit code 1.
            WaitForSingleObject(process.hProcess, 5000);
        }
        GetExitCodeProcess(process.hProcess, &result.exitCode);
        FILETIME created{}, exited{}, kernel{}, user{};
        if (GetProcessTimes(process.hProcess, &created, &exited, &kernel, &user)) {
            // Joins the two halves into one count of 100 ns steps since 1601 in UTC, so exit times
            // of different runs can be compared as plain numbers.
            result.exitTime = uint64_t(exited.dwHighDateTime) << 32 | exited.dwLowDateTime;
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    result.output = readFile(file);
    DeleteFileA(file);
    return result;
}

// For the script C:\a b\x.cmd and the argument /q the line is cmd.exe /c ""C:\a b\x.cmd" /q", of
// which cmd runs "C:\a b\x.cmd" /q.
ProgramRun runScript(const std::string& script, const std::string& arguments) {
    // cmd strips the outer quotes of what follows /c, so the script's quoted path survives.
    return run("cmd.exe /c \"\"" + script + "\" " + arguments + "\"");
}

// Returns an empty string on success, otherwise the first step that failed; steps already done are
// not undone. Clearing comes first because it would wipe the registrations made by the later
// steps.
std::string installForSessions(const std::string& package, const std::string& headsetManifest,
                               const std::string& loaderFolder) {
    clearOpenXrRegistry();
    const ProgramRun installed = runScript(package + "\\install-layer.cmd");
    if (installed.exitCode != 0) {
        return "install-layer.cmd failed: " + installed.output;
    }
    if (!setActiveRuntime(headsetManifest)) {
        return "could not make " + headsetManifest + " the active runtime";
    }
    // An explicit layer is only made known to the loader here; it loads when an application or the
    // environment asks for it by name.
    if (!registerLayer(LayerKind::explicitLayer,
                       loaderFolder + "\\XrApiLayer_core_validation.json")) {
        return "could not register the core validation layer";
    }
    return "";
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool copyFile(const std::string& from, const std::string& to) {
    // FALSE lets the copy replace an existing file, so a folder can be prepared again over an
    // earlier run.
    return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

bool writeText(const std::string& path, const std::string& text) {
    // Binary mode keeps each \n as one byte instead of turning it into \r\n.
    std::ofstream file(path, std::ios::binary);
    file << text;
    return bool(file);
}

// Only backslashes count as separators. "C:\a\b.dll" gives "C:\a", and a bare file name gives ".",
// the current folder.
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Escapes backslashes and nothing else, which is enough for Windows paths, as they cannot contain
// quotes or control characters.
std::string jsonPath(const std::string& path) {
    std::string out;
    for (const char c : path) {
        out += c;
        if (c == '\\') {
            out += '\\';
        }
    }
    return out;
}

// Lays out one client program twice, under different folders and names, so tests can compare how
// the layer treats the two. Each copy gets the loader DLL beside it, since Windows looks in the
// program's own folder for its DLLs.
bool LoaderWorld::prepare(const std::string& workFolder, const std::string& loaderFolder,
                          const std::string& clientExe, const std::string& testRuntimeDll,
                          const std::string& headsetManifest) {
    work = workFolder;
    loader = loaderFolder;
    simulatorClient = work + "\\iRacing\\iRacingLoaderClient.exe";
    plainClient = work + "\\Other\\LoaderClient.exe";
    // Results are ignored because the folders may exist already. CreateDirectoryA makes one level
    // only, so the parent of the work folder must exist and the work folder must come before its
    // subfolders.
    CreateDirectoryA(work.c_str(), nullptr);
    for (const char* folder : {"iRacing", "Other", "runtime"}) {
        CreateDirectoryA((work + "\\" + folder).c_str(), nullptr);
    }
    const std::string loaderDll = loader + "\\libopenxr_loader.dll";
    runtime = headsetManifest;
    // If the test runtime cannot be copied, the headset's manifest stays the runtime and
    // preparation goes on. The manifest written here names its library relative to its own folder,
    // so the two must stay together.
    if (copyFile(testRuntimeDll, work + "\\runtime\\libtest_runtime.dll")) {
        runtime = work + "\\runtime\\test_runtime.json";
        writeText(runtime, "{\n    \"file_format_version\": \"1.0.0\",\n    \"runtime\": {\n"
                           "        \"library_path\": \".\\\\libtest_runtime.dll\"\n    }\n}\n");
    }
    return copyFile(clientExe, simulatorClient) && copyFile(clientExe, plainClient) &&
           copyFile(loaderDll, folderOf(simulatorClient) + "\\libopenxr_loader.dll") &&
           copyFile(loaderDll, folderOf(plainClient) + "\\libopenxr_loader.dll");
}

ProgramRun LoaderWorld::client(const std::string& exe, const char* mode,
                               const std::map<std::string, std::string>& environment) const {
    return run("\"" + exe + "\" " + mode, environment);
}

std::vector<std::string> layersListed(const ProgramRun& listing) {
    std::vector<std::string> names;
    for (const std::string& line : lines(listing.output)) {
        if (line.rfind("layer ", 0) == 0) {
            // The name runs from index 6 to the next space: in "layer XR_foo 1" that space is at
            // 12, giving 12 - 6 = 6 characters, "XR_foo". Without a second space the count is huge
            // and substr takes the rest of the line.
            names.push_back(line.substr(6, line.find(' ', 6) - 6));
        }
    }
    return names;
}

std::vector<std::string> ourRegistrations() {
    std::vector<std::string> ours;
    for (const std::string& name : registeredLayers(LayerKind::implicit)) {
        if (contains(name, "Tidewright_VR.json")) {
            ours.push_back(name);
        }
    }
    return ours;
}

// Fills in what it can and returns early at the first missing piece. The fixed version may
// therefore be set while found is still false; found needs the translation table too, but not any
// particular string.
FileVersion fileVersion(const std::string& path) {
    FileVersion version;
    const std::wstring file = wide(path);
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), nullptr);
    std::vector<uint8_t> data(size);
    if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, data.data())) {
        return version;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) &&
        fixed != nullptr) {
        version.fixed = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                        std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                        std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                        std::to_string(LOWORD(fixed->dwFileVersionLS));
    }
    struct Translation {
        WORD language, codePage;
    };
    // VerQueryValueW hands out pointers into data, so that buffer has to outlive every use of
    // them.
    Translation* translation = nullptr;
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translation), &length) ||
        length < sizeof(Translation)) {
        return version;
    }
    wchar_t block[64];
    // The string table is named by language and code page in hex: 0x0409 with 1200 (0x04b0) gives
    // \StringFileInfo\040904b0\. Only the first translation is read.
    std::swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language,
                  translation->codePage);
    for (const wchar_t* name :
         {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName", L"LegalCopyright",
          L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
        wchar_t* value = nullptr;
        if (VerQueryValueW(data.data(), (std::wstring(block) + name).c_str(),
                           reinterpret_cast<void**>(&value), &length) &&
            value != nullptr) {
            version.strings[utf8(name)] = utf8(value);
        }
    }
    version.found = true;
    return version;
}

// Checks both hives and both layer kinds for exactly one sound registration and returns a sentence
// for each problem; an empty list means none was found. The place under Program Files is checked
// only on request.
std::vector<std::string> layerToolsFindings(bool underProgramFiles) {
    std::vector<std::string> findings;
    struct Registration {
        std::string root, manifest;
        DWORD type, data;
    };
    std::vector<Registration> ours;
    for (const auto& [root, rootName] :
         {std::pair{HKEY_LOCAL_MACHINE, "HKLM"}, std::pair{HKEY_CURRENT_USER, "HKCU"}}) {
        for (LayerKind kind : {LayerKind::implicit, LayerKind::explicitLayer}) {
            HKEY key = nullptr;
            if (RegOpenKeyExW(root, layerKey(kind).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
                continue;
            }
            for (DWORD index = 0;; ++index) {
                wchar_t name[1024];
                // Data starts at a value other than 0, so a registration whose data was not read
                // does not pass for the expected DWORD 0.
                DWORD length = 1024, type = 0, data = 0xFFFFFFFF, size = sizeof data;
                const LONG read = RegEnumValueW(key, index, name, &length, nullptr, &type,
                                                reinterpret_cast<BYTE*>(&data), &size);
                // A value with more than four bytes of data, such as a long string, gives
                // ERROR_MORE_DATA. The scan goes on past it, since stopping would leave the values
                // after it unseen.
                if (read != ERROR_SUCCESS && read != ERROR_MORE_DATA) {
                    break;
                }
                const std::string manifest = utf8(name);
                if (contains(manifest, "Tidewright_VR.json")) {
                    if (kind != LayerKind::implicit) {
                        findings.push_back(std::string(rootName) + ": registered as explicit");
                    }
                    // An explicit registration is counted as well as reported, so beside an
                    // implicit one it also makes the total wrong.
                    ours.push_back({rootName, manifest, type, data});
                }
            }
            RegCloseKey(key);
        }
    }
    if (ours.size() != 1) {
        findings.push_back(std::to_string(ours.size()) + " registrations of the layer");
    }
    for (const Registration& registration : ours) {
        const std::string& manifest = registration.manifest;
        if (registration.type != REG_DWORD || registration.data != 0) {
            findings.push_back(registration.root + " " + manifest + ": not a DWORD 0");
        }
        if (manifest.size() < 3 || manifest[1] != ':' || manifest[2] != '\\') {
            findings.push_back(manifest + ": not an absolute path");
        }
        const std::string text = readFile(manifest);
        if (text.empty()) {
            findings.push_back(manifest + ": no such manifest");
            continue;
        }
        // "library_path": "<path>", a JSON string with its backslashes doubled.
        const size_t key = text.find("\"library_path\"");
        // A missing piece carries npos through the searches, because a search starting at npos
        // finds nothing; the one test of close covers a missing key, colon or quote.
        const size_t open = key == std::string::npos ? key : text.find('"', text.find(':', key));
        const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
        if (close == std::string::npos) {
            findings.push_back(manifest + ": no library_path");
            continue;
        }
        std::string library;
        for (size_t at = open + 1; at < close; ++at) {
            library += text[at];
            // Having copied a backslash, this skips its twin: .\\x.dll in the file becomes
            // .\x.dll. Other escapes are copied as they stand.
            at += text[at] == '\\' && at + 1 < close && text[at + 1] == '\\' ? 1 : 0;
        }
        const bool absolute = library.size() > 2 && library[1] == ':';
        // A relative library path is taken from the manifest's folder, as the loader does, and not
        // from the current folder.
        const std::string resolved = absolute ? library : folderOf(manifest) + "\\" + library;
        if (GetFileAttributesA(resolved.c_str()) == INVALID_FILE_ATTRIBUTES) {
            findings.push_back(manifest + ": its library " + resolved + " does not exist");
        }
        char programFiles[MAX_PATH] = {};
        SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles);
        // The closing backslash keeps "C:\Program Files (x86)\..." from matching "C:\Program
        // Files". The comparison ignores case, as Windows paths do.
        const std::string under = std::string(programFiles) + "\\";
        if (underProgramFiles && _strnicmp(manifest.c_str(), under.c_str(), under.size()) != 0) {
            findings.push_back(manifest + ": not under " + programFiles);
        }
    }
    return findings;
}

} // namespace chain
