// Khronos' OpenXR conformance suite as the application: its automated cases, one process each,
// through the loader under test with the core validation layer in the chain and the virtual
// headset as the runtime. Every case runs twice: as the control, with the layer switched off
// through its manifest's disable variable, and with the layer active, the suite copied into a
// folder named iRacing so that the host gate builds the overlay. A case must pass (or skip) in
// both, with the same result, and the layer must add no validation finding, no call the headset
// refused and no object left alive. The suite's graphics plugin is Direct3D 11's, or 12's when
// asked; where Wine has no Direct3D 12 device, that run is skipped with a line saying why.
//   cts_tests.exe --cts DIR --loader DIR --headset MANIFEST --package DIR --work DIR
//                 [--api 1.1|1.0] [--graphics d3d11|d3d12] [--jobs N] [--timeout SECONDS]
//                 [--table FILE]
//                 [--without-conformance-layer] [--without-validation] [--cases FILTER]
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "support/chain_support.h"
#include "support/d3d12_device.h"
#include "support/records.h"
#include "support/wine_support.h"

using namespace chain;

namespace {

struct Setup {
    std::string cts, loader, headset, package, work, api = "1.1", graphics = "d3d11", table, filter;
    unsigned jobs = 4;
    unsigned long timeoutMs = 240000;
    bool conformanceLayer = true;
    bool validation = true;
} setup;

const char* const conformanceLayerName = "XR_APILAYER_KHRONOS_runtime_conformance";

std::string ctsInIracing() {
    return setup.work + "\\iRacing\\conformance_cli.exe";
}

enum class Outcome { pass, fail, crash, timeout, skip };

const char* name(Outcome outcome) {
    switch (outcome) {
    case Outcome::pass:
        return "pass";
    case Outcome::fail:
        return "fail";
    case Outcome::crash:
        return "crash";
    case Outcome::timeout:
        return "timeout";
    case Outcome::skip:
        return "skip";
    }
    return "?";
}

// What one case left in one mode: its result, the CTS's messages, the headset's record and the
// validation layer's findings.
struct CaseRun {
    Outcome outcome = Outcome::crash;
    std::vector<std::string> messages; // failures and skips, in the CTS's words, once each
    HeadsetRecord record;
    std::vector<std::string> validation;
    double seconds = 0;
    // The result that counts: the outcome, or, where the case failed with core validation in the
    // chain and passes without it, the outcome without it. Core validation answers some of the
    // CTS's invalid calls itself, with its own error, before the runtime sees them.
    Outcome verdict = Outcome::crash;
    bool validationAnswered = false;
};

struct Case {
    std::string name;
    CaseRun control, layer;
};
std::vector<Case> cases;
std::vector<std::string> controlLog; // the layer's log after the control

// The layer's lines, one for each submission it counted against the panels (a warning for the
// first 15 of a process, the disabling line from then on), over every case of the layer's run.
int countedAgainstPanels(const std::vector<std::string>& log) {
    return int(std::count_if(log.begin(), log.end(), [](const std::string& line) {
        return line.rfind("AVISO: xrEndFrame fallo transitorio (codigo ", 0) == 0 ||
               line.rfind("xrEndFrame fallo repetido (codigo ", 0) == 0;
    }));
}

std::string unescapeXml(std::string text) {
    static const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, character] : entities) {
        for (size_t at = text.find(entity); at != std::string::npos;
             at = text.find(entity, at + 1)) {
            text.replace(at, std::strlen(entity), character);
        }
    }
    return text;
}

// A failure's or skip's text in one line: its lines joined, the build's source folders cut to
// the file's name.
std::string oneLine(const std::string& text) {
    static const std::regex source(R"(at [^ ]*[/\\]([^/\\]+:\d+))");
    std::string joined;
    for (const std::string& line : lines(unescapeXml(text))) {
        const size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos || line == "FAILED:" || line == "SKIPPED") {
            continue;
        }
        joined += (joined.empty() ? "" : " ") + line.substr(start);
    }
    return std::regex_replace(joined, source, "at $1");
}

