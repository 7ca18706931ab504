// A panel's placement file: "key=value" lines, 9 of them, or 23 for a panel fixed to the car.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "config/panel_config.h"
#include "layer/log.h"
#include "placement/pose_math.h"
#include "platform/platform.h"

namespace {

constexpr int poseFieldCount = 7;

// The seven numbers of a pose in file order: position x, y, z, then orientation x, y, z, w.
struct PoseFields {
    float* field[poseFieldCount];
};

PoseFields poseFields(XrPosef& pose) {
    return {{&pose.position.x, &pose.position.y, &pose.position.z, &pose.orientation.x,
             &pose.orientation.y, &pose.orientation.z, &pose.orientation.w}};
}

constexpr const char* poseKeys[3][poseFieldCount] = {
    {"px=", "py=", "pz=", "qx=", "qy=", "qz=", "qw="},
    {"car_px=", "car_py=", "car_pz=", "car_qx=", "car_qy=", "car_qz=", "car_qw="},
    {"fix_px=", "fix_py=", "fix_pz=", "fix_qx=", "fix_qy=", "fix_qz=", "fix_qw="},
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool startsWith(const std::string& line, const char* key, size_t keyLength) {
    return line.size() >= keyLength && std::memcmp(line.data(), key, keyLength) == 0;
}

// Splits a file into lines at LF; a last line without LF counts. Bytes are kept as read.
struct LineReader {
    std::FILE* file;
    char buffer[8192];
    size_t filled = 0;
    size_t at = 0;

    bool next(std::string& line) {
        line.clear();
        bool any = false;
        for (;;) {
            if (at == filled) {
                filled = std::fread(buffer, 1, sizeof buffer, file);
                at = 0;
                if (filled == 0) {
                    return any;
                }
            }
            any = true;
            const char* start = buffer + at;
            const auto* lineFeed = static_cast<const char*>(std::memchr(start, '\n', filled - at));
            if (lineFeed != nullptr) {
                line.append(start, size_t(lineFeed - start));
                at += size_t(lineFeed - start) + 1;
                return true;
            }
            line.append(start, filled - at);
            at = filled;
        }
    }
};

bool isSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// "%g" with six significant digits, in the C locale whatever the host process has set.
std::string shortest(float value) {
    char text[64];
    const auto written =
        std::to_chars(text, text + sizeof text, double(value), std::chars_format::general, 6);
    return std::string(text, written.ptr);
}

// A number as the file will keep it. Loading through this makes what a session works with the
// same as what a save and a later load give back, so a value near a threshold (a car-relative
// orientation of squared length 0.001) cannot change sides between two saves.
float keptInFile(float value) {
    const std::string text = shortest(value);
    double kept = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), kept, std::chars_format::general);
    return float(kept);
}

// An orientation from the file that a runtime takes (of length 1 within 1%) is kept as written.
// One of length 0.5 to 2, as a hand edit leaves it, is taken as meant and made a unit
// quaternion; one further off is taken as damaged. A runtime refuses a frame whose quad's
// orientation is not of length 1 within 1%: the file's numbers must never get there as they are.
XrQuaternionf orientationFromFile(const XrQuaternionf& q, const XrQuaternionf& damaged) {
    const float squared = squaredLength(q);
    if (std::fabs(std::sqrt(squared) - 1.0f) <= 0.01f) {
        return q;
    }
    return squared >= 0.25f && squared <= 4.0f ? normalisedQuat(q) : damaged;
}

constexpr float minOpacity = 0.1f;
constexpr float maxOpacity = 1.0f;

// True when the text holds a number as the file's reading takes one: digits after optional
// blanks and sign, with or without a point.
bool holdsNumber(const char* text, size_t length) {
    size_t at = 0;
    while (at < length && isSpace(text[at])) {
        ++at;
    }
    if (at < length && (text[at] == '+' || text[at] == '-')) {
        ++at;
    }
    if (at < length && text[at] == '.') {
        ++at;
    }
    return at < length && isDigit(text[at]);
}

// An opacity from the file: one outside 0.1 to 1.0 is brought to the nearer end, one that is
// no number reads as opaque; either way the log says what was taken.
float opacityFromFile(const char* text, size_t length, const std::string& tag) {
    const float value = parseConfigNumber(text, length);
    if (!holdsNumber(text, length) || std::isnan(value)) {
        layerLog(tag + "opacidad invalida, uso " + sixDecimals(maxOpacity) + ".");
        return maxOpacity;
    }
    const float kept = std::isfinite(value) ? keptInFile(value) : value;
    if (kept >= minOpacity && kept <= maxOpacity) {
        return kept;
    }
    const float clamped = kept < minOpacity ? minOpacity : maxOpacity;
    layerLog(tag + "opacidad " + sixDecimals(kept) + " fuera de rango, uso " +
             sixDecimals(clamped) + ".");
    return clamped;
}

} // namespace

