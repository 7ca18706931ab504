// Which desktop window the publisher shows: the one the driver named, by a part of its title or
// by its program, and among several that match, the largest shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace window_choice {

// A top-level window as the desktop lists it, front to back.
struct Window {
    uint64_t id = 0;
    std::wstring title;
    std::wstring program; // its process's executable, without the folder
    bool ours = false;    // the publisher's own (its console, whose title holds its arguments)
    bool visible = false;
    bool minimised = false;
    uint32_t clientWidth = 0, clientHeight = 0;
};

// `--window TEXT` (a part of the title, in any case) or `--process NAME.exe`.
struct Query {
    std::wstring titlePart;
    std::wstring program;
};

bool matches(const Query& query, const Window& window);

struct Choice {
    const Window* window = nullptr; // none matched
    size_t matching = 0;            // how many did
};
// The largest client area among the matches that are shown; if none is shown, the largest
// minimised or hidden one, whose panel waits until it is shown. Ties go to the one in front.
Choice choose(const Query& query, const std::vector<Window>& windows);

} // namespace window_choice
