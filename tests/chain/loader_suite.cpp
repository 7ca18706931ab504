// The packaged layer behind a real Khronos OpenXR loader, as a Windows user installs it: the
// package's own install script registers it for all users, and a plain OpenXR application
// (loader_client) that knows nothing of ours runs in front of it.
//   loader_tests.exe --loader DIR --runtime DLL --headset MANIFEST --package DIR --client EXE
//                    --work DIR
// The runtime is the Khronos test runtime, or the virtual headset where the SDK that holds the
// test runtime is not on the machine. A loader that was not built skips the suite.
#include <gtest/gtest.h>

#include "support/chain_support.h"
#include "support/wine_support.h"

using namespace chain;

namespace {

// Empty until main calls prepare() on it, which has to happen before RUN_ALL_TESTS because the
// fixture copies paths out of it.
LoaderWorld world;
std::string package;       // the unpacked package folder
std::string signedPackage; // the same, signed with a certificate made for the test

// The layer's name as the loader lists it. The tests look for it in the client's listing and in
// the layer's own log, so it has to match both to the letter.
const char* const ourLayer = "XR_APILAYER_TIDEWRIGHT_overlay";
// The API dump layer checks that the loader calls it by its own name.
const char* const apiDump = "XR_APILAYER_LUNARG_api_dump";

// The version as one number, two decimal digits each for minor and patch: 1.2.3 gives 1 * 10000 +
// 2 * 100 + 3 = 10203. Minor and patch must stay below 100, or two versions could share a number.
std::string implementationVersion() {
    return std::to_string(TW_VERSION_MAJOR * 10000 + TW_VERSION_MINOR * 100 + TW_VERSION_PATCH);
}

// Every test begins with the package already installed for all users by its own script. A test
// that needs another starting point runs the uninstall script first.
class LoaderChain : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, after main has filled the globals, so
    // these initialisers see the final paths.
    std::string simulatorClient = world.simulatorClient;
    std::string plainClient = world.plainClient;
    std::string installScript = package + "\\install-layer.cmd";
    std::string uninstallScript = package + "\\uninstall-layer.cmd";

    // The registry and the data folder are emptied before the install, so that registrations or
    // log lines left by an earlier test cannot count in this one; several tests compare the whole
    // log. A failed ASSERT here skips the test's body, but TearDown still runs.
    void SetUp() override {
        clearOpenXrRegistry();
        removeDataFolder();
        ASSERT_TRUE(setActiveRuntime(world.runtime));
        const ProgramRun installed = runScript(installScript);
        ASSERT_EQ(installed.exitCode, 0u) << installed.output;
    }
    // Runs after a failed test too, which is why tests that register further layers do not remove
    // them at their end.
    void TearDown() override { clearOpenXrRegistry(); }

    // Runs the client to its end and hands back its output. The check is an EXPECT because ASSERT
    // needs a function that returns void; after a client that hangs, the caller's own checks still
    // run on what it got.
    ProgramRun client(const std::string& exe, const char* mode,
                      const std::map<std::string, std::string>& environment = {}) {
        ProgramRun result = world.client(exe, mode, environment);
        EXPECT_TRUE(result.finished) << exe << " " << mode << " did not end";
        return result;
    }
};

// The layer's name is written in capitals, so the expected listing line does not itself contain
// "Tidewright"; only a message naming the manifest or the DLL would.
TEST_F(LoaderChain, listsTheLayerWithTheManifestsVersionAndNoWordAboutItsManifest) {
    // Without this level the loader keeps its warnings to itself, and the two checks for missing
    // words would pass whatever it thought of the manifest.
    const ProgramRun listing = client(plainClient, "list", {{"XR_LOADER_DEBUG", "warn"}});
    EXPECT_EQ(listing.exitCode, 0u) << listing.output;
    // The client prints name, implementation version and the major and minor of the API version,
    // for example "10203 1.1" at version 1.2.3. The line end is part of the match, so 1.10 would
    // not pass for 1.1.
    EXPECT_TRUE(contains(listing.output, std::string("layer ") + ourLayer + " " +
                                             implementationVersion() + " 1.1\r\n"))
        << listing.output;
    // A manifest the loader refuses is only ever named in its warnings.
    EXPECT_FALSE(contains(listing.output, "Tidewright")) << listing.output;
    EXPECT_FALSE(contains(listing.output, "invalid")) << listing.output;
}