float parseConfigNumber(const char* text, size_t length) {
    size_t at = 0;
    while (at < length && isSpace(text[at])) {
        ++at;
    }
    bool negative = false;
    if (at < length && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    const size_t start = at;
    // The scale of the value in powers of ten, to tell an overflow from an underflow.
    long magnitude = 0;
    bool seenNonZero = false;
    size_t digits = 0;
    while (at < length && isDigit(text[at])) {
        seenNonZero = seenNonZero || text[at] != '0';
        magnitude += seenNonZero ? 1 : 0;
        ++digits;
        ++at;
    }
    if (at < length && text[at] == '.') {
        ++at;
        while (at < length && isDigit(text[at])) {
            if (!seenNonZero) {
                seenNonZero = text[at] != '0';
                magnitude -= seenNonZero ? 0 : 1;
            }
            ++digits;
            ++at;
        }
    }
    if (digits == 0) {
        return 0.0f;
    }
    if (at < length && (text[at] == 'e' || text[at] == 'E')) {
        size_t exponentAt = at + 1;
        bool exponentNegative = false;
        if (exponentAt < length && (text[exponentAt] == '+' || text[exponentAt] == '-')) {
            exponentNegative = text[exponentAt] == '-';
            ++exponentAt;
        }
        if (exponentAt < length && isDigit(text[exponentAt])) {
            long exponent = 0;
            while (exponentAt < length && isDigit(text[exponentAt])) {
                exponent = std::min(exponent * 10 + (text[exponentAt] - '0'), 100000L);
                ++exponentAt;
            }
            magnitude += exponentNegative ? -exponent : exponent;
            at = exponentAt;
        }
    }
    double value = 0.0;
    const auto parsed = std::from_chars(text + start, text + at, value, std::chars_format::general);
    if (parsed.ec == std::errc::result_out_of_range) {
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return float(negative ? -value : value);
}

const char* showRuleName(ShowRule rule) {
    return rule == ShowRule::driving ? "driving" : rule == ShowRule::pits ? "pits" : "always";
}

std::string configFilePath(const PanelState& panel) {
    std::string folder = dataDirectory();
    if (!layerState.carFolder.empty()) {
        folder += "\\cars";
        platform::createDirectory(folder);
        folder += "\\" + layerState.carFolder;
        platform::createDirectory(folder);
    }
    return folder + "\\" + panel.configFileName;
}

void restorePlacement(PanelState& panel) {
    panel.pose = panel.defaultPose;
    panel.scale = 1.0f;
    panel.opacity = 1.0f;
    panel.hasCarPoseAtFix = false;
    loadPanelConfig(panel);
}

void loadPanelConfig(PanelState& panel) {
    const std::string tag = "LOAD[" + decimal(panel.id) + "]: ";
    panel.showRule = ShowRule::always;
    panel.placementLoaded = true;
    File file(platform::openFile(configFilePath(panel), "rb"));
    // A car's first session starts from the general placement; its saves go to the car's own.
    if (file == nullptr && !layerState.carFolder.empty()) {
        file.reset(platform::openFile(dataDirectory() + "\\" + panel.configFileName, "rb"));
        if (file != nullptr) {
            layerLog(tag + "sin config de este coche, parto de la general.");
        }
    }
    if (file == nullptr) {
        layerLog(tag + "sin config, uso defaults.");
        return;
    }
    PoseFields targets[3] = {poseFields(panel.pose), poseFields(panel.poseInCar),
                             poseFields(panel.carPoseAtFix)};
    std::string mode = "world";
    bool unknownShowRule = false;
    std::string line;
    LineReader reader{file.get()};
    while (reader.next(line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (startsWith(line, "mode=", 5)) {
            mode.assign(line, 5);
            continue;
        }
        if (startsWith(line, "show=", 5)) {
            const std::string rule = line.substr(5);
            panel.showRule = rule == "driving" ? ShowRule::driving
                             : rule == "pits"  ? ShowRule::pits
                                               : ShowRule::always;
            unknownShowRule = rule != "always" && panel.showRule == ShowRule::always;
            continue;
        }
        if (startsWith(line, "opacity=", 8)) {
            panel.opacity = opacityFromFile(line.data() + 8, line.size() - 8, tag);
            continue;
        }
        if (startsWith(line, "scale=", 6)) {
            float scale = keptInFile(parseConfigNumber(line.data() + 6, line.size() - 6));
            scale = scale < 3.0f ? scale : 3.0f; // also catches a value that is not a number
            panel.scale = scale > 0.3f ? scale : 0.3f;
            continue;
        }
        bool matched = false;
        for (int group = 0; group < 3 && !matched; ++group) {
            for (int field = 0; field < poseFieldCount && !matched; ++field) {
                const char* key = poseKeys[group][field];
                const size_t keyLength = std::strlen(key);
                if (startsWith(line, key, keyLength)) {
                    // A number too large for a float reads as 0 too: an infinite pose would
                    // put the panel nowhere, and could not be written back.
                    const float value =
                        parseConfigNumber(line.data() + keyLength, line.size() - keyLength);
                    *targets[group].field[field] = std::isfinite(value) ? keptInFile(value) : 0.0f;
                    matched = true;
                }
            }
        }
    }
    file.reset();

    panel.pose.orientation =
        orientationFromFile(panel.pose.orientation, panel.defaultPose.orientation);
    // A damaged car orientation reads as none at all (all zeros), as a file without it does:
    // the panel is then not fixed to the car, or is drawn at its fallback place.
    panel.poseInCar.orientation = orientationFromFile(panel.poseInCar.orientation, {});
    panel.carPoseAtFix.orientation = orientationFromFile(panel.carPoseAtFix.orientation, {});
    const bool fixedToCar = mode == "car" && squaredLength(panel.poseInCar.orientation) > 0.001f;
    panel.anchorMode = fixedToCar ? AnchorMode::car : AnchorMode::world;
    panel.hasCarPoseAtFix = fixedToCar;
    panel.savedPose = panel.pose;
    panel.savedScale = panel.scale;
    if (unknownShowRule) {
        layerLog(tag + "show desconocido, uso always.");
    }
    layerLog(tag + "config cargada (modo " + mode + (fixedToCar ? ", ancla auto" : "") + ")");
}

void savePanelConfig(PanelState& panel) {
    // A panel of 3 to 8 whose app never published this session has nothing of its own to keep.
    if (!layerState.overlayReady || !layerState.hostIsSimulator || !panel.placementLoaded) {
        return;
    }
    const std::string tag = "SAVE[" + decimal(panel.id) + "]: ";
    if (isDegenerateQuat(panel.pose.orientation) || panel.scale < 0.1f) {
        layerLog(tag + "ignorado (pose/escala invalida).");
        return;
    }
    const char* mode = panel.anchorMode == AnchorMode::car ? "car" : "world";
    std::string text = std::string("mode=") + mode + "\r\n";
    text += "scale=" + shortest(panel.scale) + "\r\n";
    const PoseFields sources[3] = {poseFields(panel.pose), poseFields(panel.poseInCar),
                                   poseFields(panel.carPoseAtFix)};
    const int groups = panel.hasCarPoseAtFix ? 3 : 1;
    for (int group = 0; group < groups; ++group) {
        for (int field = 0; field < poseFieldCount; ++field) {
            text += poseKeys[group][field] + shortest(*sources[group].field[field]) + "\r\n";
        }
    }
    // Only a rule of its own: a file without one reads as always.
    if (panel.showRule != ShowRule::always) {
        text += std::string("show=") + showRuleName(panel.showRule) + "\r\n";
    }
    // An opaque panel's file stays as it always was; a missing line reads as opaque.
    if (panel.opacity < maxOpacity) {
        text += "opacity=" + shortest(panel.opacity) + "\r\n";
    }

    const std::string path = configFilePath(panel);
    // All or nothing: the text goes to a file beside the real one, which takes the real one's
    // place only once every byte is on the disk. A crash or a full disk mid-save leaves the old
    // file whole, and a file a crash left behind here is simply written over next time.
    const std::string staging = path + ".tmp";
    const platform::Handle file = platform::createFileToWrite(staging);
    if (file == nullptr) {
        layerLog(tag + "no se pudo abrir " + path);
        return;
    }
    const bool written = platform::writeToFile(file, text.data(), text.size());
    const bool finished = platform::finishFile(file);
    if (!written || !finished || !platform::replaceFile(staging, path)) {
        platform::removeFile(staging);
        layerLog(tag + "no se pudo guardar " + path + " (el archivo anterior sigue intacto).");
        return;
    }
    panel.savedPose = panel.pose;
    panel.savedScale = panel.scale;
    layerLog(tag + "guardado (modo " + mode + ")");
}
