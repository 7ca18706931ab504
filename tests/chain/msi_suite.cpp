// The Windows installer under Wine's msiexec, checked through the real Khronos loader: it puts
// the files under Program Files and registers the layer, a newer version replaces it in place,
// uninstalling removes everything, and a zip install beside it never leaves two registrations.
// Runs in a Wine prefix of its own: it installs into that prefix's Program Files.
//   msi_tests.exe --msi MSI --next-msi MSI --package DIR --loader DIR --runtime DLL
//                 --headset MANIFEST --client EXE --work DIR
#include <gtest/gtest.h>

#include "support/chain_support.h"
#include "support/wine_support.h"

using namespace chain;

namespace {

// main fills these before RUN_ALL_TESTS, and the fixture's SetUp already needs them.
LoaderWorld world;
std::string msi, nextMsi, package;
const std::string installed = "C:\\Program Files\\Tidewright VR";
const std::string installedManifest = installed + "\\Tidewright_VR.json";
const char* const ourLayer = "XR_APILAYER_TIDEWRIGHT_overlay";

// Packs the version into one decimal number, two digits each for minor and patch: 1.2.3 becomes
// 10203. This stays unambiguous only while minor and patch are below 100. The patch is a parameter
// so that the upgrade test can ask for the next one.
std::string implementationVersion(int patch) {
    return std::to_string(TW_VERSION_MAJOR * 10000 + TW_VERSION_MINOR * 100 + patch);
}

// What Apps & features lists of us: the display version of each entry named Tidewright VR.
std::vector<std::string> appsAndFeatures() {
    std::vector<std::string> versions;
    HKEY uninstall = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                      L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0, KEY_READ,
                      &uninstall) != ERROR_SUCCESS) {
        return versions;
    }
    wchar_t product[256];
    for (DWORD i = 0;; ++i) {
        // RegEnumKeyExW overwrites length with the length of the name it found, so it goes back to
        // the full buffer for each key. Otherwise a short key name would leave too little room for
        // a longer one after it.
        DWORD length = 256;
        if (RegEnumKeyExW(uninstall, i, product, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        // Zeroed afresh for each key, because the results of the two reads are not checked: an
        // entry without a DisplayName keeps an empty name and does not match. The sizes here are
        // in bytes, where length above counts characters.
        wchar_t name[256] = {}, version[64] = {};
        DWORD nameSize = sizeof name, versionSize = sizeof version;
        RegGetValueW(uninstall, product, L"DisplayName", RRF_RT_REG_SZ, nullptr, name, &nameSize);
        RegGetValueW(uninstall, product, L"DisplayVersion", RRF_RT_REG_SZ, nullptr, version,
                     &versionSize);
        if (std::wstring(name) == L"Tidewright VR") {
            // Narrows each wide character to one char, which keeps the digits and dots of a
            // version as they are.
            versions.push_back(std::string(version, version + std::wcslen(version)));
        }
    }
    RegCloseKey(uninstall);
    return versions;
}

// True for folders as well as files, which the checks on the install folder itself rely on.
bool exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The action is msiexec's own switch, /i to install or /x to uninstall, and /qn keeps it from
// showing any window that would wait for an answer. The paths are quoted because they may hold
// spaces. A verbose log is written only when a path for it is given. The caller judges the exit
// code.
ProgramRun msiexec(const std::string& action, const std::string& product,
                   const std::string& log = "") {
    return run("msiexec.exe " + action + " \"" + product + "\" /qn" +
                   (log.empty() ? "" : " /l*v \"" + log + "\""),
               {}, 120000);
}

class Installer : public ::testing::Test {
protected:
    // Each test starts on a machine without us, with a runtime for the loader to find.
    void SetUp() override {
        // Either version may be left from before, so both are removed. The exit codes are ignored,
        // since msiexec reports an error for a product that is not installed; the check on the
        // folder below judges the outcome.
        for (const std::string* product : {&msi, &nextMsi}) {
            msiexec("/x", *product);
        }
        // Uninstalling the product leaves a zip install's registration alone, as the last test
        // checks, so the registry is cleared separately.
        clearOpenXrRegistry();
        ASSERT_TRUE(setActiveRuntime(world.runtime));
        // A fatal failure here makes GoogleTest skip the test's body, so no test runs on top of an
        // older install.
        ASSERT_FALSE(exists(installed)) << "an earlier install is still there";
    }
    // Runs after a failed ASSERT too, so a test that stops halfway does not leave its install to
    // the next one.
    void TearDown() override {
        for (const std::string* product : {&msi, &nextMsi}) {
            msiexec("/x", *product);
        }
        clearOpenXrRegistry();
    }

    std::vector<std::string> listed() const {
        return layersListed(world.client(world.plainClient, "list"));
    }
    // Returns what follows the layer's name on its line: "layer XR_APILAYER_TIDEWRIGHT_overlay
    // 10203 1.1" gives "10203 1.1". The search for the space starts at 6, just past "layer ", so
    // it finds the one that ends the name. The result is empty when the layer is not listed.
    std::string listedVersion() const {
        for (const std::string& line : lines(world.client(world.plainClient, "list").output)) {
            if (line.rfind(std::string("layer ") + ourLayer + " ", 0) == 0) {
                return line.substr(line.find(' ', 6) + 1);
            }
        }
        return "";
    }
    // Needs both lines, one right after the other: the instance was created (0 is XR_SUCCESS) and
    // the layer was in it. False can therefore mean that either of the two failed.
    bool loaded() const {
        return contains(world.client(world.simulatorClient, "instance").output,
                        "xrCreateInstance 0\r\nlayer loaded yes\r\n");
    }
};

TEST_F(Installer, installsUnderProgramFilesAndTheLoaderLoadsTheLayer) {
    const ProgramRun install = msiexec("/i", msi);
    ASSERT_EQ(install.exitCode, 0u) << install.output;
    for (const char* file :
         {"Tidewright_VR.dll", "Tidewright_VR.json", "README.txt", "tidewright_frame_publisher.exe",
          "tidewright_telemetry_publisher.exe", "tidewright_window_publisher.exe"}) {
        EXPECT_TRUE(exists(installed + "\\" + file)) << file;
    }
    // Comparing the whole list also catches a second registration, not just a missing one.
    EXPECT_EQ(ourRegistrations(), std::vector<std::string>{installedManifest});
    EXPECT_EQ(layerToolsFindings(true), std::vector<std::string>{})
        << "what the layer tools look at, Program Files included";
    EXPECT_EQ(appsAndFeatures(), std::vector<std::string>{TW_VERSION});
    EXPECT_EQ(listedVersion(), implementationVersion(TW_VERSION_PATCH) + " 1.1");
    EXPECT_TRUE(loaded());
}

TEST_F(Installer, aNewerVersionReplacesTheOlderInPlace) {
    ASSERT_EQ(msiexec("/i", msi).exitCode, 0u);
    const std::string log = world.work + "\\upgrade.log";
    const ProgramRun upgrade = msiexec("/i", nextMsi, log);
    ASSERT_EQ(upgrade.exitCode, 0u) << upgrade.output;
    EXPECT_EQ(ourRegistrations(), std::vector<std::string>{installedManifest}) << "one only";
    EXPECT_EQ(appsAndFeatures().size(), 1u);
    // Expects the second installer to carry the same major and minor version and a patch exactly
    // one higher.
    EXPECT_EQ(listedVersion(), implementationVersion(TW_VERSION_PATCH + 1) + " 1.1")
        << "the newer files";
    EXPECT_TRUE(loaded());
    // What msiexec said of the upgrade, for the reader.
    std::string said;
    // Only picks lines to print; nothing here decides whether the test passes.
    for (const std::string& line : lines(readFile(log))) {
        if (contains(line, "FindRelatedProducts") || contains(line, "RemoveExistingProducts") ||
            contains(line, "WIX_UPGRADE_DETECTED") || contains(line, "ReplaceOtherCopies")) {
            said += "  " + line + "\n";
        }
    }
    std::printf("msiexec on the upgrade:\n%s", said.c_str());
}

TEST_F(Installer, uninstallLeavesNoFileNoRegistrationAndNoLayer) {
    ASSERT_EQ(msiexec("/i", msi).exitCode, 0u);
    // Shows that the layer did load before the uninstall, so that its absence at the end can be
    // put down to the uninstall.
    ASSERT_TRUE(loaded());
    const ProgramRun removed = msiexec("/x", msi);
    ASSERT_EQ(removed.exitCode, 0u) << removed.output;
    EXPECT_FALSE(exists(installed)) << "the folder is gone";
    EXPECT_TRUE(ourRegistrations().empty());
    EXPECT_TRUE(appsAndFeatures().empty());
    const std::vector<std::string> layers = listed();
    // Other layers may be listed; only ours must be absent.
    EXPECT_EQ(std::count(layers.begin(), layers.end(), ourLayer), 0);
    EXPECT_FALSE(loaded());
}

TEST_F(Installer, aZipInstallBesideItNeverLeavesTwoRegistrationsTheLastInstallWins) {
    const std::string zipManifest = package + "\\Tidewright_VR.json";
    ASSERT_EQ(runScript(package + "\\install-layer.cmd").exitCode, 0u);
    EXPECT_EQ(ourRegistrations(), std::vector<std::string>{zipManifest});

    ASSERT_EQ(msiexec("/i", msi).exitCode, 0u);
    EXPECT_EQ(ourRegistrations(), std::vector<std::string>{installedManifest}) << "the installer's";

    ASSERT_EQ(runScript(package + "\\install-layer.cmd").exitCode, 0u);
    EXPECT_EQ(ourRegistrations(), std::vector<std::string>{zipManifest}) << "the zip's again";

    // The registration now belongs to the zip install, so removing the product must not take it
    // along. Only the zip's own script removes it below.
    ASSERT_EQ(msiexec("/x", msi).exitCode, 0u);
    EXPECT_EQ(ourRegistrations(), std::vector<std::string>{zipManifest}) << "left alone";
    EXPECT_TRUE(loaded());
    ASSERT_EQ(runScript(package + "\\uninstall-layer.cmd").exitCode, 0u);
    EXPECT_TRUE(ourRegistrations().empty());
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The order matters: values is filled in this order and read by index below, so a name added
    // in the middle shifts the ones after it.
    const char* names[] = {"--msi",     "--next-msi", "--package", "--loader",
                           "--runtime", "--headset",  "--client",  "--work"};
    std::vector<std::string> values;
    for (const char* name : names) {
        const char* value = argument(argc, argv, name);
        if (value == nullptr) {
            std::fprintf(stderr, "%s: missing %s\n", argv[0], name);
            return 2;
        }
        values.push_back(windowsPath(value));
    }
    msi = values[0];
    nextMsi = values[1];
    package = values[2];
    if (!world.prepare(values[7], values[3], values[6], values[4], values[5])) {
        std::fprintf(stderr, "could not set up %s\n", values[7].c_str());
        return 1;
    }
    return RUN_ALL_TESTS();
}
