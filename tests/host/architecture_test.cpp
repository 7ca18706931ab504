// The layer's code keeps its rooms: no files include each other in a circle (a .cpp and its .h
// counted as one), and only the graphics APIs' room and the platform seam name a Direct3D
// interface or reach a Windows or Direct3D header.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each file of src/ by its path below src/, with its text.
std::map<std::string, std::string> sources() {
    std::map<std::string, std::string> files;
    const fs::path root = fs::path(TW_SOURCE_DIR) / "src";
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".cpp" || extension == ".h")) {
            std::ifstream file(entry.path());
            std::stringstream text;
            text << file.rdbuf();
            files[fs::relative(entry.path(), root).generic_string()] = text.str();
        }
    }
    return files;
}

std::string unitOf(const std::string& file) {
    return file.substr(0, file.rfind('.'));
}

bool inRoom(const std::string& file, std::initializer_list<const char*> rooms) {
    for (const char* room : rooms) {
        if (file.rfind(room, 0) == 0) {
            return true;
        }
    }
    return false;
}

using Graph = std::map<std::string, std::set<std::string>>;

// The units each unit includes, by the quoted includes of its files.
Graph includes(const std::map<std::string, std::string>& files) {
    Graph graph;
    const std::regex include(R"re(#include "([^"]+)")re");
    for (const auto& [file, text] : files) {
        for (std::sregex_iterator at(text.begin(), text.end(), include), end; at != end; ++at) {
            const std::string included = (*at)[1];
            if (files.count(included) != 0 && unitOf(included) != unitOf(file)) {
                graph[unitOf(file)].insert(unitOf(included));
            }
        }
    }
    return graph;
}

// A circle through the graph as "a -> b -> a", or empty when there is none.
std::string findCircle(const Graph& graph) {
    std::map<std::string, int> state; // 1 on the path, 2 done
    std::vector<std::string> path;
    std::string circle;
    std::function<bool(const std::string&)> visit = [&](const std::string& unit) {
        state[unit] = 1;
        path.push_back(unit);
        const auto found = graph.find(unit);
        for (const std::string& next :
             found != graph.end() ? found->second : std::set<std::string>{}) {
            if (state[next] == 1) {
                for (auto at = std::find(path.begin(), path.end(), next); at != path.end(); ++at) {
                    circle += *at + " -> ";
                }
                circle += next;
                return true;
            }
            if (state[next] == 0 && visit(next)) {
                return true;
            }
        }
        path.pop_back();
        state[unit] = 2;
        return false;
    };
    for (const auto& [unit, ignored] : graph) {
        if (state[unit] == 0 && visit(unit)) {
            break;
        }
    }
    return circle;
}

} // namespace

TEST(Architecture, noFilesIncludeEachOtherInACircle) {
    const auto files = sources();
    ASSERT_GT(files.size(), 50u) << "the sources were not found under " << TW_SOURCE_DIR;
    EXPECT_EQ(findCircle(includes(files)), "");
    // The search itself, on a circle of three.
    EXPECT_EQ(findCircle({{"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}}), "a -> b -> c -> a");
    EXPECT_EQ(findCircle({{"a", {"b", "c"}}, {"b", {"c"}}}), "");
}

// Windows' and Direct3D's own headers come in through platform/ only; the graphics APIs' room
// reaches them through the OpenXR graphics structures, and nothing else reaches them at all.
TEST(Architecture, onlyTheGraphicsRoomAndThePlatformSeamKnowDirect3DAndWindows) {
    const std::regex direct3d(R"(\bID3D1[12]\w*)");
    const std::regex systemHeader(R"re(#include\s*[<"](windows|d3d11|d3d12|dxgi)\.h[>"])re");
    const std::regex graphicsHeader(R"re(#include "platform/(xr_graphics|windows/\w+)\.h")re");
    std::vector<std::string> strays;
    for (const auto& [file, text] : sources()) {
        if (inRoom(file, {"platform/"})) {
            continue;
        }
        if (std::regex_search(text, systemHeader)) {
            strays.push_back(file + " includes a Windows or Direct3D header");
        }
        if (inRoom(file, {"panels/device/"})) {
            continue;
        }
        if (std::regex_search(text, graphicsHeader)) {
            strays.push_back(file + " includes a graphics API's header");
        }
        if (std::regex_search(text, direct3d)) {
            strays.push_back(file + " names a Direct3D interface");
        }
    }
    EXPECT_EQ(strays, std::vector<std::string>{});
}
