// Shows any desktop window in the headset: captures the window's client area and publishes it
// into a panel's region, as a companion app does.
//
//   tidewright_window_publisher (--window TEXT | --process NAME.exe) [--panel main|inputs|3..8]
//                               [--fps N] [--crop X,Y,W,H] [--seconds S] [--wait]
// --window: a window whose title holds TEXT, in any case; --process: a top-level window of that
// program. Of several, the largest shown one. --wait: wait for the window to open rather than
// end. It ends with 3 when no window matches, 4 when the window cannot be captured, 2 on a
// wrong command line, 1 when the region cannot be made.
#include <cstdio>
#include <cwchar>
#include <string>

#include "panels/frame_source_layout.h"
#include "platform/windows/win32.h"
#include "tools/window_publisher/desktop_windows.h"

#include <shellapi.h>

namespace {

using window_publisher::Options;

void say(const std::wstring& line) {
    const std::wstring text = line + L"\n";
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0, written = 0;
    if (GetConsoleMode(out, &mode)) {
        WriteConsoleW(out, text.c_str(), DWORD(text.size()), &written, nullptr);
        return;
    }
    // A pipe or a file: UTF-8, whatever the console's code page.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(size_t(std::max(size, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

int usage(const wchar_t* problem) {
    say(problem);
    say(L"usage: tidewright_window_publisher (--window TEXT | --process NAME.exe) "
        L"[--panel main|inputs|3..8] [--fps N] [--crop X,Y,W,H] [--seconds S] [--wait]");
    return 2;
}

struct Panel {
    const wchar_t* region;
    std::wstring name;
};

bool panelOf(const std::wstring& text, Panel& panel) {
    if (text == L"main") {
        panel = {frame_source::mainRegionName, L"Main"};
        return true;
    }
    if (text == L"inputs") {
        panel = {frame_source::inputsRegionName, L"Inputs"};
        return true;
    }
    if (text.size() == 1 && text[0] >= L'3' && text[0] <= L'8') {
        panel = {frame_source::extraRegionNames[text[0] - L'3'], L"panel " + text};
        return true;
    }
    return false;
}

} // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    Options options;
    Panel panel{frame_source::mainRegionName, L"Main"};
    for (int i = 1; i < argc; ++i) {
        const std::wstring name = argv[i];
        if (name == L"--wait") {
            options.wait = true;
            continue;
        }
        if (i + 1 >= argc) {
            return usage((name + L" needs a value.").c_str());
        }
        const std::wstring value = argv[++i];
        if (name == L"--window") {
            options.query.titlePart = value;
        } else if (name == L"--process") {
            options.query.program = value;
        } else if (name == L"--panel") {
            if (!panelOf(value, panel)) {
                return usage(L"--panel takes main, inputs or 3 to 8.");
            }
        } else if (name == L"--fps") {
            options.fps = std::wcstod(value.c_str(), nullptr);
            if (!(options.fps >= 1 && options.fps <= 240)) {
                return usage(L"--fps takes 1 to 240.");
            }
        } else if (name == L"--seconds") {
            options.seconds = std::wcstod(value.c_str(), nullptr);
        } else if (name == L"--crop") {
            unsigned x = 0, y = 0, w = 0, h = 0;
            if (std::swscanf(value.c_str(), L"%u,%u,%u,%u", &x, &y, &w, &h) != 4 || w == 0 ||
                h == 0) {
                return usage(L"--crop takes X,Y,WIDTH,HEIGHT within the client area.");
            }
            options.crop = window_picture::Rect{x, y, w, h};
        } else {
            return usage((L"Unknown option " + name + L".").c_str());
        }
    }
    LocalFree(argv);
    if (options.query.titlePart.empty() == options.query.program.empty()) {
        return usage(L"Name the window with --window TEXT or with --process NAME.exe.");
    }
    options.panelName = panel.name;

    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        DWORD(frame_source::regionSize), panel.region);
    auto* region = mapping != nullptr
                       ? static_cast<uint8_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0,
                                                             frame_source::regionSize))
                       : nullptr;
    if (region == nullptr) {
        wchar_t line[160];
        std::swprintf(line, 160, L"Could not make the panel's region (error %lu).", GetLastError());
        say(line);
        return 1;
    }
    const int exit =
        window_publisher::run(options, *window_publisher::windowsDesktop(), region, say);
    UnmapViewOfFile(region);
    CloseHandle(mapping);
    return exit;
}
