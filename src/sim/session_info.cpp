// A bounded reading of the session information: only the few lines of DriverInfo it needs.
#include "sim/session_info.h"

#include <cstdint>

namespace {

struct Line {
    size_t indent = 0;        // spaces before the content
    std::string_view content; // without the indent and the line end
};

// Lines split at LF; a CR before it is dropped.
class Lines {
public:
    explicit Lines(std::string_view whole) : text(whole) {}
    bool next(Line& line) {
        if (at >= text.size()) {
            return false;
        }
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view whole = text.substr(at, end - at);
        at = end + 1;
        if (!whole.empty() && whole.back() == '\r') {
            whole.remove_suffix(1);
        }
        const size_t indent = whole.find_first_not_of(' ');
        line.indent = indent == std::string_view::npos ? whole.size() : indent;
        line.content = whole.substr(line.indent);
        return true;
    }

private:
    std::string_view text;
    size_t at = 0;
};

std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// The value of "key: value" when the content is that key; false otherwise. Quotes around the
// value are dropped.
bool valueOf(std::string_view content, std::string_view key, std::string_view& value) {
    if (content.size() <= key.size() || content.substr(0, key.size()) != key ||
        content[key.size()] != ':') {
        return false;
    }
    value = trimmed(content.substr(key.size() + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return true;
}

// A car index: digits only, few enough to fit.
bool carIndex(std::string_view text, int32_t& out) {
    if (text.empty() || text.size() > 6) {
        return false;
    }
    int32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

bool isTopLevelKey(const Line& line, std::string_view key) {
    std::string_view value;
    return line.indent == 0 && valueOf(line.content, key, value) && value.empty();
}

// The lines of the top-level section `name`, one by one; false after its last.
class Section {
public:
    Section(std::string_view text, std::string_view sectionName) : lines(text), name(sectionName) {}
    bool next(Line& line) {
        while (lines.next(line)) {
            if (line.content.empty()) {
                continue;
            }
            if (line.indent == 0) {
                inside = isTopLevelKey(line, name);
                continue;
            }
            if (inside) {
                return true;
            }
        }
        return false;
    }

private:
    Lines lines;
    std::string_view name;
    bool inside = false;
};

bool driverCarIndex(std::string_view yaml, int32_t& index) {
    Section driverInfo(yaml, "DriverInfo");
    Line line;
    std::string_view value;
    while (driverInfo.next(line)) {
        if (valueOf(line.content, "DriverCarIdx", value)) {
            return carIndex(value, index);
        }
    }
    return false;
}

} // namespace

std::string playerCarPath(std::string_view yaml) {
    int32_t player = 0;
    if (!driverCarIndex(yaml, player)) {
        return {};
    }
    Section driverInfo(yaml, "DriverInfo");
    Line line;
    std::string_view value;
    // Drivers is a list of entries, each starting with "- " at one indent; the list ends at the
    // next line of its own indent or less that starts no entry.
    bool inDrivers = false;
    size_t driversIndent = 0;
    size_t entryIndent = std::string_view::npos;
    bool isPlayer = false;
    std::string_view path;
    bool hasPath = false;
    while (driverInfo.next(line)) {
        if (!inDrivers) {
            inDrivers = valueOf(line.content, "Drivers", value) && value.empty();
            driversIndent = line.indent;
            continue;
        }
        std::string_view content = line.content;
        const bool startsEntry =
            content.size() >= 2 && content[0] == '-' && content[1] == ' ' &&
            (entryIndent == std::string_view::npos || line.indent == entryIndent);
        if (startsEntry) {
            if (isPlayer && hasPath) {
                break;
            }
            entryIndent = line.indent;
            isPlayer = false;
            hasPath = false;
            content = trimmed(content.substr(2));
        } else if (line.indent <= driversIndent || entryIndent == std::string_view::npos) {
            break;
        }
        int32_t index = 0;
        if (valueOf(content, "CarIdx", value)) {
            isPlayer = carIndex(value, index) && index == player;
        } else if (valueOf(content, "CarPath", value)) {
            path = value;
            hasPath = true;
        }
    }
    return isPlayer && hasPath ? std::string(path) : std::string();
}

std::string carFolderName(std::string_view carPath) {
    std::string folder(carPath.substr(0, carFolderMaxLength));
    for (char& c : folder) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '_';
        c = kept ? c : '_';
    }
    if (!folder.empty() && folder.front() == ' ') {
        folder.front() = '_';
    }
    if (!folder.empty() && folder.back() == ' ') {
        folder.back() = '_';
    }
    // Windows opens the device, not a folder, for these names, in any letter case.
    std::string upper = folder;
    for (char& c : upper) {
        c = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    const bool numbered = upper.size() == 4 &&
                          (upper.rfind("COM", 0) == 0 || upper.rfind("LPT", 0) == 0) &&
                          upper[3] >= '1' && upper[3] <= '9';
    if (numbered || upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") {
        folder += '_';
    }
    return folder;
}
