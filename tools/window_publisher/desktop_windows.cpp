#include "desktop_windows.h"

#include <cstring>
#include <map>

#include "platform/windows/win32.h"
#include "tools/dib.h"

#include <dwmapi.h>

namespace window_publisher {

namespace {

constexpr DWORD captureTimeoutMs = 1000;
// What a capture that drew nothing leaves in every pixel: no window draws all of its client
// area in this one colour with this alpha.
constexpr uint32_t untouched = 0x01FE02FD;

HWND handleOf(uint64_t window) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(window));
}

// A top-down 32-bit DIB section with a memory DC that draws into it, and a bitmap of the
// screen's own format that a window's device context copies into faster (under Wine, 0.9 ms
// for 800 x 450 where the DIB section takes 2.3 ms), read back into the DIB section's bits.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    uint8_t* bits = nullptr;
    BITMAPINFO info{};
    HDC deviceDc = nullptr;
    HBITMAP device = nullptr;
    HGDIOBJ oldDevice = nullptr;
    uint32_t width = 0, height = 0;

    bool create(uint32_t w, uint32_t h) {
        release();
        info = topDownDib(w, h);
        dc = CreateCompatibleDC(nullptr);
        void* memory = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
        HDC screen = GetDC(nullptr);
        deviceDc = CreateCompatibleDC(screen);
        device = CreateCompatibleBitmap(screen, int(w), int(h));
        ReleaseDC(nullptr, screen);
        if (dc == nullptr || bitmap == nullptr || deviceDc == nullptr || device == nullptr) {
            release();
            return false;
        }
        old = SelectObject(dc, bitmap);
        oldDevice = SelectObject(deviceDc, device);
        bits = static_cast<uint8_t*>(memory);
        width = w;
        height = h;
        return true;
    }
    void release() {
        if (dc != nullptr) {
            SelectObject(dc, old);
            DeleteDC(dc);
        }
        if (bitmap != nullptr) {
            DeleteObject(bitmap);
        }
        if (deviceDc != nullptr) {
            SelectObject(deviceDc, oldDevice);
            DeleteDC(deviceDc);
        }
        if (device != nullptr) {
            DeleteObject(device);
        }
        *this = Canvas{};
    }
    // The device bitmap's pixels into the DIB section's bits; the bitmap may not stay selected.
    bool readDevice() {
        SelectObject(deviceDc, oldDevice);
        const int rows = GetDIBits(dc, device, 0, UINT(height), bits, &info, DIB_RGB_COLORS);
        oldDevice = SelectObject(deviceDc, device);
        return rows == int(height);
    }
    bool untouchedEverywhere() const {
        const size_t count = size_t(width) * height;
        for (size_t i = 0; i < count; ++i) {
            uint32_t pixel;
            std::memcpy(&pixel, bits + i * 4, 4);
            if (pixel != untouched) {
                return false;
            }
        }
        return true;
    }
};

// The capture thread: one request at a time, into a canvas the caller keeps for it.
struct Capturer {
    HANDLE thread = nullptr;
    HANDLE go = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE finished = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The request, written before `go` is set and read back after `finished`.
    HWND window = nullptr;
    Method method = Method::printWindow;
    Canvas* canvas = nullptr;
    bool deciding = false;
    Capture::Outcome outcome = Capture::failed;
    bool running = false; // a request is out and has not finished

    static DWORD WINAPI main(void* self) {
        auto& capturer = *static_cast<Capturer*>(self);
        for (;;) {
            WaitForSingleObject(capturer.go, INFINITE);
            capturer.outcome = capturer.take();
            SetEvent(capturer.finished);
        }
    }

    HWND heldFor = nullptr;
    HDC held = nullptr;
    void releaseHeld() {
        if (held != nullptr) {
            ReleaseDC(heldFor, held);
        }
        held = nullptr;
        heldFor = nullptr;
    }

    Capture::Outcome take() {
        Canvas& c = *canvas;
        if (method == Method::printWindow) {
            if (deciding) {
                std::fill_n(reinterpret_cast<uint32_t*>(c.bits), size_t(c.width) * c.height,
                            untouched);
            }
            // PW_CLIENTONLY | PW_RENDERFULLCONTENT: the client area, with what DirectX and
            // DirectComposition draw (Windows 8.1 and later).
            const BOOL drawn = PrintWindow(window, c.dc, 0x1 | 0x2);
            GdiFlush();
            if (!drawn) {
                return Capture::failed;
            }
            return deciding && c.untouchedEverywhere() ? Capture::drewNothing : Capture::taken;
        }
        if (method == Method::screen) {
            POINT origin{0, 0};
            HDC screen = ClientToScreen(window, &origin) ? GetDC(nullptr) : nullptr;
            if (screen == nullptr) {
                return Capture::failed;
            }
            // CAPTUREBLT: the screen with its layered windows; into the DIB section, which
            // keeps the alpha the screen holds.
            const BOOL copied = BitBlt(c.dc, 0, 0, int(c.width), int(c.height), screen, origin.x,
                                       origin.y, SRCCOPY | CAPTUREBLT);
            ReleaseDC(nullptr, screen);
            GdiFlush();
            return copied ? Capture::taken : Capture::failed;
        }
        // The window's device context is kept from one capture to the next: asking for it anew
        // costs a tenth of the copy.
        if (window != heldFor) {
            releaseHeld();
            held = GetDC(window);
            heldFor = held != nullptr ? window : nullptr;
        }
        if (held == nullptr) {
            return Capture::failed;
        }
        const BOOL copied =
            BitBlt(c.deviceDc, 0, 0, int(c.width), int(c.height), held, 0, 0, SRCCOPY);
        if (!copied) {
            releaseHeld(); // asked for anew next time
            return Capture::failed;
        }
        return c.readDevice() ? Capture::taken : Capture::failed;
    }
};

