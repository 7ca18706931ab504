// A desktop window of our own for the window publisher's tests and the demo: a known picture in
// a client area of a known size.
//   tidewright_test_window.exe [--title TEXT] [--size WxH] [--at X,Y] [--seed N]
//                              [--layered | --keyed] [--changing HZ] [--radar]
// By default an ordinary window that paints the pattern of support/window_pattern.h with GDI and
// leaves WM_PRINTCLIENT to DefWindowProc. --layered: a layered window of UpdateLayeredWindow
// with the pattern's alpha (premultiplied, as that function takes it). --keyed: the pattern with a
// magenta rectangle that is the window's colour key.
// --changing HZ: a new seed that many times a second. --radar: the demo's picture, a radar on a
// transparent background, layered and moving.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/windows/win32.h"
#include "support/window_pattern.h"

#include <shellapi.h>

namespace {

// Pixels are written straight into one shared bitmap, and the window only ever shows copies of it.
// main fills the settings from the command line, creates the bitmap and then the window, and calls
// present once before the window is shown. After that each timer message advances the state and
// calls present again, on the same thread as painting, so no locking is needed. Settings, canvas
// and window handle are globals because the window procedure needs them too, and the canvas must
// exist before the first present or paint.
struct Settings {
    std::wstring title = L"Tidewright test window";
    int width = 800, height = 450, x = 0, y = 0;
    uint8_t seed = 0;
    bool layered = false, keyed = false, radar = false;
    // Pictures per second; zero means no timer is started and the first picture stays.
    double changing = 0;
} settings;

HDC canvasDc = nullptr;
// Memory of the bitmap selected into canvasDc, four bytes a pixel in the order blue, green, red,
// alpha.
uint8_t* canvasBits = nullptr;
HWND window = nullptr;
double radarTime = 0;

void drawPattern() {
    for (int y = 0; y < settings.height; ++y) {
        for (int x = 0; x < settings.width; ++x) {
            uint8_t* p = canvasBits + (size_t(y) * settings.width + x) * 4;
            window_pattern::colour(uint32_t(x), uint32_t(y), settings.seed, p);
            p[3] = 255;
            if (settings.keyed &&
                window_pattern::inKeyArea(uint32_t(x), uint32_t(y), uint32_t(settings.width),
                                          uint32_t(settings.height))) {
                p[0] = window_pattern::keyBlue;
                p[1] = window_pattern::keyGreen;
                p[2] = window_pattern::keyRed;
            }
            if (settings.layered) { // premultiplied
                const uint8_t a = window_pattern::alpha(uint32_t(x), uint32_t(y));
                for (int c = 0; c < 3; ++c) {
                    // Adding 127 before the division rounds to nearest: colour 200 at alpha 128
                    // gives 25727 / 255 = 100. The key colour is already in place here, so it
                    // would be scaled too.
                    p[c] = uint8_t((p[c] * a + 127) / 255);
                }
                p[3] = a;
            }
        }
    }
}

// A radar as overlay apps draw one: a dark translucent disc, rings, the driver's car and two
// others beside it, on nothing.
void drawRadar() {
    const double cx = settings.width / 2.0, cy = settings.height / 2.0;
    // The shorter side sets the disc, less a margin of 4 pixels: 800x450 gives 225 - 4 = 221.
    // Below, dx, dy and r are fractions of this radius, so the picture scales with the window.
    const double radius = std::min(cx, cy) - 4;
    const double t = radarTime;
    const double cars[2][2] = {{-0.45 + 0.1 * std::sin(t), -0.2 + 0.5 * std::sin(t * 0.7)},
                               {0.45, 0.35 - 0.4 * std::sin(t * 0.5)}};
    for (int y = 0; y < settings.height; ++y) {
        for (int x = 0; x < settings.width; ++x) {
            uint8_t* p = canvasBits + (size_t(y) * settings.width + x) * 4;
            const double dx = (x - cx) / radius, dy = (y - cy) / radius;
            const double r = std::sqrt(dx * dx + dy * dy);
            double b = 0, g = 0, red = 0, a = 0;
            // Outside the disc all four values stay 0, which is fully transparent. Later shapes
            // overwrite earlier ones, and cars are cut off at the disc's edge.
            if (r <= 1.0) {
                b = 30, g = 24, red = 20, a = 150;
                if (std::fabs(r - 0.5) < 0.01 || std::fabs(r - 0.98) < 0.015) {
                    b = g = red = 200, a = 230;
                }
                if (std::fabs(dx) < 0.09 && std::fabs(dy) < 0.2) { // the driver's car
                    b = 255, g = 255, red = 255, a = 255;
                }
                for (const auto& car : cars) {
                    if (std::fabs(dx - car[0]) < 0.09 && std::fabs(dy - car[1]) < 0.2) {
                        // The colour turns on how far the car is ahead or behind: at time 0 the
                        // cars sit at -0.2 and 0.35, both within 0.4, so both are red.
                        const bool close = std::fabs(dy - car[1]) < 0.3 && std::fabs(car[1]) < 0.4;
                        b = 40, g = close ? 60 : 200, red = close ? 240 : 230, a = 255;
                    }
                }
            }
            // Premultiplied as in drawPattern, but truncated: a ring's 200 at alpha 230 becomes
            // 180.
            p[0] = uint8_t(b * a / 255);
            p[1] = uint8_t(g * a / 255);
            p[2] = uint8_t(red * a / 255);
            p[3] = uint8_t(a);
        }
    }
}

void present() {
    if (settings.radar) {
        drawRadar();
    } else {
        drawPattern();
    }
    GdiFlush();
    if (settings.layered) {
        HDC screen = GetDC(nullptr);
        POINT origin{0, 0};
        SIZE size{settings.width, settings.height};
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        // The null position leaves the window where it is. The constant alpha of 255 changes
        // nothing, so the pixels' own alpha alone decides the transparency.
        UpdateLayeredWindow(window, screen, nullptr, &size, canvasDc, &origin, 0, &blend,
                            ULW_ALPHA);
        ReleaseDC(nullptr, screen);
    } else {
        // No erase is asked for, since WM_PAINT covers the whole picture.
        InvalidateRect(window, nullptr, FALSE);
    }
}

LRESULT CALLBACK procedure(HWND handle, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // BeginPaint also marks the area as painted; without it WM_PAINT would keep coming.
        HDC dc = BeginPaint(handle, &paint);
        BitBlt(dc, 0, 0, settings.width, settings.height, canvasDc, 0, 0, SRCCOPY);
        EndPaint(handle, &paint);
        return 0;
    }
    case WM_TIMER:
        // Wraps from 255 to 0. The radar ignores the seed and moves by radarTime, a fixed step per
        // tick, so a higher rate also makes it move faster.
        settings.seed = uint8_t(settings.seed + 1);
        radarTime += 0.05;
        present();
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(handle, message, w, l);
}

} // namespace