TEST_F(LoaderChain, anInstanceInTheSimulatorLinksTheLayerAndTheGateSaysYes) {
    const ProgramRun app = client(simulatorClient, "instance");
    EXPECT_EQ(app.exitCode, 0u) << app.output;
    // Both lines are matched as one string, so the DLL has to be in the process directly after a
    // successful xrCreateInstance; 0 is XR_SUCCESS.
    EXPECT_TRUE(contains(app.output, "xrCreateInstance 0\r\nlayer loaded yes\r\n")) << app.output;
    EXPECT_TRUE(contains(app.output, "xrGetSystem 0\r\n")) << app.output;
    // Compared as a whole, so an extra, missing or reordered line fails the test. The last line is
    // written as the DLL unloads.
    const std::vector<std::string> expected = {
        "=== Tidewright_VR.dll CARGADA (Dual-Quad) ===",
        "Proceso: " + simulatorClient + " | iRacing=SI",
        std::string("xrNegotiateLoaderApiLayerInterface OK (layer=") + ourLayer + ")",
        "Capa Tidewright vinculada. xrEndFrame/xrWaitFrame interceptados.",
        "=== Tidewright_VR.dll DESCARGANDOSE ===",
    };
    EXPECT_EQ(logMessages(), expected);
}

TEST_F(LoaderChain, elsewhereTheLayerLinksAndTheGateSaysNo) {
    const ProgramRun app = client(plainClient, "instance");
    EXPECT_EQ(app.exitCode, 0u) << app.output;
    EXPECT_TRUE(contains(app.output, "layer loaded yes\r\n")) << app.output;
    const std::vector<std::string> log = logMessages();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[1], "Proceso: " + plainClient + " | iRacing=NO");
    EXPECT_EQ(log[3], "Capa Tidewright vinculada. xrEndFrame/xrWaitFrame interceptados.");
}

// Both halves matter: the layer vanishes from the listing, and the program the gate would accept
// still gets its instance and system.
TEST_F(LoaderChain, theDisableVariableKeepsTheLayerOutAndTheApplicationRunsOn) {
    const ProgramRun listing = client(plainClient, "list", {{"DISABLE_TIDEWRIGHT_VR", "1"}});
    EXPECT_FALSE(contains(listing.output, ourLayer)) << listing.output;
    const ProgramRun app = client(simulatorClient, "instance", {{"DISABLE_TIDEWRIGHT_VR", "1"}});
    EXPECT_EQ(app.exitCode, 0u) << app.output;
    EXPECT_TRUE(contains(app.output, "xrCreateInstance 0\r\nlayer loaded no\r\n")) << app.output;
    EXPECT_TRUE(contains(app.output, "xrGetSystem 0\r\n")) << app.output;
    // The DLL writes its first line when it is loaded, so an empty log shows that it was kept out
    // altogether and did not merely stay idle.
    EXPECT_TRUE(logMessages().empty());
}

TEST_F(LoaderChain, theApiDumpLayerSitsAfterUsAndSeesWhatWePassOn) {
    // Registered as an explicit layer, it is loaded only when XR_ENABLE_API_LAYERS names it. The
    // loader places implicit layers nearer the application than explicit ones, which puts the dump
    // between our layer and the runtime.
    ASSERT_TRUE(
        registerLayer(LayerKind::explicitLayer, world.loader + "\\XrApiLayer_api_dump.json"));
    const std::string dump = world.work + "\\api_dump.txt";
    // A dump left from an earlier run could satisfy the checks below on its own.
    DeleteFileA(dump.c_str());
    const ProgramRun app = client(simulatorClient, "instance",
                                  {{"XR_ENABLE_API_LAYERS", apiDump},
                                   {"XR_API_DUMP_EXPORT_TYPE", "text"},
                                   {"XR_API_DUMP_FILE_NAME", dump}});
    EXPECT_EQ(app.exitCode, 0u) << app.output;
    EXPECT_TRUE(contains(app.output, "xrGetSystem 0\r\n")) << app.output;
    const std::string text = readFile(dump);
    // The application's call reaches the dump through the chain we pass on.
    EXPECT_TRUE(contains(text, "XrResult xrGetSystem\r\n")) << text.substr(0, 2000);
    // The loader never asks past us for a function we hand out ourselves, so these lookups are
    // ours, at instance creation: only a layer after us can see them.
    for (const char* ours : {"xrCreateSession", "xrDestroySession", "xrEndFrame", "xrWaitFrame",
                             "xrDestroyInstance"}) {
        // The dump writes each parameter on an indented line below its call; this one is the name
        // handed to xrGetInstanceProcAddr.
        EXPECT_TRUE(contains(text, std::string("    const char* name = ") + ours + "\r\n")) << ours;
    }
}

