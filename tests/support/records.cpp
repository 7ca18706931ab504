/*
 * Turns the headset's text record, its picture and the validation layer's output into answers a
 * test can check. The record is kept as plain lines, and each question scans them again, mostly
 * through the lines that start with a given word. Frame lines are joined into spans, which the
 * panel coverage then sets against the frames where panels were expected. The picture is read
 * together with the corners the record gives for its quads, so that a place on a panel can be
 * looked up as a pixel. Validation findings are stripped of their changing parts before two runs
 * are compared.
 */
#include "support/records.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>

#include "support/png.h"
#include "support/wine_support.h"

HeadsetRecord HeadsetRecord::read(const std::string& path) {
    // The leading :: picks the free function; inside the struct, plain `lines` names the member.
    return {::lines(readFile(path))};
}

std::vector<std::string> HeadsetRecord::starting(const std::string& word) const {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        // The blank must follow the word directly, so "frame" does not take a line starting with
        // "frames", nor one that is the word alone. From "swapchain 7 created" the word
        // "swapchain" leaves "7 created".
        if (line.size() > word.size() && line.compare(0, word.size(), word) == 0 &&
            line[word.size()] == ' ') {
            found.push_back(line.substr(word.size() + 1));
        }
    }
    return found;
}

std::vector<std::string> HeadsetRecord::leaks() const {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        if (line.rfind("unloaded at-exit", 0) == 0) {
            continue; // a process that ended with them alive: nobody left to give them back
        }
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            const size_t equals = word.find('=');
            if (word.rfind("live-", 0) == 0 && equals != std::string::npos &&
                std::atoi(word.c_str() + equals + 1) > 0) {
                found.push_back(line);
                // One count above zero is enough; stopping here lists a line once even if several
                // of its counts are.
                break;
            }
        }
    }
    return found;
}

int HeadsetRecord::mostLayers() const {
    int most = 0;
    for (const std::string& frame : starting("frame")) {
        const size_t at = frame.find("layers=");
        if (at != std::string::npos) {
            // The 7 is the length of "layers=", and atoi stops at the first character that is no
            // digit. Without any frame the answer stays 0.
            most = std::max(most, std::atoi(frame.c_str() + at + 7));
        }
    }
    return most;
}

std::vector<uint64_t> HeadsetRecord::lastFrameSwapchains() const {
    const std::vector<std::string> frames = starting("frame");
    std::vector<uint64_t> found;
    if (frames.empty()) {
        return found;
    }
    const std::string& last = frames.back();
    // Each "(#" is followed by a decimal handle, so "projection(#5" and then "quad(#7" give 5 and
    // 7. A swapchain named by two layers is listed twice.
    for (size_t at = last.find("(#"); at != std::string::npos; at = last.find("(#", at + 2)) {
        found.push_back(std::strtoull(last.c_str() + at + 2, nullptr, 10));
    }
    return found;
}

int64_t HeadsetRecord::swapchainFormat(uint64_t swapchain) const {
    // The blank after the number and the match at the line's start keep swapchain 1 from matching
    // "12 created" or "21 created".
    const std::string created = std::to_string(swapchain) + " created ";
    for (const std::string& line : starting("swapchain")) {
        const size_t format = line.find(" format=");
        if (line.rfind(created, 0) == 0 && format != std::string::npos) {
            return std::atoll(line.c_str() + format + 8);
        }
    }
    return 0;
}

namespace {

int occurrences(const std::string& line, const std::string& part) {
    int count = 0;
    for (size_t at = line.find(part); at != std::string::npos; at = line.find(part, at + 1)) {
        count++;
    }
    return count;
}

} // namespace

// A frame line opens a span that runs until the session's next frame line or its end. Lines for
// frames 1 and 40 of a session, then "destroyed frames=100", give the spans 1 to 39 and 40 to 100.
std::vector<FrameSpan> HeadsetRecord::frameSpans() const {
    std::vector<FrameSpan> spans;
    std::map<uint64_t, size_t> open; // a session's last span, still without its end
    for (const std::string& line : lines) {
        unsigned long long session = 0, number = 0;
        if (std::sscanf(line.c_str(), "frame %llu %llu ", &session, &number) == 2) {
            if (auto found = open.find(session); found != open.end()) {
                spans[found->second].last = number - 1;
            }
            FrameSpan span{session, number, number};
            span.projections = occurrences(line, "projection(");
            span.quads = occurrences(line, "quad(");
            // An index rather than a pointer, since push_back may move the spans.
            open[session] = spans.size();
            spans.push_back(span);
        } else if (std::sscanf(line.c_str(), "session %llu destroyed frames=%llu", &session,
                               &number) == 2) {
            if (auto found = open.find(session); found != open.end()) {
                spans[found->second].last = number;
                // Taking the session out of `open` is what marks it as ended, and so keeps its
                // spans through the filter below.
                open.erase(found);
            }
        }
    }
    // Drops every span of a session still open, not just its last one, so a session without its
    // "destroyed" line counts for nothing.
    std::erase_if(spans, [&](const FrameSpan& span) { return open.count(span.session) != 0; });
    return spans;
}