int main() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; i < count; ++i) {
        const std::wstring name = arguments[i];
        // A missing last value reads as empty text: the size and position scans then match nothing
        // and keep their defaults.
        const wchar_t* value = i + 1 < count ? arguments[i + 1] : L"";
        if (name == L"--title") {
            settings.title = value, ++i;
        } else if (name == L"--size") {
            std::swscanf(value, L"%dx%d", &settings.width, &settings.height), ++i;
        } else if (name == L"--at") {
            std::swscanf(value, L"%d,%d", &settings.x, &settings.y), ++i;
        } else if (name == L"--seed") {
            settings.seed = uint8_t(_wtoi(value)), ++i;
        } else if (name == L"--changing") {
            settings.changing = _wtof(value), ++i;
        } else if (name == L"--layered") {
            settings.layered = true;
        } else if (name == L"--keyed") {
            settings.keyed = true;
        } else if (name == L"--radar") {
            settings.radar = settings.layered = true;
            // A rate given earlier is kept, and one given later replaces the 30.
            settings.changing = settings.changing > 0 ? settings.changing : 30;
        } else {
            std::fprintf(stderr, "unknown option %ls\n", name.c_str());
            return 2;
        }
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = settings.width;
    // A negative height puts the top row first in memory, as the drawing functions' offsets
    // expect.
    info.bmiHeader.biHeight = -settings.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    canvasDc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP canvas = CreateDIBSection(canvasDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (canvas == nullptr) {
        std::fprintf(stderr, "no canvas\n");
        return 1;
    }
    SelectObject(canvasDc, canvas);
    canvasBits = static_cast<uint8_t*>(bits);

    WNDCLASSW type{};
    type.lpfnWndProc = procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    type.lpszClassName = L"TidewrightTestWindow";
    RegisterClassW(&type);
    const DWORD style = settings.layered ? WS_POPUP : WS_OVERLAPPEDWINDOW;
    const DWORD exStyle = settings.layered || settings.keyed ? WS_EX_LAYERED : 0;
    RECT frame{0, 0, settings.width, settings.height};
    // The size asked for is the client area's, so the frame is added around it; a popup has none.
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    window = CreateWindowExW(exStyle, type.lpszClassName, settings.title.c_str(), style, settings.x,
                             settings.y, frame.right - frame.left, frame.bottom - frame.top,
                             nullptr, nullptr, type.hInstance, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "no window (error %lu)\n", GetLastError());
        return 1;
    }
    // A layered window of this kind stays invisible until its attributes are set. Only the colour
    // key flag is passed, so the alpha of 0 is ignored.
    if (settings.keyed) {
        SetLayeredWindowAttributes(
            window, RGB(window_pattern::keyRed, window_pattern::keyGreen, window_pattern::keyBlue),
            0, LWA_COLORKEY);
    }
    present();
    // Shown without taking the focus from the active window.
    ShowWindow(window, SW_SHOWNOACTIVATE);
    // Paints an ordinary window at once, so its picture is drawn before the line below announces
    // it.
    UpdateWindow(window);
    if (settings.changing > 0) {
        // The interval is in whole milliseconds: 30 a second becomes 33.
        SetTimer(window, 1, UINT(1000.0 / settings.changing), nullptr);
    }
    RECT client{};
    GetClientRect(window, &client);
    std::printf("shown %ldx%ld\n", client.right, client.bottom);
    // Flushed because output to a pipe is buffered, and a waiting reader would not see the line
    // while the loop runs.
    std::fflush(stdout);
    MSG message;
    // Ends on WM_QUIT, which WM_DESTROY posts, and also on an error, which returns -1.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
    }
    return 0;
}
