// Hours in the simulator, made short: the packaged DLL behind the Khronos loader and the virtual
// headset at 90 Hz on a real Direct3D 11 device, while sessions end and start again, the
// companion app is killed and started again (once at another picture size), the telemetry comes
// and goes, and the driver's shortcuts and gestures run now and then. The program samples its
// own process as it goes and fails when what it holds keeps growing.
//   iRacingSoak.exe --out FOLDER --seconds S
// Ten minutes and more follow the plan of a simulator's evening: a session every 30 s, the
// companion app every 45 s, a sample every 10 s. A shorter run keeps the same shape, faster.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "panels/frame_source_layout.h"
#include "sim/telemetry_layout.h"
#include "support/d3d11_work.h"
#include "support/process_usage.h"
#include "support/records.h"
#include "support/wine_support.h"
#include "support/xr_app.h"

namespace {

struct Sample {
    double at = 0;
    double privateBytes = 0;
    double handles = 0;
    double gdiObjects = 0;
    double userObjects = 0;
    double contextReferences = 0;
};

struct Reading {
    double at, privateBytes, handles;
};

// One sample: the floor of the last six sample intervals (a minute in the long run), the least
// of the readings taken every frame in that time. What the process holds for a while and gives
// back, a texture of a session or a publisher being started (0.7 MB each, measured), comes and
// goes within it; what stays raises the floor. The GUI objects and the context's references
// are taken as they are now.
Sample sample(double at, ID3D11Device* device, const std::deque<Reading>& floor) {
    Sample taken;
    taken.at = at;
    taken.privateBytes = floor.front().privateBytes;
    taken.handles = floor.front().handles;
    for (const Reading& reading : floor) {
        taken.privateBytes = std::min(taken.privateBytes, reading.privateBytes);
        taken.handles = std::min(taken.handles, reading.handles);
    }
    taken.gdiObjects = double(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS));
    taken.userObjects = double(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS));
    taken.contextReferences = double(contextReferences(device));
    return taken;
}

// The growth per hour of one measure: of its high-water mark, since Wine's heap gives memory
// back and takes it again, which holds nothing more (a minute measured began at 361 MB and ended
// at 353 MB, yet three of its five growths were 8 MB); the run cut into six parts, and the median
// of the growths from one part's median to the next. A leak raises every part above the one
// before it; a step of Wine's heap, or two, raises one part or two and tips no median of five
// growths, wherever in the run it falls.
double growthPerHour(const std::vector<Sample>& samples, double sampleEvery,
                     double Sample::*measure) {
    std::vector<double> highest;
    for (const Sample& s : samples) {
        highest.push_back(highest.empty() ? s.*measure : std::max(highest.back(), s.*measure));
    }
    return steadyGrowth(highest, 6) * (3600.0 / sampleEvery);
}

// Wine's Direct3D 11 keeps a little for each upload and copy until it holds some 50,000 of them
// (measured: about 80 bytes a call, then flat, whatever the size). At 90 Hz that takes minutes,
// and its growth would hide ours; so the device is run through them first, with small textures,
// in a few seconds.
void warmUp(ID3D11Device* device, ID3D11DeviceContext* context) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = desc.Height = 64;
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    ID3D11Texture2D* textures[2] = {};
    for (ID3D11Texture2D*& texture : textures) {
        device->CreateTexture2D(&desc, nullptr, &texture);
    }
    D3D11_QUERY_DESC queryDesc{D3D11_QUERY_EVENT, 0};
    ID3D11Query* query = nullptr;
    device->CreateQuery(&queryDesc, &query);
    const std::vector<uint8_t> pixels(64 * 64 * 4, 0x40);
    for (int i = 0; i < 120000; ++i) {
        context->UpdateSubresource(textures[0], 0, nullptr, pixels.data(), 64 * 4, 0);
        context->CopyResource(textures[1], textures[0]);
        if (i % 100 == 99) { // as frames are: finished before the next ones come
            contextWorkDone(context, query, 10000);
        }
    }
    query->Release();
    for (ID3D11Texture2D* texture : textures) {
        texture->Release();
    }
}