TEST_F(LoaderChain, afterUninstallTheLoaderNoLongerFindsTheLayer) {
    const ProgramRun removed = runScript(uninstallScript);
    EXPECT_EQ(removed.exitCode, 0u) << removed.output;
    EXPECT_TRUE(ourRegistrations().empty());
    const ProgramRun listing = client(plainClient, "list");
    EXPECT_FALSE(contains(listing.output, ourLayer)) << listing.output;
    // The simulator client is the one the gate says yes to, so a missing layer here comes from the
    // registration alone.
    const ProgramRun app = client(simulatorClient, "instance");
    EXPECT_TRUE(contains(app.output, "xrCreateInstance 0\r\nlayer loaded no\r\n")) << app.output;
    EXPECT_TRUE(logMessages().empty());
}

TEST_F(LoaderChain, aRegistrationForOneAccountSaysItIsNotSeenByAnElevatedProgram) {
    // The registration for all users made in SetUp has to go first, or the loader would still list
    // the layer through it.
    ASSERT_EQ(runScript(uninstallScript).exitCode, 0u);
    const ProgramRun installed = runScript(installScript, "/user");
    // The install is expected to succeed and only warn. The line break inside the expected text is
    // where the script wraps its message.
    EXPECT_EQ(installed.exitCode, 0u) << installed.output;
    EXPECT_TRUE(contains(installed.output, "ignores registrations for one account in a program "
                                           "that runs\r\nas administrator."))
        << installed.output;
    // Wine's programs count as elevated, as a simulator started as administrator does.
    const ProgramRun listing = client(plainClient, "list");
    EXPECT_FALSE(contains(listing.output, ourLayer)) << listing.output;
    // The same switch as for the install, so that the registration for the one account is the one
    // removed.
    EXPECT_EQ(runScript(uninstallScript, "/user").exitCode, 0u);
}

TEST_F(LoaderChain, installReplacesAnOlderCopyAndBothScriptsLeaveAnotherVendorAlone) {
    // Another vendor's implicit layer: the API dump layer, under a manifest of the test's own.
    const std::string vendor = world.work + "\\other vendor";
    // The DLL is copied beside the manifest because library_path below is relative to the
    // manifest's own folder.
    ASSERT_TRUE(copyFile(world.loader + "\\libXrApiLayer_api_dump.dll",
                         vendor + "\\libXrApiLayer_api_dump.dll"));
    const std::string vendorManifest = vendor + "\\XrApiLayer_othervendor.json";
    // The raw string is interrupted to insert the layer's name, and its double backslash is JSON's
    // escape for a single one. The loader demands disable_environment in the manifest of an
    // implicit layer.
    ASSERT_TRUE(writeText(vendorManifest, std::string(R"({
    "file_format_version": "1.0.0",
    "api_layer": {
        "name": ")") + apiDump + R"(",
        "library_path": ".\\libXrApiLayer_api_dump.dll",
        "api_version": "1.0",
        "implementation_version": "1",
        "description": "another vendor's layer",
        "disable_environment": "DISABLE_OTHERVENDOR_DUMP"
    }
}
)"));
    ASSERT_TRUE(registerLayer(LayerKind::implicit, vendorManifest));

    // An older copy, installed from a folder of its own, is what the new install replaces.
    const std::string old = world.work + "\\old copy";
    for (const char* file :
         {"Tidewright_VR.dll", "Tidewright_VR.json", "install-layer.cmd", "uninstall-layer.cmd"}) {
        ASSERT_TRUE(copyFile(package + "\\" + file, old + "\\" + file));
    }
    // SetUp has already installed the package, so this install replaces that one first, and the
    // next install replaces it back. Each time exactly one registration of ours may remain.
    const ProgramRun oldInstalled = runScript(old + "\\install-layer.cmd");
    ASSERT_EQ(oldInstalled.exitCode, 0u) << oldInstalled.output;
    EXPECT_EQ(ourRegistrations(), std::vector<std::string>{old + "\\Tidewright_VR.json"})
        << oldInstalled.output;
    const ProgramRun installed = runScript(installScript);
    EXPECT_EQ(installed.exitCode, 0u) << installed.output;
    EXPECT_EQ(ourRegistrations(), std::vector<std::string>{package + "\\Tidewright_VR.json"});

    const std::string vendorDump = world.work + "\\vendor_dump.txt";
    // Whether the other vendor's layer still works, not just whether it is registered: as an
    // implicit layer it loads without being asked for, and the file is deleted first so that only
    // this run can have written the call.
    const auto vendorLoads = [&] {
        DeleteFileA(vendorDump.c_str());
        client(simulatorClient, "instance", {{"XR_API_DUMP_FILE_NAME", vendorDump}});
        return contains(readFile(vendorDump), "xrGetSystem");
    };
    const ProgramRun listing = client(plainClient, "list");
    const std::vector<std::string> listed = layersListed(listing);
    // Counted rather than searched for, so that a layer listed twice fails as well as one that is
    // missing.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), ourLayer), 1) << listing.output;
    EXPECT_EQ(std::count(listed.begin(), listed.end(), apiDump), 1) << listing.output;
    EXPECT_TRUE(vendorLoads());

    EXPECT_EQ(runScript(uninstallScript).exitCode, 0u);
    EXPECT_TRUE(ourRegistrations().empty());
    const std::vector<std::string> left = registeredLayers(LayerKind::implicit);
    EXPECT_NE(std::find(left.begin(), left.end(), vendorManifest), left.end());
    // The exact list shows both results at once: ours is gone and the other vendor's is still
    // offered.
    EXPECT_EQ(layersListed(client(plainClient, "list")), std::vector<std::string>{apiDump});
    EXPECT_TRUE(vendorLoads());
}