// The CTS's result file (its ctsxml reporter) read into an outcome and messages. A file that
// does not end is a process that did not.
void readResult(const std::string& xml, CaseRun& run) {
    if (xml.find("</testsuites>") == std::string::npos) {
        run.outcome = Outcome::crash;
        return;
    }
    // Catch2 leaves '>' unescaped in attribute values.
    static const std::regex element(
        R"(<(failure|error|skipped)\b(?:"[^"]*"|[^>"])*>([\s\S]*?)</\1>)");
    bool failed = false, skipped = false;
    std::set<std::string> seen;
    for (std::sregex_iterator it(xml.begin(), xml.end(), element), end; it != end; ++it) {
        const bool skip = (*it)[1] == "skipped";
        (skip ? skipped : failed) = true;
        const std::string message = (skip ? "skipped: " : "") + oneLine((*it)[2]);
        if (seen.insert(message).second) {
            run.messages.push_back(message);
        }
    }
    // A case without assertions has no testcase element; the report's counts still tell.
    failed = failed || xml.find("testFailureCount=\"0\"") == std::string::npos;
    run.outcome = failed ? Outcome::fail : skipped ? Outcome::skip : Outcome::pass;
}

// One case in one mode, in a folder of its own, so that cases may run side by side.
CaseRun runCase(const std::string& caseName, bool layer, bool validation) {
    const std::string folder = setup.work + "\\" + (layer ? "layer" : "control") +
                               (validation ? "" : "-plain") + "\\" + caseName;
    CreateDirectoryA(folder.c_str(), nullptr);
    for (const char* file : {"record.txt", "validation.txt", "result.xml", "output.txt"}) {
        DeleteFileA((folder + "\\" + file).c_str());
    }
    std::string command = "\"" + ctsInIracing() + "\" \"" + caseName + "\" -G " + setup.graphics +
                          " --apiVersion " + setup.api + " --reporter \"ctsxml::out=" + folder +
                          "\\result.xml\"";
    if (setup.conformanceLayer) {
        command += std::string(" -L ") + conformanceLayerName;
    }
    const double started = secondsSinceStart();
    // Under Wine a process now and then fails to start while others start; another try is not
    // another run of the case.
    ProgramRun program;
    for (int attempt = 0; attempt < 3 && !program.started; ++attempt) {
        if (attempt > 0) {
            Sleep(500);
        }
        program =
            run(command,
                {{"VIRTUAL_HEADSET_RECORD", folder},
                 {"XR_ENABLE_API_LAYERS", validation ? "XR_APILAYER_LUNARG_core_validation" : ""},
                 {"XR_CORE_VALIDATION_EXPORT_TYPE", "text"},
                 {"XR_CORE_VALIDATION_FILE_NAME", folder + "\\validation.txt"},
                 {"DISABLE_TIDEWRIGHT_VR", layer ? "" : "1"}},
                setup.timeoutMs);
    }
    CaseRun result;
    result.seconds = secondsSinceStart() - started;
    writeText(folder + "\\output.txt", program.output);
    if (!program.started) {
        result.messages.push_back("conformance_cli.exe did not start");
    } else if (!program.finished) {
        result.outcome = Outcome::timeout;
    } else {
        readResult(readFile(folder + "\\result.xml"), result);
        // An exception the process did not handle ends it with its code (0xC...), whatever the
        // result file holds by then.
        if (program.exitCode >= 0xC0000000ul) {
            result.outcome = Outcome::crash;
        }
        if (result.outcome == Outcome::crash) {
            char code[64];
            std::snprintf(code, sizeof code, "ended with exit code 0x%08lX", program.exitCode);
            result.messages.insert(result.messages.begin(), code);
        }
    }
    result.record = HeadsetRecord::read(folder + "\\record.txt");
    result.validation = validationFindings(folder + "\\validation.txt");
    return result;
}

bool passedOrSkipped(Outcome outcome) {
    return outcome == Outcome::pass || outcome == Outcome::skip;
}

// The cases that time the frame loop against the display period. On a software renderer, beside
// other cases, they measure the machine rather than the runtime.
bool timesTheFrameLoop(const std::string& caseName) {
    return caseName.rfind("Timed_", 0) == 0;
}

// Every case in one mode, `setup.jobs` at a time; those that time the frame loop last, alone.
void runMode(bool layer) {
    const auto runOne = [&](Case& c) {
        CaseRun run = runCase(c.name, layer, setup.validation);
        run.verdict = run.outcome;
        if (setup.validation && run.outcome == Outcome::fail) {
            const CaseRun plain = runCase(c.name, layer, false);
            run.validationAnswered = passedOrSkipped(plain.outcome);
            run.verdict = run.validationAnswered ? plain.outcome : run.outcome;
            run.messages.push_back(std::string("without core validation: ") + name(plain.outcome));
        }
        (layer ? c.layer : c.control) = std::move(run);
    };
    std::vector<Case*> together, alone;
    for (Case& c : cases) {
        (timesTheFrameLoop(c.name) ? alone : together).push_back(&c);
    }
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < std::max(1u, setup.jobs); ++i) {
        workers.emplace_back([&] {
            for (size_t at; (at = next++) < together.size();) {
                runOne(*together[at]);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (Case* c : alone) {
        runOne(*c);
    }
}

// The automated cases, as the CTS lists them.
std::vector<std::string> listCases() {
    const ProgramRun listing =
        run("\"" + ctsInIracing() + "\" \"" + setup.filter + "\" --list-tests",
            {{"DISABLE_TIDEWRIGHT_VR", "1"}}, 60000);
    std::vector<std::string> names;
    for (const std::string& line : lines(listing.output)) {
        // Names are indented by two blanks, their tags by six.
        if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ') {
            names.push_back(line.substr(2));
        }
    }
    return names;
}

// The headset's refusals, as the record words them, without the swapchains' numbers: the
// layer's own swapchains shift those of the application.
std::vector<std::string> refusals(const HeadsetRecord& record) {
    static const std::regex swapchain(R"(#\d+)");
    std::vector<std::string> found;
    for (const char* word : {"error", "lost", "scripted"}) {
        for (const std::string& line : record.starting(word)) {
            found.push_back(std::regex_replace(std::string(word) + " " + line, swapchain, "#?"));
        }
    }
    return found;
}

// Objects left alive, without the handles' and frames' numbers that differ from run to run:
// what was destroyed or unloaded, and what of it was still alive.
std::vector<std::string> leaksInWords(const HeadsetRecord& record) {
    std::vector<std::string> found;
    for (const std::string& line : record.leaks()) {
        std::istringstream words(line);
        std::string kind, word, out;
        words >> kind;
        out = kind;
        while (words >> word) {
            const size_t equals = word.find('=');
            if (word == "destroyed" || word == "created" ||
                (word.rfind("live-", 0) == 0 && std::atoi(word.c_str() + equals + 1) > 0)) {
                out += " " + word;
            }
        }
        found.push_back(out);
    }
    return found;
}

// What a case showed only with the layer: validation's findings, the headset's refusals and
// objects left alive.
struct OnlyWithTheLayer {
    std::vector<std::string> validation, refused, alive;
    bool empty() const { return validation.empty() && refused.empty() && alive.empty(); }
};
OnlyWithTheLayer onlyWithTheLayer(const Case& c) {
    return {findingsOnlyIn(c.layer.validation, c.control.validation),
            findingsOnlyIn(refusals(c.layer.record), refusals(c.control.record)),
            findingsOnlyIn(leaksInWords(c.layer.record), leaksInWords(c.control.record))};
}

bool differ(const Case& c) {
    return c.control.outcome != c.layer.outcome || c.control.verdict != c.layer.verdict;
}

std::string counts(bool layer) {
    std::map<Outcome, int> tally;
    for (const Case& c : cases) {
        ++tally[layer ? c.layer.verdict : c.control.verdict];
    }
    std::string text;
    for (Outcome outcome :
         {Outcome::pass, Outcome::fail, Outcome::crash, Outcome::timeout, Outcome::skip}) {
        text += (text.empty() ? "" : ", ") + std::to_string(tally[outcome]) + " " + name(outcome);
    }
    return text;
}

// The table: per case its result in each mode, then the messages of every case that did not
// pass, per mode.
std::string table(double controlSeconds, double layerSeconds) {
    std::string text = "CTS automated cases at API " + setup.api + ", Direct3D " +
                       (setup.graphics == "d3d12" ? "12" : "11") +
                       (setup.conformanceLayer ? "" : ", without the runtime conformance layer") +
                       (setup.validation ? "" : ", without core validation") + "\n";
    char line[512];
    std::snprintf(line, sizeof line, "%-52s %-8s %-8s\n", "case", "control", "layer");
    text += line;
    for (const Case& c : cases) {
        const auto shown = [](const CaseRun& run) {
            return std::string(name(run.verdict)) + (run.validationAnswered ? "*" : "");
        };
        std::snprintf(line, sizeof line, "%-52s %-8s %-8s%s\n", c.name.c_str(),
                      shown(c.control).c_str(), shown(c.layer).c_str(),
                      differ(c) ? "  differs" : "");
        text += line;
    }
    if (std::any_of(cases.begin(), cases.end(), [](const Case& c) {
            return c.control.validationAnswered || c.layer.validationAnswered;
        })) {
        text += "* fails with core validation in the chain, which answers some invalid calls "
                "itself, and passes without it\n";
    }
    std::snprintf(line, sizeof line, "control: %s (%.0f s)\nlayer:   %s (%.0f s)\n",
                  counts(false).c_str(), controlSeconds, counts(true).c_str(), layerSeconds);
    text += line;
    std::snprintf(line, sizeof line, "failed submissions counted against the panels: %d\n",
                  countedAgainstPanels(logMessages()));
    text += line;
    for (const Case& c : cases) {
        for (const auto& [mode, run] : {std::pair{"control", &c.control}, {"layer", &c.layer}}) {
            if (run->outcome == Outcome::pass || run->messages.empty()) {
                continue;
            }
            text += "\n" + c.name + " (" + mode + ", " + name(run->outcome) + "):\n";
            const size_t shown = std::min<size_t>(run->messages.size(), 8);
            for (size_t i = 0; i < shown; ++i) {
                text += "  " + run->messages[i].substr(0, 400) + "\n";
            }
            if (shown < run->messages.size()) {
                text += "  ... and " + std::to_string(run->messages.size() - shown) + " more\n";
            }
        }
    }
    for (const Case& c : cases) {
        const OnlyWithTheLayer only = onlyWithTheLayer(c);
        if (only.empty()) {
            continue;
        }
        text += "\n" + c.name + ", only with the layer:\n";
        for (const auto& [what, findings] : {std::pair{"validation", &only.validation},
                                             {"refused", &only.refused},
                                             {"alive", &only.alive}}) {
            for (const std::string& finding : *findings) {
                text += std::string("  ") + what + ": " + finding + "\n";
            }
        }
    }
    return text;
}

std::string messagesOf(const CaseRun& run) {
    std::string text;
    for (const std::string& message : run.messages) {
        text += "\n  " + message;
    }
    return text;
}

class Cts : public ::testing::TestWithParam<size_t> {};

TEST_P(Cts, passesWithTheLayerAsWithoutIt) {
    const Case& c = cases[GetParam()];
    EXPECT_TRUE(passedOrSkipped(c.control.verdict))
        << "control: " << name(c.control.verdict) << messagesOf(c.control);
    EXPECT_TRUE(passedOrSkipped(c.layer.verdict))
        << "with the layer: " << name(c.layer.verdict) << messagesOf(c.layer);
    EXPECT_FALSE(differ(c)) << "the layer changed the result: " << name(c.control.outcome) << "/"
                            << name(c.control.verdict) << " in the control, "
                            << name(c.layer.outcome) << "/" << name(c.layer.verdict)
                            << " with the layer";
    const OnlyWithTheLayer only = onlyWithTheLayer(c);
    EXPECT_EQ(only.validation, std::vector<std::string>{})
        << "validation found these only with the layer";
    EXPECT_EQ(only.refused, std::vector<std::string>{})
        << "the headset refused these only with the layer";
    EXPECT_EQ(only.alive, std::vector<std::string>{}) << "left alive only with the layer";
}

// The cases are listed before GoogleTest registers its tests, which is when this is read.
INSTANTIATE_TEST_SUITE_P(Automated, Cts, ::testing::Range<size_t>(0, cases.size()),
                         [](const auto& param) {
                             std::string name = cases[param.param].name;
                             for (char& c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

// The layer did take part where it should, and only there: it never loaded in the control; the
// gate let the suite in, the overlay was built on the suite's graphics API, and the panels' two
// quads reached the headset on top of the frames of some case.
TEST(CtsLayer, tookPartWithTheLayerActiveOnly) {
    EXPECT_FALSE(hasLine(controlLog, "=== Tidewright_VR.dll CARGADA (Dual-Quad) ==="))
        << "the control ran with the layer";
    const std::vector<std::string> log = logMessages();
    EXPECT_TRUE(hasLine(log, "Overlay LISTO. Dual-quad inicializado."));
    if (setup.graphics == "d3d12") {
        EXPECT_TRUE(hasLine(log, "D3D12 device capturado.")) << "the overlay on Direct3D 12";
    }
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.rfind("Proceso: ", 0) == 0 &&
               line.ends_with("\\iRacing\\conformance_cli.exe | iRacing=SI");
    })) << "the gate's line";
    EXPECT_TRUE(std::any_of(cases.begin(), cases.end(), [](const Case& c) {
        const int most = c.control.record.mostLayers();
        return most > 0 && c.layer.record.mostLayers() == most + 2;
    })) << "no case's frames carried the panels";
}

// The suite's invalid frames are its own: each is refused again without the panels, so none
// counts toward switching them off, however many a case submits.
TEST(CtsLayer, countsNoneOfTheSuitesRefusedFramesAgainstThePanels) {
    EXPECT_EQ(countedAgainstPanels(logMessages()), 0);
}

// Wine's crash debugger waits for a person; a debugger that ends at once lets a crashed case end
// with its exception's code instead.
bool replaceCrashDebugger() {
    const wchar_t* key = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug";
    const wchar_t debugger[] = L"cmd.exe /c exit";
    const wchar_t automatic[] = L"1";
    return RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, L"Debugger", REG_SZ, debugger,
                           sizeof debugger) == ERROR_SUCCESS &&
           RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, L"Auto", REG_SZ, automatic, sizeof automatic) ==
               ERROR_SUCCESS;
}

// The CTS's folder copied beside the loader under test, in a folder named iRacing.
bool copyCts() {
    CreateDirectoryA(setup.work.c_str(), nullptr);
    for (const char* folder : {"iRacing", "control", "layer", "control-plain", "layer-plain"}) {
        CreateDirectoryA((setup.work + "\\" + folder).c_str(), nullptr);
    }
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((setup.cts + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool copied = true;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            copied = copyFile(setup.cts + "\\" + found.cFileName,
                              setup.work + "\\iRacing\\" + found.cFileName) &&
                     copied;
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return copied && copyFile(setup.loader + "\\libopenxr_loader.dll",
                              setup.work + "\\iRacing\\libopenxr_loader.dll");
}

int usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s --cts DIR --loader DIR --headset MANIFEST --package DIR --work DIR "
                 "[--api 1.1|1.0] [--graphics d3d11|d3d12] [--jobs N] [--timeout SECONDS] "
                 "[--table FILE] "
                 "[--without-conformance-layer] [--without-validation] [--cases FILTER]\n",
                 program);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const char* cts = argument(argc, argv, "--cts");
    const char* loader = argument(argc, argv, "--loader");
    const char* headsetManifest = argument(argc, argv, "--headset");
    const char* package = argument(argc, argv, "--package");
    const char* work = argument(argc, argv, "--work");
    if (cts == nullptr || loader == nullptr || headsetManifest == nullptr || package == nullptr ||
        work == nullptr) {
        return usage(argv[0]);
    }
    setup.cts = windowsPath(cts);
    setup.loader = windowsPath(loader);
    setup.headset = windowsPath(headsetManifest);
    setup.package = windowsPath(package);
    setup.work = windowsPath(work);
    setup.filter = "exclude:[interactive]";
    if (const char* api = argument(argc, argv, "--api")) {
        setup.api = api;
    }
    if (setup.api != "1.1" && setup.api != "1.0") {
        return usage(argv[0]);
    }
    if (const char* graphics = argument(argc, argv, "--graphics")) {
        setup.graphics = graphics;
    }
    if (setup.graphics != "d3d11" && setup.graphics != "d3d12") {
        return usage(argv[0]);
    }
    if (setup.graphics == "d3d12") {
        if (const std::string missing = whyNoDirect3D12Device(); !missing.empty()) {
            std::printf("skipped: %s\n", missing.c_str());
            return 0;
        }
    }
    if (const char* jobs = argument(argc, argv, "--jobs")) {
        setup.jobs = unsigned(std::max(1, std::atoi(jobs)));
    }
    if (const char* timeout = argument(argc, argv, "--timeout")) {
        setup.timeoutMs = std::strtoul(timeout, nullptr, 10) * 1000;
    }
    if (const char* table = argument(argc, argv, "--table")) {
        setup.table = windowsPath(table);
    }
    if (const char* filter = argument(argc, argv, "--cases")) {
        setup.filter = filter;
    }
    for (int i = 1; i < argc; ++i) {
        setup.conformanceLayer =
            setup.conformanceLayer && std::strcmp(argv[i], "--without-conformance-layer") != 0;
        setup.validation = setup.validation && std::strcmp(argv[i], "--without-validation") != 0;
    }

    if (!copyCts()) {
        std::fprintf(stderr, "could not copy the CTS and the loader into %s\n", setup.work.c_str());
        return 1;
    }
    if (const std::string failed = installForSessions(setup.package, setup.headset, setup.loader);
        !failed.empty()) {
        std::fprintf(stderr, "could not install: %s\n", failed.c_str());
        return 1;
    }
    if (setup.conformanceLayer &&
        !registerLayer(LayerKind::explicitLayer,
                       setup.work + "\\iRacing\\XrApiLayer_runtime_conformance.json")) {
        std::fprintf(stderr, "could not register the runtime conformance layer\n");
        return 1;
    }
    if (!replaceCrashDebugger()) {
        std::fprintf(stderr, "could not replace Wine's crash debugger\n");
        return 1;
    }
    // The CTS reads its assets from the current folder, which its processes inherit.
    SetCurrentDirectoryA((setup.work + "\\iRacing").c_str());
    for (const std::string& caseName : listCases()) {
        cases.push_back({caseName, {}, {}});
    }
    if (cases.empty()) {
        std::fprintf(stderr, "the CTS listed no case for %s\n", setup.filter.c_str());
        return 1;
    }

    removeDataFolder();
    double started = secondsSinceStart();
    runMode(false);
    const double controlSeconds = secondsSinceStart() - started;
    controlLog = logMessages();
    started = secondsSinceStart();
    runMode(true);
    const double layerSeconds = secondsSinceStart() - started;
    const std::string results = table(controlSeconds, layerSeconds);
    std::fputs(results.c_str(), stdout);
    if (!setup.table.empty()) {
        writeText(setup.table, results);
    }

    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    clearOpenXrRegistry();
    return result;
}
