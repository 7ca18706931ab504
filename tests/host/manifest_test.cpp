// The generated loader manifest, read as the Khronos loaders read it: a manifest they refuse
// leaves the layer out without any sign but a loader warning.
#include <cctype>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>

namespace {

nlohmann::json manifest() {
    std::ifstream file(TW_MANIFEST_PATH);
    return nlohmann::json::parse(file);
}

bool allDigits(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(Manifest, holdsWhatTheLoaderRequiresOfAnImplicitLayer) {
    const nlohmann::json root = manifest();
    EXPECT_EQ(root.at("file_format_version"), "1.0.0");
    const nlohmann::json& layer = root.at("api_layer");
    EXPECT_EQ(layer.at("name"), TW_LAYER_NAME);
    EXPECT_FALSE(layer.at("description").get<std::string>().empty());
    // The loader skips an implicit layer that cannot be switched off.
    EXPECT_EQ(layer.at("disable_environment"), "DISABLE_TIDEWRIGHT_VR");
}

TEST(Manifest, apiVersionIsMajorDotMinor) {
    const std::string version = manifest().at("api_layer").at("api_version");
    const size_t dot = version.find('.');
    ASSERT_NE(dot, std::string::npos);
    EXPECT_TRUE(allDigits(version.substr(0, dot))) << version;
    EXPECT_TRUE(allDigits(version.substr(dot + 1))) << version;
    EXPECT_EQ(version, "1.1");
}

TEST(Manifest, implementationVersionIsOneWholeNumberFromTheProjectVersion) {
    const std::string version = manifest().at("api_layer").at("implementation_version");
    // strtoul with nothing after the digits, as the 1.1 loaders read it.
    EXPECT_TRUE(allDigits(version)) << version;
    EXPECT_EQ(version,
              std::to_string(TW_VERSION_MAJOR * 10000 + TW_VERSION_MINOR * 100 + TW_VERSION_PATCH));
}

TEST(Manifest, libraryPathNamesTheDllBesideTheManifest) {
    const std::string path = manifest().at("api_layer").at("library_path");
    // Relative, so the loader resolves it against the manifest's own folder.
    ASSERT_FALSE(path.empty());
    EXPECT_NE(path[0], '\\');
    EXPECT_NE(path[0], '/');
    EXPECT_EQ(path.find(':'), std::string::npos) << path;
    const size_t slash = path.find_last_of("\\/");
    EXPECT_EQ(path.substr(0, slash == std::string::npos ? 0 : slash + 1), ".\\");
    EXPECT_EQ(path.substr(slash + 1), TW_DLL_NAME);
}