uint64_t HeadsetRecord::framesReceived() const {
    uint64_t frames = 0;
    for (const FrameSpan& span : frameSpans()) {
        // Both ends belong to the span: 40 to 100 is 61 frames.
        frames += span.last - span.first + 1;
    }
    return frames;
}

Coverage panelCoverage(const HeadsetRecord& record, const std::map<uint64_t, uint64_t>& offsets,
                       const std::vector<FrameWindow>& onePanelHidden) {
    constexpr uint64_t keyLatency = 3; // frames, either way
    Coverage coverage;
    for (const FrameSpan& span : record.frameSpans()) {
        const auto offset = offsets.find(span.session);
        // A span without the application's layer should carry no panels, and a session without an
        // offset cannot be placed in the application's count of frames.
        if (span.projections == 0 || offset == offsets.end()) {
            continue;
        }
        for (uint64_t n = span.first; n <= span.last; ++n) {
            // `n` starts at 1, so with an offset of 500 the session's first frame is the
            // application's 501.
            const uint64_t frame = offset->second + n;
            int expected = 2;
            bool unsure = false;
            for (const FrameWindow& hidden : onePanelHidden) {
                // A window whose `last` is 0 is passed over. For one from 100 to 200, frames 103
                // to 197 expect one quad; 97 to 102 and 198 to 203 lie too near an edge to tell
                // and are left out of both counts; all others expect two.
                if (hidden.last != 0 && frame + keyLatency >= hidden.first &&
                    frame <= hidden.last + keyLatency) {
                    const bool inside =
                        frame >= hidden.first + keyLatency && frame + keyLatency <= hidden.last;
                    expected = inside ? 1 : expected;
                    unsure = !inside;
                }
            }
            if (!unsure) {
                coverage.expected += uint64_t(expected);
                // Clamped at 0 so that a frame with extra quads cannot make up for one that lacks
                // them.
                coverage.missing += uint64_t(std::max(0, expected - span.quads));
            }
        }
    }
    // Each session's swapchains are new at its first frame: the two panels sit it out. A panel
    // whose picture changed size sits out the first frame of its new swapchain, and one whose
    // wait timed out sits that frame out.
    uint64_t sessions = 0, swapchains = 0, timedOut = 0;
    for (const std::string& line : record.starting("session")) {
        sessions += line.find(" created") != std::string::npos ? 1 : 0;
    }
    for (const std::string& line : record.starting("swapchain")) {
        // The application's depth swapchain (D32, D24S8 or D16) is no panel's.
        const bool depth = line.find(" format=40 ") != std::string::npos ||
                           line.find(" format=45 ") != std::string::npos ||
                           line.find(" format=55 ") != std::string::npos;
        swapchains += line.find(" created ") != std::string::npos && !depth ? 1 : 0;
        if (const size_t at = line.find(" timed-out="); at != std::string::npos) {
            timedOut += std::strtoull(line.c_str() + at + 11, nullptr, 10);
        }
    }
    // Three colour swapchains per session are taken as the usual set, and those beyond count as
    // recreated. The comparison keeps the unsigned subtraction from wrapping when there are fewer.
    // Two sessions with 9 swapchains give 3.
    const uint64_t recreated = swapchains > 3 * sessions ? swapchains - 3 * sessions : 0;
    // Two sessions, 3 recreated swapchains and 1 timeout can explain up to 2 * 2 + 3 + 1 = 8
    // missing quads. The cap at `missing` keeps the ratio from passing 1.
    coverage.explained = std::min(coverage.missing, 2 * sessions + recreated + timedOut);
    return coverage;
}