// The install for all users comes from SetUp and is checked first. It is then removed, so that the
// second check sees the registration for one account by itself.
TEST_F(LoaderChain, bothInstallsPassTheChecksOfTheLayerTools) {
    EXPECT_EQ(layerToolsFindings(false), std::vector<std::string>{}) << "for all users";
    ASSERT_EQ(runScript(uninstallScript).exitCode, 0u);
    const ProgramRun perUser = runScript(installScript, "/user");
    ASSERT_EQ(perUser.exitCode, 0u) << perUser.output;
    EXPECT_EQ(layerToolsFindings(false), std::vector<std::string>{}) << "for one account";
    EXPECT_EQ(runScript(uninstallScript, "/user").exitCode, 0u);
    // The package lies in the build tree here, as a zip unpacked anywhere but Program Files.
    EXPECT_TRUE(contains(perUser.output, "Sandboxed Store apps, such as\r\nOpenXR Tools for "
                                         "Windows Mixed Reality, cannot load a layer from it."))
        << perUser.output;
}

// The version Explorer shows and support reads: the project's one version, in every binary.
TEST_F(LoaderChain, everyShippedBinaryCarriesTheVersionOfTheManifestAndTheZip) {
    // The package's folder is named Tidewright_VR-<version>, as its zip is.
    const std::string folder = package.substr(package.rfind('\\') + 1);
    // Everything after the first hyphen: "Tidewright_VR-1.2.3" gives "1.2.3".
    const std::string version = folder.substr(folder.find('-') + 1);
    const std::string manifest = readFile(package + "\\Tidewright_VR.json");
    int implementation = 0;
    const size_t at = manifest.find("\"implementation_version\"");
    ASSERT_NE(at, std::string::npos);
    // From the key to its colon, then to the quote that opens the value, since the manifest holds
    // the number as a string. If nothing can be read, the number stays 0 and the comparison with
    // the folder's version fails.
    std::sscanf(manifest.c_str() + manifest.find('"', manifest.find(':', at)), "\"%d\"",
                &implementation);
    // The reverse of implementationVersion(): 10203 / 10000 is 1, 10203 / 100 % 100 is 2 and 10203
    // % 100 is 3, so "1.2.3".
    const std::string fromManifest = std::to_string(implementation / 10000) + "." +
                                     std::to_string(implementation / 100 % 100) + "." +
                                     std::to_string(implementation % 100);
    EXPECT_EQ(version, fromManifest);
    for (const char* binary :
         {"Tidewright_VR.dll", "tidewright_frame_publisher.exe",
          "tidewright_telemetry_publisher.exe", "tidewright_window_publisher.exe"}) {
        // Adds the binary's name to any failure in this round of the loop, as the checks
        // themselves do not mention it.
        SCOPED_TRACE(binary);
        const FileVersion info = fileVersion(package + "\\" + binary);
        // Stops here for a binary without version information, because at() below throws for a
        // string that is not there.
        ASSERT_TRUE(info.found);
        EXPECT_EQ(info.strings.at("FileVersion"), version);
        EXPECT_EQ(info.strings.at("ProductVersion"), version);
        EXPECT_EQ(info.fixed, version + ".0");
        EXPECT_EQ(info.strings.at("ProductName"), "Tidewright VR");
        EXPECT_EQ(info.strings.at("CompanyName"), "Tidewright VR");
        EXPECT_EQ(info.strings.at("OriginalFilename"), binary);
        EXPECT_FALSE(info.strings.at("FileDescription").empty());
        EXPECT_NE(info.strings.at("LegalCopyright").find("Tidewright VR"), std::string::npos);
        std::printf("%s: %s %s, \"%s\", %s\n", binary, info.strings.at("ProductName").c_str(),
                    info.strings.at("FileVersion").c_str(),
                    info.strings.at("FileDescription").c_str(),
                    info.strings.at("LegalCopyright").c_str());
    }
}

