/*
 * Keeps one log file open for appending across repeated calls for the same folder, switches files
 * when the folder changes, and drops lines while no file is open.
 */
#include "runtime/record.h"

namespace headset {

void Record::open(const std::string& where) {
    if (file != nullptr && where == folder) {
        return;
    }
    close();
    folder = where;
    if (!folder.empty()) {
        file = std::fopen((folder + "\\record.txt").c_str(), "ab");
    }
}

void Record::line(const std::string& text) {
    if (file == nullptr) {
        return;
    }
    std::fputs((text + "\r\n").c_str(), file);
    std::fflush(file);
}

void Record::close() {
    if (file != nullptr) {
        std::fclose(file);
    }
    file = nullptr;
}

} // namespace headset