std::string bytesInHex(const void* data, size_t size) {
    std::string text;
    char pair[3];
    for (size_t i = 0; i < size; ++i) {
        // Reading through uint8_t keeps bytes from 0x80 up from being sign-extended into longer
        // text; 0x0a and 0xff become "0aff". The third char of `pair` holds the terminator.
        std::snprintf(pair, sizeof pair, "%02x", static_cast<const uint8_t*>(data)[i]);
        text += pair;
    }
    return text;
}

std::vector<std::string> validationFindings(const std::string& path) {
    std::vector<std::string> findings;
    for (const std::string& line : lines(readFile(path))) {
        if (!line.empty() && line.find("[VALID_DEBUG |") == std::string::npos) {
            findings.push_back(line);
        }
    }
    return findings;
}

std::set<std::string> findingsInWords(const std::vector<std::string>& findings) {
    // The time pattern is anchored, so only a bracketed block at the very start goes and later
    // ones stay. Any hexadecimal number counts as a handle: 0x1f and 0x2e both become 0x?, and
    // findings that differ in nothing else merge in the set.
    static const std::regex time(R"(^\[[^\]]*\])"), handle(R"(0x[0-9a-fA-F]+)");
    std::set<std::string> words;
    for (const std::string& finding : findings) {
        words.insert(std::regex_replace(std::regex_replace(finding, time, ""), handle, "0x?"));
    }
    return words;
}

std::vector<std::string> findingsOnlyIn(const std::vector<std::string>& run,
                                        const std::vector<std::string>& control) {
    const std::set<std::string> before = findingsInWords(control);
    std::vector<std::string> only;
    // Walking a set gives the result sorted and without repeats, not in the order the run wrote
    // its findings.
    for (const std::string& finding : findingsInWords(run)) {
        if (before.count(finding) == 0) {
            only.push_back(finding);
        }
    }
    return only;
}

namespace {

// Places on each panel where the publisher paints one flat colour, as fractions of the panel's
// width and height, and that colour (R, G, B).
struct Painted {
    size_t layer; // 1 Main, 2 Inputs
    float u, v;
    std::array<int, 3> colour;
    const char* what;
};

} // namespace

std::map<size_t, QuadCorners> quadCorners(const HeadsetRecord& record) {
    std::map<size_t, QuadCorners> corners;
    for (const std::string& line : record.starting("composed")) {
        size_t layer = 0;
        QuadCorners c{};
        // Fields marked with * are read but not stored or counted, so 9 means the layer and all
        // eight corner values were there.
        if (std::sscanf(line.c_str(),
                        "%*u layer %zu centre %*d %*d corners %f %f %f %f %f %f %f %f", &layer,
                        &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]) == 9) {
            // A later line for the same layer replaces the earlier one, which leaves the last
            // corners recorded.
            corners[layer] = c;
        }
    }
    return corners;
}

HeadsetView HeadsetView::read(const std::string& folder) {
    HeadsetView view;
    // When the picture cannot be read, `rgb` is empty and the size stays 0;
    // publishedColoursNotShown tests for that before it looks up any pixel.
    view.rgb = readPng(folder + "\\view.png", view.width, view.height);
    view.quads = quadCorners(HeadsetRecord::read(folder + "\\record.txt"));
    return view;
}

std::array<float, 2> HeadsetView::at(size_t layer, float u, float v) const {
    const auto found = quads.find(layer);
    if (found == quads.end()) {
        return {-1, -1};
    }
    // Top left, top right, bottom right, bottom left; a small quad seen nearly square on.
    const QuadCorners& c = found->second;
    // Each corner is weighted by how near the point is to it, and the weights add up to 1: (0, 0)
    // gives the top left corner itself and (0.5, 0.5) the mean of all four. Perspective is not
    // corrected for, hence the need for a nearly square view.
    return {c[0] * (1 - u) * (1 - v) + c[2] * u * (1 - v) + c[4] * u * v + c[6] * (1 - u) * v,
            c[1] * (1 - u) * (1 - v) + c[3] * u * (1 - v) + c[5] * u * v + c[7] * (1 - u) * v};
}