// A release signed with Authenticode loads as the unsigned package does.
TEST_F(LoaderChain, aSignedCopyOfThePackageLoadsAsTheUnsignedOne) {
    // The unsigned copy is unregistered first, so that the layer seen loading below is the signed
    // one.
    ASSERT_EQ(runScript(uninstallScript).exitCode, 0u);
    const ProgramRun installed = runScript(signedPackage + "\\install-layer.cmd");
    ASSERT_EQ(installed.exitCode, 0u) << installed.output;
    const ProgramRun app = client(simulatorClient, "instance");
    EXPECT_TRUE(contains(app.output, "xrCreateInstance 0\r\nlayer loaded yes\r\n")) << app.output;
    EXPECT_TRUE(hasLine(logMessages(), "Capa Tidewright vinculada. xrEndFrame/xrWaitFrame "
                                       "interceptados."));
    EXPECT_EQ(runScript(signedPackage + "\\uninstall-layer.cmd").exitCode, 0u);
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Read after InitGoogleTest, which takes its own flags out of argc and argv.
    const char* loader = argument(argc, argv, "--loader");
    const char* runtime = argument(argc, argv, "--runtime");
    const char* headset = argument(argc, argv, "--headset");
    const char* packageFolder = argument(argc, argv, "--package");
    const char* client = argument(argc, argv, "--client");
    const char* work = argument(argc, argv, "--work");
    if (loader == nullptr || runtime == nullptr || headset == nullptr || packageFolder == nullptr ||
        client == nullptr || work == nullptr) {
        std::fprintf(stderr,
                     "usage: %s --loader DIR --runtime DLL --headset MANIFEST --package DIR "
                     "--client EXE --work DIR\n",
                     argv[0]);
        return 2;
    }
    const std::string loaderFolder = windowsPath(loader);
    // Checked before anything is set up, so a skipped run leaves the work folder and the registry
    // as they were.
    if (GetFileAttributesA((loaderFolder + "\\libopenxr_loader.dll").c_str()) ==
        INVALID_FILE_ATTRIBUTES) {
        std::printf("skipped: no loader in %s (tests/loaders/build-loaders.sh builds 1.1.61 only "
                    "where ../shared/third_party holds its source)\n",
                    loaderFolder.c_str());
        // A code of its own, so that the caller can tell a skipped suite from a passed one (0) and
        // from wrong arguments (2).
        return 77;
    }
    package = windowsPath(packageFolder);
    const char* signedFolder = argument(argc, argv, "--signed");
    signedPackage = signedFolder != nullptr ? windowsPath(signedFolder) : "";
    // Has to succeed before the tests start: the fixture and the folders below take their paths
    // from what it fills in.
    if (!world.prepare(windowsPath(work), loaderFolder, windowsPath(client), windowsPath(runtime),
                       windowsPath(headset))) {
        std::fprintf(stderr, "could not set up %s\n", work);
        return 1;
    }
    // For the test with another vendor's layer and an older copy, which copies files into both.
    // The result is not checked, since a folder left from an earlier run serves as well.
    for (const char* folder : {"other vendor", "old copy"}) {
        CreateDirectoryA((world.work + "\\" + folder).c_str(), nullptr);
    }
    std::printf("runtime: %s\n", world.runtime.c_str());
    return RUN_ALL_TESTS();
}
