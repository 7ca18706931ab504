#include "choice.h"

#include <algorithm>
#include <cwctype>

namespace window_choice {

namespace {

std::wstring lower(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return wchar_t(std::towlower(std::wint_t(c))); });
    return text;
}

bool shown(const Window& window) {
    return window.visible && !window.minimised && window.clientWidth > 0 && window.clientHeight > 0;
}

} // namespace

bool matches(const Query& query, const Window& window) {
    if (window.ours) {
        return false;
    }
    if (!query.program.empty()) {
        return lower(window.program) == lower(query.program);
    }
    return !query.titlePart.empty() &&
           lower(window.title).find(lower(query.titlePart)) != std::wstring::npos;
}

Choice choose(const Query& query, const std::vector<Window>& windows) {
    Choice choice;
    auto better = [](const Window& a, const Window& b) {
        if (shown(a) != shown(b)) {
            return shown(a);
        }
        return uint64_t(a.clientWidth) * a.clientHeight > uint64_t(b.clientWidth) * b.clientHeight;
    };
    for (const Window& window : windows) {
        if (!matches(query, window)) {
            continue;
        }
        ++choice.matching;
        if (choice.window == nullptr || better(window, *choice.window)) {
            choice.window = &window;
        }
    }
    return choice;
}

} // namespace window_choice