bool HeadsetView::shows(size_t layer, float u, float v, const std::array<int, 3>& colour,
                        std::string& seen) const {
    const auto [x, y] = at(layer, u, v);
    // Does no bounds check of its own, so both uses below test the position first.
    const auto pixel = [&](int px, int py) {
        const uint8_t* p = rgb.data() + (size_t(py) * width + size_t(px)) * 3;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // Searches the 5 by 5 pixels around the point, which allows for rounding in the corners; one
    // match is enough. `seen` is written only when none matches.
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const int px = int(x) + dx, py = int(y) + dy;
            // The signs are tested before the casts, as a negative number cast to uint32_t would
            // become a huge one.
            if (px < 0 || py < 0 || uint32_t(px) >= width || uint32_t(py) >= height) {
                continue;
            }
            const std::array<int, 3> there = pixel(px, py);
            if (std::abs(there[0] - colour[0]) <= 2 && std::abs(there[1] - colour[1]) <= 2 &&
                std::abs(there[2] - colour[2]) <= 2) {
                return true;
            }
        }
    }
    const bool inside = x >= 0 && y >= 0 && x < float(width) && y < float(height);
    const std::array<int, 3> there = inside ? pixel(int(x), int(y)) : std::array<int, 3>{};
    seen = "(" + std::to_string(int(x)) + ", " + std::to_string(int(y)) + ") shows " +
           (inside ? std::to_string(there[0]) + "," + std::to_string(there[1]) + "," +
                         std::to_string(there[2])
                   : "nothing, off the picture");
    return false;
}

std::vector<std::string> HeadsetView::overlapping() const {
    // Two convex outlines overlap unless an edge of one separates them.
    const auto separated = [](const QuadCorners& a, const QuadCorners& b) {
        // The edges of both shapes have to be tried, because the one that separates them may
        // belong to either.
        for (const QuadCorners* shape : {&a, &b}) {
            for (int i = 0; i < 4; ++i) {
                // (nx, ny) is perpendicular to the edge from corner i to the next, the % 4 leading
                // from the last corner back to the first. An edge from (0, 0) to (10, 0) gives (0,
                // 10), so the corners are then compared by height alone.
                const float nx = (*shape)[i * 2 + 1] - (*shape)[(i + 1) % 4 * 2 + 1];
                const float ny = (*shape)[(i + 1) % 4 * 2] - (*shape)[i * 2];
                float low[2] = {INFINITY, INFINITY}, high[2] = {-INFINITY, -INFINITY};
                for (int which = 0; which < 2; ++which) {
                    const QuadCorners& c = which == 0 ? a : b;
                    for (int k = 0; k < 4; ++k) {
                        const float d = nx * c[k * 2] + ny * c[k * 2 + 1];
                        low[which] = std::min(low[which], d);
                        high[which] = std::max(high[which], d);
                    }
                }
                // The comparison is strict, so quads that merely touch count as overlapping.
                if (high[0] < low[1] || high[1] < low[0]) {
                    return true;
                }
            }
        }
        return false;
    };
    std::vector<std::string> pairs;
    for (auto a = quads.begin(); a != quads.end(); ++a) {
        // Starting after `a` names each pair once, with the lower index first, and never sets a
        // quad against itself.
        for (auto b = std::next(a); b != quads.end(); ++b) {
            if (!separated(a->second, b->second)) {
                pairs.push_back(std::to_string(a->first) + " and " + std::to_string(b->first));
            }
        }
    }
    return pairs;
}

std::vector<std::string> publishedColoursNotShown(const std::string& folder) {
    const HeadsetView view = HeadsetView::read(folder);
    // An unreadable picture has to return a message, since an empty list would mean that every
    // colour was found.
    if (view.rgb.empty()) {
        return {"no view.png in " + folder};
    }
    // Both layers must be known before any place is looked up, because at() answers (-1, -1) for a
    // layer without corners.
    if (view.quads.count(1) == 0 || view.quads.count(2) == 0) {
        return {"the record places no quad as layer 1 (Main) or 2 (Inputs) of the last frame"};
    }
    // The colours are in R, G, B order, as readPng delivers the pixels. The fractions run from the
    // panel's top left, so a `v` of 0.07 lies close to the top edge and 0.93 close to the bottom.
    const Painted places[] = {
        {1, 0.55f, 0.07f, {30, 90, 160}, "Main's title bar, right of its text"},
        {1, 0.3f, 0.93f, {18, 22, 30}, "Main's background"},
        {2, 0.04f, 0.5f, {12, 12, 16}, "Inputs' background"},
    };
    std::vector<std::string> missing;
    for (const Painted& place : places) {
        std::string seen;
        if (!view.shows(place.layer, place.u, place.v, place.colour, seen)) {
            missing.push_back(std::string(place.what) + " at " + seen);
        }
    }
    return missing;
}