// The integrity level of a process's token: 0x2000 medium, 0x3000 high; 0 when it cannot be
// read.
DWORD integrityOf(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) {
        return 0;
    }
    uint8_t buffer[64];
    DWORD size = 0;
    DWORD level = 0;
    if (GetTokenInformation(token, TokenIntegrityLevel, buffer, sizeof buffer, &size)) {
        const auto* label = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer);
        const DWORD count = *GetSidSubAuthorityCount(label->Label.Sid);
        level = count > 0 ? *GetSidSubAuthority(label->Label.Sid, count - 1) : 0;
    }
    CloseHandle(token);
    return level;
}

std::wstring programOf(DWORD processId) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) {
        return L"";
    }
    wchar_t path[MAX_PATH];
    DWORD length = MAX_PATH;
    std::wstring name;
    if (QueryFullProcessImageNameW(process, 0, path, &length)) {
        name.assign(path, length);
        const size_t slash = name.find_last_of(L"\\/");
        if (slash != std::wstring::npos) {
            name.erase(0, slash + 1);
        }
    }
    CloseHandle(process);
    return name;
}

class WindowsDesktop final : public Desktop {
public:
    WindowsDesktop() {
        QueryPerformanceFrequency(&frequency);
        ownIntegrity = integrityOf(GetCurrentProcess());
        capturer.thread = CreateThread(nullptr, 0, &Capturer::main, &capturer, 0, nullptr);
        timer =
            CreateWaitableTimerExW(nullptr, nullptr, 0x2 /* HIGH_RESOLUTION */, TIMER_ALL_ACCESS);
        SetConsoleCtrlHandler(&WindowsDesktop::onCtrl, TRUE);
    }

    std::vector<window_choice::Window> windows() override {
        std::vector<window_choice::Window> all;
        EnumWindows(
            [](HWND window, LPARAM into) -> BOOL {
                static_cast<WindowsDesktop*>(reinterpret_cast<void*>(into))->list(window);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(this));
        all.swap(listed);
        programs.clear();
        return all;
    }

    Details details(uint64_t id) override {
        const HWND window = handleOf(id);
        Details d;
        if (!IsWindow(window)) {
            return d;
        }
        d.shown = !IsWindowVisible(window) ? Shown::hidden
                  : IsIconic(window)       ? Shown::minimised
                                           : Shown::shown;
        RECT client{};
        GetClientRect(window, &client);
        d.clientWidth = uint32_t(std::max<LONG>(client.right, 0));
        d.clientHeight = uint32_t(std::max<LONG>(client.bottom, 0));
        // What changes seldom is asked twice a second: each question is a trip to the window
        // manager, and the capture's own cost is what the driver's machine pays for.
        if (window != lasting.window || now() - lasting.askedAt >= 0.5) {
            lasting = askLasting(window);
        }
        if (lasting.cloaked && d.shown == Shown::shown) {
            d.shown = Shown::hidden;
        }
        d.transparency = lasting.transparency;
        d.ownPictureOnly = lasting.ownPictureOnly;
        d.refusesCapture = lasting.refusesCapture;
        d.higherIntegrity = lasting.higherIntegrity;
        d.notAnswering = lasting.notAnswering;
        return d;
    }

    Capture capture(uint64_t id, Method method, uint32_t width, uint32_t height,
                    bool deciding) override {
        if (capturer.running) {
            // Still inside the window's last capture: see whether it came back meanwhile.
            if (WaitForSingleObject(capturer.finished, 0) != WAIT_OBJECT_0) {
                return {Capture::busy, nullptr};
            }
            capturer.running = false; // its late picture is not used
        }
        Canvas& into = canvases[1 - lastTaken];
        if ((into.width != width || into.height != height) && !into.create(width, height)) {
            return {Capture::failed, nullptr};
        }
        capturer.window = handleOf(id);
        capturer.method = method;
        capturer.canvas = &into;
        capturer.deciding = deciding;
        capturer.running = true;
        SetEvent(capturer.go);
        if (WaitForSingleObject(capturer.finished, captureTimeoutMs) != WAIT_OBJECT_0) {
            return {Capture::timedOut, nullptr};
        }
        capturer.running = false;
        if (capturer.outcome == Capture::taken) {
            lastTaken = 1 - lastTaken;
        }
        return {capturer.outcome, capturer.outcome == Capture::taken ? into.bits : nullptr};
    }

    double now() override {
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        return double(counter.QuadPart) / double(frequency.QuadPart);
    }

    void waitUntil(double time) override {
        const double seconds = time - now();
        if (seconds <= 0) {
            return;
        }
        LARGE_INTEGER due;
        due.QuadPart = -LONGLONG(seconds * 1e7); // relative, in 100 ns
        if (timer != nullptr && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
            WaitForSingleObject(timer, DWORD(seconds * 1000) + 100);
        } else {
            Sleep(DWORD(seconds * 1000));
        }
    }

    bool stopRequested() override { return stopped; }

    double processorSeconds() override {
        FILETIME created, exited, kernel, user;
        if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
            return 0;
        }
        auto seconds = [](const FILETIME& t) {
            return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
        };
        return seconds(kernel) + seconds(user);
    }

private:
    // A window's properties that seldom change, and when they were asked.
    struct Lasting {
        HWND window = nullptr;
        double askedAt = 0;
        bool cloaked = false;
        window_picture::Transparency transparency;
        bool ownPictureOnly = false;
        bool refusesCapture = false;
        bool higherIntegrity = false;
        bool notAnswering = false;
    } lasting;