// The driver's part: a few seconds of shortcuts and gestures, one step a frame. The frames in
// which the driver keeps Inputs hidden are noted in `inputsHidden`.
std::vector<std::function<void()>> driverRound(int round, const XrApp& app,
                                               std::vector<FrameWindow>& inputsHidden) {
    std::vector<std::function<void()>> steps;
    const auto shortcut = [&steps](WORD letter) {
        for (const ShortcutMoment& moment : shortcutMoments(letter)) {
            steps.push_back([moment] {
                for (const KeyChange& change : moment) {
                    sendKey(WORD(change.key), change.down);
                }
            });
            for (int i = 0; i < 3; ++i) {
                steps.push_back([] {});
            }
        }
    };
    shortcut('C');
    shortcut('D');
    steps.push_back([] {
        SetCursorPos(600, 400);
        sendLeftButton(true);
    });
    for (int i = 1; i <= 12; ++i) {
        steps.push_back([i, round] { SetCursorPos(600 + (round % 2 == 0 ? i : -i) * 5, 400); });
    }
    steps.push_back([] { sendLeftButton(false); });
    for (int click = 0; click < 4; ++click) { // a double click: on the car, or off it
        steps.push_back([click] { sendLeftButton(click % 2 == 0); });
        steps.push_back([] {});
    }
    shortcut('D');
    steps.push_back([&app, &inputsHidden] { inputsHidden.push_back({app.frames, 0}); });
    shortcut('I');
    shortcut('I');
    steps.push_back([&app, &inputsHidden] { inputsHidden.back().last = app.frames; });
    return steps;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const char* outArgument = argument(argc, argv, "--out");
    const char* secondsArgument = argument(argc, argv, "--seconds");
    if (outArgument == nullptr || secondsArgument == nullptr) {
        std::fprintf(stderr, "usage: %s --out FOLDER --seconds S\n", argv[0]);
        return 2;
    }
    const std::string out = outArgument[0] == '/' ? windowsPath(outArgument) : outArgument;
    const double duration = std::atof(secondsArgument);
    const double scale = std::min(1.0, duration / 600.0); // a ten-minute evening, or less
    const double sessionEvery = std::max(5.0, 30.0 * scale);
    const double companionEvery = std::max(7.5, 45.0 * scale);
    const double sampleEvery = std::clamp(10.0 * scale, 1.0, 10.0);
    const double telemetryEvery = std::max(10.0, 60.0 * scale);
    const double driverEvery = std::max(6.0, 20.0 * scale);
    std::printf("  %.0f s: a session every %.1f s, the companion app every %.1f s, a sample every "
                "%.1f s\n",
                duration, sessionEvery, companionEvery, sampleEvery);

    ToolProcess pictures, telemetry;
    pictures.start("tidewright_frame_publisher.exe", "--main 800x450 --inputs 512x384");
    telemetry.start("tidewright_telemetry_publisher.exe", "");
    if (!waitForRegion(frame_source::mainRegionName) ||
        !waitForRegion(telemetry_layout::regionName)) {
        std::fprintf(stderr, "the publishers did not start\n");
        return 1;
    }
    Sleep(300);

    XrApp app;
    if (!app.createInstance("iRacing")) {
        std::fprintf(stderr, "%s\n", app.failure.c_str());
        return 1;
    }
    const double warming = secondsSinceStart();
    warmUp(app.device, app.context);
    std::printf("  the device warmed up in %.1f s\n", secondsSinceStart() - warming);
    // The frames counted before each session's first, by the headset's handle of the session.
    std::map<uint64_t, uint64_t> sessionOffsets;
    std::vector<FrameWindow> inputsHidden;
    uint64_t failedFrames = 0;
    XrResult firstFailure = XR_SUCCESS;
    // The session ends, when there is one, and another starts, as between two of the
    // simulator's sessions.
    const auto newSession = [&app, &sessionOffsets] {
        if (app.session != XR_NULL_HANDLE) {
            if (!app.endSession()) {
                return false;
            }
            app.destroySession();
        }
        const bool created = app.createSession();
        sessionOffsets[uint64_t(app.session)] = app.frames;
        return created && app.runUntilFocused();
    };
    // Wine's heap takes the sessions' double-wide colour and depth swapchains, and the panels',
    // in steps of 8 MB over its first sessions, more of them on busy cores (measured: from 150 MB
    // to 250 to 380 MB in 20), which a short run would read as growth. So sessions of a few
    // frames run and end before the measure starts, 20 at least, until the heap has not grown
    // in 8 of them in a row.
    constexpr int leastWarming = 20, mostWarming = 60, quietWarming = 8;
    const double sessionsWarming = secondsSinceStart();
    const double warmingFrom = processUsage().privateBytes;
    double highest = warmingFrom;
    int warmed = 0, quiet = 0;
    for (; warmed < mostWarming && (warmed < leastWarming || quiet < quietWarming); ++warmed) {
        if (!newSession()) {
            std::fprintf(stderr, "%s\n", app.failure.c_str());
            return 1;
        }
        for (int i = 0; i < 20; ++i) {
            app.frame();
        }
        const double now = processUsage().privateBytes;
        quiet = now > highest + 1e6 ? 0 : quiet + 1;
        highest = std::max(highest, now);
    }
    std::printf("  %d sessions before the measure, in %.1f s: private bytes from %.0f to %.0f MB\n",
                warmed, secondsSinceStart() - sessionsWarming, warmingFrom / 1e6,
                processUsage().privateBytes / 1e6);
    std::vector<Sample> samples;
    std::deque<Reading> floor; // the readings of the last six sample intervals
    std::vector<std::function<void()>> steps;
    size_t step = 0;
    int sessions = 1, companions = 1, rounds = 0, telemetryStops = 0;
    double nextSession = sessionEvery, nextCompanion = companionEvery, nextSample = 0;
    double nextDriver = 2.0, nextTelemetry = telemetryEvery;
    bool telemetryOn = true;
    const double start = secondsSinceStart();
    for (double t = 0; t < duration; t = secondsSinceStart() - start) {
        if (app.running) {
            const ProcessUsage now = processUsage();
            floor.push_back({t, now.privateBytes, now.handles});
            while (floor.front().at < t - 6 * sampleEvery) {
                floor.pop_front();
            }
        }
        if (t >= nextSample && !floor.empty()) {
            samples.push_back(sample(t, app.device, floor));
            nextSample += sampleEvery;
        }
        if (t >= nextSession && step == steps.size()) {
            // Never in the middle of the driver's round, whose toggles would carry over.
            if (!newSession()) {
                std::fprintf(stderr, "soak failed: %s\n", app.failure.c_str());
                return 1;
            }
            ++sessions;
            nextSession += sessionEvery;
        }
        if (t >= nextCompanion) {
            // The companion app is killed and started again; once at another picture size.
            pictures.start("tidewright_frame_publisher.exe",
                           companions == 2 ? "--main 640x360 --inputs 512x384 --keep-place"
                                           : "--main 800x450 --inputs 512x384 --keep-place");
            ++companions;
            nextCompanion += companionEvery;
        }
        if (t >= nextTelemetry) {
            if (telemetryOn) {
                telemetry.stop();
                ++telemetryStops;
            } else {
                telemetry.start("tidewright_telemetry_publisher.exe", "");
            }
            telemetryOn = !telemetryOn;
            nextTelemetry += telemetryEvery / 2;
        }
        if (t >= nextDriver && step == steps.size()) {
            steps = driverRound(rounds++, app, inputsHidden);
            step = 0;
            nextDriver += driverEvery;
        }
        if (step < steps.size()) {
            steps[step++]();
        }
        // Paced by the headset at 90 Hz.
        if (const XrResult result = app.frame(); XR_FAILED(result)) {
            firstFailure = failedFrames++ == 0 ? result : firstFailure;
        }
    }
    const double ran = secondsSinceStart() - start;
    const bool ended = app.endSession();
    app.destroyInstance();
    pictures.stop();
    telemetry.stop();
    std::printf("  %.0f s, %llu frames, %d sessions, %d starts of the companion app, %d telemetry "
                "stops, %d rounds of the driver\n",
                ran, (unsigned long long)app.frames, sessions, companions, telemetryStops, rounds);

    FILE* csv = std::fopen((out + "\\samples.csv").c_str(), "wb");
    if (csv == nullptr) {
        std::fprintf(stderr, "cannot write %s\\samples.csv\n", out.c_str());
        return 1;
    }
    std::fprintf(csv,
                 "seconds,private_bytes,handles,gdi_objects,user_objects,context_references\n");
    for (const Sample& s : samples) {
        std::fprintf(csv, "%.1f,%.0f,%.0f,%.0f,%.0f,%.0f\n", s.at, s.privateBytes, s.handles,
                     s.gdiObjects, s.userObjects, s.contextReferences);
    }
    std::fclose(csv);

    // The steady growth, once every shape has been made. A shorter run gets a margin: what moves
    // by itself weighs more in a few samples than in an hour. In a minute (measured) one handle
    // comes and goes with the sessions, and Wine's heap may still step by 8 MB once or twice
    // after the warming sessions, which no median of five growths follows. The limits are
    // 3,000 MB/h and 400 handles/h in one minute, 750 MB/h and 200 handles/h in two: a panel's
    // two textures lost at every session read 1,510 MB/h in two minutes (a clean run +2 MB/h);
    // smaller leaks are the ten-minute run's to find.
    const double shortness = std::max(1.0, 600.0 / duration);
    const double memoryMargin = shortness > 1 ? shortness * shortness * 30 : 1;
    const double countMargin = shortness > 1 ? shortness * 4 : 1;
    struct Check {
        const char* name;
        double Sample::*measure;
        double limitPerHour;
        const char* unit;
        double unitSize;
    };
    const Check checks[] = {
        {"private bytes", &Sample::privateBytes, 1.0e6 * memoryMargin, "MB", 1e6},
        {"handles", &Sample::handles, 10.0 * countMargin, "handles", 1},
        {"GDI objects", &Sample::gdiObjects, 10.0 * countMargin, "objects", 1},
        {"USER objects", &Sample::userObjects, 10.0 * countMargin, "objects", 1}};
    bool grew = false;
    for (const Check& check : checks) {
        const double slope = growthPerHour(samples, sampleEvery, check.measure);
        const bool over = slope > check.limitPerHour;
        grew = grew || over;
        std::printf("  %-14s first %.3g, last %.3g, steady growth %+.3g %s/h "
                    "(limit %.3g): %s\n",
                    check.name,
                    samples.empty() ? 0 : samples.front().*check.measure / check.unitSize,
                    samples.empty() ? 0 : samples.back().*check.measure / check.unitSize,
                    slope / check.unitSize, check.unit, check.limitPerHour / check.unitSize,
                    over ? "GROWS" : "ok");
    }
    const auto [least, most] =
        std::minmax_element(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) {
            return a.contextReferences < b.contextReferences;
        });
    if (!samples.empty()) {
        std::printf("  context references from %.0f to %.0f (the application's, the headset's and "
                    "the layer's)\n",
                    least->contextReferences, most->contextReferences);
        grew = grew || least->contextReferences != most->contextReferences;
    }
    // What the driver would have seen: every frame taken, and the panels in it.
    const HeadsetRecord record = HeadsetRecord::read(out + "\\record.txt");
    const std::vector<std::string> refusals = record.errors();
    const Coverage coverage = panelCoverage(record, sessionOffsets, inputsHidden);
    std::printf("  %llu frames failed, %zu refusals in the headset's record\n",
                (unsigned long long)failedFrames, refusals.size());
    std::printf("  panels: %llu quads due, %llu missing, %llu of them explained by new "
                "sessions, swapchains and waits timed out: %.3f%% carried (at least 99%%)\n",
                (unsigned long long)coverage.expected, (unsigned long long)coverage.missing,
                (unsigned long long)coverage.explained, coverage.ratio() * 100);
    bool misbehaved = false;
    if (failedFrames > 0) {
        std::fprintf(stderr, "soak failed: %llu frames failed, the first with %d\n",
                     (unsigned long long)failedFrames, int(firstFailure));
        misbehaved = true;
    }
    if (!refusals.empty()) {
        std::fprintf(stderr, "soak failed: the headset refused %s\n", refusals.front().c_str());
        misbehaved = true;
    }
    if (coverage.ratio() < 0.99) {
        std::fprintf(stderr, "soak failed: the panels were missing from the headset's frames\n");
        misbehaved = true;
    }
    if (!ended) {
        std::fprintf(stderr, "soak failed: %s\n", app.failure.c_str());
        return 1;
    }
    if (samples.size() < 12) { // two for each of the six parts
        std::fprintf(stderr, "soak failed: only %zu samples\n", samples.size());
        return 1;
    }
    return grew || misbehaved ? 1 : 0;
}
