#include <charconv>
#include <cinttypes>
#include <cstdio>

#include "layer/log.h"
#include "platform/platform.h"

std::string dataDirectory() {
    std::string documents;
    if (!platform::documentsFolder(documents)) {
        return ".";
    }
    // Nothing is cached, so a folder deleted while the layer runs comes back with the next line.
    std::string parent = documents + "\\iRacing";
    platform::createDirectory(parent);
    std::string folder = parent + "\\TidewrightVR";
    platform::createDirectory(folder);
    return folder;
}

void layerLog(const std::string& message) noexcept {
    try {
        const std::string path = dataDirectory() + "\\tidewright_vr.log";
        const platform::LocalTime now = platform::localTime();
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", now.hour, now.minute, now.second,
                      now.millisecond);
        const std::string line = std::string("[") + stamp + "] " + message + "\r\n";

        // Opened per line, so other programs can read the file while the simulator runs.
        std::FILE* file = platform::openFile(path, "ab");
        if (file == nullptr) {
            return;
        }
        std::fwrite(line.data(), 1, line.size(), file);
        std::fflush(file);
        std::fclose(file);
    } catch (...) {
        // A lost line must never disturb the application.
    }
}

std::string decimal(int64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, value);
    return text;
}

std::string decimal(uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIu64, value);
    return text;
}

std::string sixDecimals(double value) {
    // As printf's "%f" writes it in the C locale, whatever locale the simulator has set: the C
    // runtime's printf would write 0,300000 under a decimal comma.
    char text[512];
    const auto written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return std::string(text, written.ptr);
}