    Lasting askLasting(HWND window) {
        Lasting l;
        l.window = window;
        l.askedAt = now();
        BOOL cloaked = FALSE;
        l.cloaked =
            SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof cloaked)) &&
            cloaked;
        if ((GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_LAYERED) != 0) {
            COLORREF key = 0;
            BYTE alpha = 255;
            DWORD flags = 0;
            if (GetLayeredWindowAttributes(window, &key, &alpha, &flags)) {
                if ((flags & LWA_COLORKEY) != 0) {
                    l.transparency.kind = window_picture::Transparency::colourKey;
                    l.transparency.key[0] = GetBValue(key);
                    l.transparency.key[1] = GetGValue(key);
                    l.transparency.key[2] = GetRValue(key);
                }
                if ((flags & LWA_ALPHA) != 0) {
                    l.transparency.constantAlpha = alpha;
                }
            } else {
                // Drawn by UpdateLayeredWindow: the system holds its picture, alpha and all.
                l.transparency.kind = window_picture::Transparency::ownAlpha;
                l.ownPictureOnly = true;
            }
        }
        DWORD affinity = 0;
        l.refusesCapture = GetWindowDisplayAffinity(window, &affinity) && affinity != 0;
        l.higherIntegrity = higherIntegrity(window);
        l.notAnswering = IsHungAppWindow(window) != FALSE;
        return l;
    }

    LARGE_INTEGER frequency{};
    DWORD ownIntegrity = 0;
    Capturer capturer;
    Canvas canvases[2];
    int lastTaken = 0;
    HANDLE timer = nullptr;
    std::vector<window_choice::Window> listed;
    std::map<DWORD, std::wstring> programs;
    std::map<DWORD, bool> higher;
    static inline volatile bool stopped = false;

    static BOOL WINAPI onCtrl(DWORD event) {
        stopped = true;
        if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT ||
            event == CTRL_SHUTDOWN_EVENT) {
            // The process ends when this returns: time for the loop to clear `active` first.
            Sleep(1200);
        }
        return TRUE;
    }

    void list(HWND handle) {
        window_choice::Window w;
        w.id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
        wchar_t title[512];
        const int length = GetWindowTextW(handle, title, 512);
        w.title.assign(title, size_t(std::max(length, 0)));
        DWORD processId = 0;
        GetWindowThreadProcessId(handle, &processId);
        auto known = programs.find(processId);
        if (known == programs.end()) {
            known = programs.emplace(processId, programOf(processId)).first;
        }
        w.program = known->second;
        w.ours = processId == GetCurrentProcessId() || handle == GetConsoleWindow();
        w.visible = IsWindowVisible(handle) != FALSE;
        w.minimised = IsIconic(handle) != FALSE;
        RECT client{};
        GetClientRect(handle, &client);
        w.clientWidth = uint32_t(std::max<LONG>(client.right, 0));
        w.clientHeight = uint32_t(std::max<LONG>(client.bottom, 0));
        listed.push_back(std::move(w));
    }

    // Whether the window's program runs at a higher integrity level than the publisher (a
    // program run as administrator, say), whose windows a lower one cannot capture.
    bool higherIntegrity(HWND window) {
        DWORD processId = 0;
        GetWindowThreadProcessId(window, &processId);
        auto known = higher.find(processId);
        if (known != higher.end()) {
            return known->second;
        }
        bool result = false;
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
        if (process == nullptr) {
            result = GetLastError() == ERROR_ACCESS_DENIED;
        } else {
            const DWORD level = integrityOf(process);
            // A token a lower process may not read belongs to a higher one.
            result = level == 0 ? GetLastError() == ERROR_ACCESS_DENIED : level > ownIntegrity;
            CloseHandle(process);
        }
        higher.emplace(processId, result);
        return result;
    }
};

} // namespace

std::unique_ptr<Desktop> windowsDesktop() {
    return std::make_unique<WindowsDesktop>();
}

} // namespace window_publisher
