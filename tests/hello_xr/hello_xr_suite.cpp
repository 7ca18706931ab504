// Khronos' hello_xr, an OpenXR application nobody here wrote, through the whole chain: copied
// into a folder named iRacing beside the Khronos loader under test, the packaged layer installed
// with its own script, the core validation layer between the layer and the runtime, and the
// virtual headset as the runtime. Each run is compared with the control, the same run with the
// layer switched off through its manifest's disable variable.
//   hello_xr_tests.exe --loader DIR --headset MANIFEST --package DIR --hello EXE --work DIR
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <set>

#include "panels/frame_source_layout.h"
#include "sim/telemetry_layout.h"
#include "support/chain_support.h"
#include "support/d3d12_device.h"
#include "support/records.h"
#include "support/wine_support.h"

using namespace chain;

namespace {

struct Setup {
    std::string loader, headset, package, hello, work;
} setup;

std::string helloInIracing() {
    return setup.work + "\\iRacing\\hello_xr.exe";
}

// What one run of hello_xr left: its output, the headset's record, the validation layer's
// findings and the layer's log.
struct HelloRun {
    std::string folder;
    ProgramRun program;
    HeadsetRecord record;
    std::vector<std::string> validation;
    std::vector<std::string> log;
};

// hello_xr with these options, the layer on or off; the line it waits for on its standard
// input is sent once the headset has shown frames for `seconds`. It draws with Direct3D 11 unless
// the options name another graphics plugin.
HelloRun runHello(const std::string& name, const std::string& options, bool layer,
                  double seconds = 2.5) {
    HelloRun run;
    run.folder = setup.work + "\\" + name + (layer ? "" : "-control");
    CreateDirectoryA(run.folder.c_str(), nullptr);
    for (const char* file : {"record.txt", "validation.txt", "view.png"}) {
        DeleteFileA((run.folder + "\\" + file).c_str());
    }
    removeDataFolder();
    const std::string record = run.folder + "\\record.txt";
    double framesSince = 0;
    const StandardInput quit{
        [&] {
            if (framesSince == 0 && !HeadsetRecord::read(record).starting("frame").empty()) {
                framesSince = secondsSinceStart();
            }
            return framesSince != 0 && secondsSinceStart() - framesSince >= seconds;
        },
        "\n"};
    const char* graphics = contains(options, "--graphics ") ? " " : " --graphics D3D11 ";
    run.program = chain::run("\"" + helloInIracing() + "\"" + graphics + options,
                             {{"VIRTUAL_HEADSET_RECORD", run.folder},
                              {"XR_ENABLE_API_LAYERS", "XR_APILAYER_LUNARG_core_validation"},
                              {"XR_CORE_VALIDATION_EXPORT_TYPE", "text"},
                              {"XR_CORE_VALIDATION_FILE_NAME", run.folder + "\\validation.txt"},
                              {"DISABLE_TIDEWRIGHT_VR", layer ? "" : "1"}},
                             60000, &quit);
    run.record = HeadsetRecord::read(record);
    run.validation = validationFindings(run.folder + "\\validation.txt");
    run.log = logMessages();
    return run;
}

// The frame lines of the record that are not hello_xr's projection alone (the session's first
// frame, where the panels sit out) or its projection followed by quads.
std::vector<std::string> framesOutOfOrder(const HeadsetRecord& record, bool withPanels) {
    static const std::regex alone(R"(\d+ 1 layers=1 projection\(#\d+ \d+x\d+\))"),
        panels(R"(\d+ \d+ layers=[23] projection\(#\d+ \d+x\d+\)( quad\(#\d+ \d+x\d+\)){1,2})"),
        plain(R"(\d+ \d+ layers=1 projection\(#\d+ \d+x\d+\))");
    std::vector<std::string> wrong;
    for (const std::string& frame : record.starting("frame")) {
        if (!(withPanels ? std::regex_match(frame, alone) || std::regex_match(frame, panels)
                         : std::regex_match(frame, plain))) {
            wrong.push_back(frame);
        }
    }
    return wrong;
}

// What validation reported with the layer and not in the control.
std::vector<std::string> findingsOnlyWithTheLayer(const HelloRun& control, const HelloRun& with) {
    return findingsOnlyIn(with.validation, control.validation);
}

// What a run left alive, in words, without the frame count. hello_xr never destroys its depth
// swapchains (when the runtime offers XR_KHR_composition_layer_depth): it leaves them to its
// session's destruction, which OpenXR allows.
std::vector<std::string> leftAlive(const HelloRun& run) {
    std::vector<std::string> found;
    for (const std::string& leak : run.record.leaks()) {
        found.push_back(std::regex_replace(leak, std::regex(" frames=[0-9]+"), ""));
    }
    return found;
}

// What every run must show, with the layer or without: hello_xr ended by itself on the line it
// waits for, nothing broke a rule of OpenXR's, and nothing was left alive but hello_xr's own
// swapchains with its session; with the layer (`control` given), exactly what the control left.
void expectCleanRun(const HelloRun& run, const HelloRun* control = nullptr) {
    ASSERT_TRUE(run.program.started);
    EXPECT_TRUE(run.program.finished) << "hello_xr did not end on its line";
    EXPECT_EQ(run.program.exitCode, 0u) << run.program.output;
    EXPECT_TRUE(contains(run.program.output, "Press any key to shutdown..."));
    EXPECT_FALSE(contains(run.program.output, "[Error")) << run.program.output;
    EXPECT_EQ(run.record.errors(), std::vector<std::string>{}) << "rules the headset saw broken";
    EXPECT_EQ(run.record.starting("scripted"), std::vector<std::string>{});
    if (control == nullptr) {
        for (const std::string& leak : leftAlive(run)) {
            EXPECT_TRUE(std::regex_match(
                leak, std::regex("session [0-9]+ destroyed live-spaces=0 live-swapchains=[0-9]+")))
                << leak;
        }
    } else {
        EXPECT_EQ(leftAlive(run), leftAlive(*control)) << "left alive by the layer";
    }
    EXPECT_FALSE(run.record.starting("unloaded").empty()) << "the headset was never unloaded";
}

// The layer took part: its load, overlay and unload lines, in a process the gate let in.
void expectLayerLines(const HelloRun& run) {
    for (const char* line :
         {"=== Tidewright_VR.dll CARGADA (Dual-Quad) ===",
          "xrCreateSession OK. Inicializando overlay.", "Overlay LISTO. Dual-quad inicializado.",
          "=== Tidewright_VR.dll DESCARGANDOSE ==="}) {
        EXPECT_TRUE(hasLine(run.log, line)) << line;
    }
    EXPECT_TRUE(std::any_of(run.log.begin(), run.log.end(), [](const std::string& line) {
        return line.rfind("Proceso: ", 0) == 0 &&
               line.ends_with("\\iRacing\\hello_xr.exe | iRacing=SI");
    })) << "the gate's line";
}

struct OptionsCase {
    const char* name;
    const char* options;
};

class HelloXr : public ::testing::TestWithParam<OptionsCase> {};

// hello_xr's options that change what it submits and how: the space its projection is given in,
// the view configuration it renders and the graphics API it renders with.
TEST_P(HelloXr, runsThroughTheLayerAsItRunsWithoutIt) {
    const OptionsCase& c = GetParam();
    const bool d3d12 = contains(c.options, "--graphics D3D12");
    if (d3d12) {
        if (const std::string missing = whyNoDirect3D12Device(); !missing.empty()) {
            GTEST_SKIP() << missing;
        }
    }
    const HelloRun control = runHello(c.name, c.options, false);
    expectCleanRun(control);
    EXPECT_FALSE(hasLine(control.log, "=== Tidewright_VR.dll CARGADA (Dual-Quad) ==="))
        << "the control ran with the layer";
    EXPECT_EQ(framesOutOfOrder(control.record, false), std::vector<std::string>{});

    const HelloRun with = runHello(c.name, c.options, true);
    expectCleanRun(with, &control);
    expectLayerLines(with);
    EXPECT_TRUE(hasLine(with.log, d3d12 ? "D3D12 device capturado." : "D3D11 device capturado."));
    EXPECT_GT(with.record.framesReceived(), 100u);
    EXPECT_EQ(framesOutOfOrder(with.record, true), std::vector<std::string>{});
    std::map<uint64_t, uint64_t> offsets;
    for (const FrameSpan& span : with.record.frameSpans()) {
        offsets[span.session] = 0;
    }
    const Coverage coverage = panelCoverage(with.record, offsets, {});
    EXPECT_EQ(coverage.missing, coverage.explained)
        << coverage.missing << " of " << coverage.expected << " quads missing";
    // The application's calls reach the runtime as they do without the layer.
    const std::vector<std::string> calls = with.record.starting("calls");
    ASSERT_FALSE(calls.empty()) << "the headset, never unloaded, counted no calls";
    for (const char* call : {"xrSyncActions=", "xrGetActionStatePose=", "xrLocateViews="}) {
        EXPECT_NE(calls.back().find(call), std::string::npos) << call;
    }

    EXPECT_EQ(findingsOnlyWithTheLayer(control, with), std::vector<std::string>{});
    std::printf("hello_xr %s: %llu frames with the layer, %llu quads due, %llu missing, all "
                "explained: %s; validation: %zu findings in the control, %zu with the layer\n",
                c.options[0] != 0 ? c.options : "(defaults)",
                (unsigned long long)with.record.framesReceived(),
                (unsigned long long)coverage.expected, (unsigned long long)coverage.missing,
                coverage.missing == coverage.explained ? "yes" : "no", control.validation.size(),
                with.validation.size());
    for (const std::string& finding : findingsInWords(control.validation)) {
        std::printf("  control: %s\n", finding.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Options, HelloXr,
                         ::testing::Values(OptionsCase{"defaults", ""},
                                           OptionsCase{"view-space", "--space View"},
                                           OptionsCase{"stage-space", "--space Stage"},
                                           OptionsCase{"mono", "--viewconfig Mono"},
                                           OptionsCase{"d3d12", "--graphics D3D12"}),
                         [](const auto& param) {
                             std::string name = param.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// With both publishers running, the frames carry their pictures, and validation still finds
// nothing the control does not.
TEST(HelloXrWithPublishers, theHeadsetShowsThePublishedPicturesOverHelloXr) {
    ToolProcess telemetry("tidewright_telemetry_publisher.exe", "--seconds 60");
    ToolProcess pictures("tidewright_frame_publisher.exe", "--seconds 60");
    ASSERT_TRUE(waitForRegion(telemetry_layout::regionName));
    ASSERT_TRUE(waitForRegion(frame_source::inputsRegionName));
    Sleep(200); // the first pictures
    const HelloRun control = runHello("publishers", "", false, 3.0);
    expectCleanRun(control);
    const HelloRun run = runHello("publishers", "", true, 3.0);
    expectCleanRun(run, &control);
    EXPECT_EQ(findingsOnlyWithTheLayer(control, run), std::vector<std::string>{});
    expectLayerLines(run);
    EXPECT_TRUE(hasLine(run.log, "Panel[0] app conectada."));
    EXPECT_TRUE(hasLine(run.log, "Panel[1] app conectada."));
    EXPECT_EQ(framesOutOfOrder(run.record, true), std::vector<std::string>{});
    EXPECT_EQ(run.record.lastFrameSwapchains().size(), 3u) << "hello_xr's projection and two quads";
    EXPECT_EQ(publishedColoursNotShown(run.folder), std::vector<std::string>{});
}

// A form factor the headset does not offer: hello_xr gives up at xrGetSystem, with the layer as
// without it, and nothing is left behind.
TEST(HelloXrRefused, aFormFactorTheHeadsetLacksEndsHelloXrAsItDoesWithoutTheLayer) {
    const HelloRun control = runHello("handheld", "--formfactor Handheld", false);
    const HelloRun with = runHello("handheld", "--formfactor Handheld", true);
    for (const HelloRun* run : {&control, &with}) {
        EXPECT_TRUE(run->program.finished);
        EXPECT_EQ(run->program.exitCode, 1u);
        EXPECT_TRUE(contains(run->program.output, "XR_ERROR_FORM_FACTOR_UNSUPPORTED"))
            << run->program.output;
        EXPECT_EQ(run->record.errors(), std::vector<std::string>{});
        EXPECT_EQ(run->record.leaks(), std::vector<std::string>{});
        EXPECT_TRUE(run->record.starting("session").empty());
    }
    EXPECT_TRUE(hasLine(with.log, "=== Tidewright_VR.dll DESCARGANDOSE ==="));
    EXPECT_FALSE(hasLine(with.log, "xrCreateSession OK. Inicializando overlay."));
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const char* loader = argument(argc, argv, "--loader");
    const char* headsetManifest = argument(argc, argv, "--headset");
    const char* package = argument(argc, argv, "--package");
    const char* hello = argument(argc, argv, "--hello");
    const char* work = argument(argc, argv, "--work");
    if (loader == nullptr || headsetManifest == nullptr || package == nullptr || hello == nullptr ||
        work == nullptr) {
        std::fprintf(stderr,
                     "usage: %s --loader DIR --headset MANIFEST --package DIR --hello EXE "
                     "--work DIR\n",
                     argv[0]);
        return 2;
    }
    setup = {windowsPath(loader), windowsPath(headsetManifest), windowsPath(package),
             windowsPath(hello), windowsPath(work)};
    CreateDirectoryA(setup.work.c_str(), nullptr);
    CreateDirectoryA((setup.work + "\\iRacing").c_str(), nullptr);
    if (!copyFile(setup.hello, helloInIracing()) ||
        !copyFile(setup.loader + "\\libopenxr_loader.dll",
                  setup.work + "\\iRacing\\libopenxr_loader.dll")) {
        std::fprintf(stderr, "could not copy hello_xr and the loader into %s\n",
                     setup.work.c_str());
        return 1;
    }
    if (const std::string failed = installForSessions(setup.package, setup.headset, setup.loader);
        !failed.empty()) {
        std::fprintf(stderr, "could not install: %s\n", failed.c_str());
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    clearOpenXrRegistry();
    return result;
}
