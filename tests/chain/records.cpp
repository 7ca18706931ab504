/*
 * Turns the text record of the virtual headset into answers the tests can check: objects left
 * alive, layers shown, swapchains used and panels missing from frames. A HeadsetRecord holds the
 * record's lines, and its queries scan them anew at each call without changing them. Several build
 * on starting, which picks lines by their first word, while leaks and frameSpans go through the
 * whole lines in order. panelCoverage joins the spans with what the caller knows of its own frames
 * and hidden panels. validationFindings stands apart and filters a different file, the validation
 * layer's output.
 */
#include "chain/records.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "wine/wine_support.h"

HeadsetRecord HeadsetRecord::read(const std::string& path) {
    // The leading :: reaches the free function; plain lines would name the member here.
    return {::lines(readFile(path))};
}

// Returns the matching lines without the word and its space: for "swapchain", the line "swapchain
// 7 created" gives "7 created". The space is required, so "frame" does not match a line that
// begins with "frames".
std::vector<std::string> HeadsetRecord::starting(const std::string& word) const {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        if (line.size() > word.size() && line.compare(0, word.size(), word) == 0 &&
            line[word.size()] == ' ') {
            found.push_back(line.substr(word.size() + 1));
        }
    }
    return found;
}

// A line counts as a leak when any of its live- fields is above zero: "live-spaces=0
// live-swapchains=2" does. It is reported once, however many such fields it has.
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
            most = std::max(most, std::atoi(frame.c_str() + at + 7));
        }
    }
    return most;
}

// Reads the number after each "(#" in layer order: "projection(#5 1024x1024) quad(#7 800x450)"
// gives 5 and 7. Empty when no frame was recorded.
std::vector<uint64_t> HeadsetRecord::lastFrameSwapchains() const {
    const std::vector<std::string> frames = starting("frame");
    std::vector<uint64_t> found;
    if (frames.empty()) {
        return found;
    }
    const std::string& last = frames.back();
    for (size_t at = last.find("(#"); at != std::string::npos; at = last.find("(#", at + 2)) {
        found.push_back(std::strtoull(last.c_str() + at + 2, nullptr, 10));
    }
    return found;
}

int64_t HeadsetRecord::swapchainFormat(uint64_t swapchain) const {
    // The text after the number keeps swapchain 1 from matching the line of swapchain 12.
    const std::string created = std::to_string(swapchain) + " created ";
    for (const std::string& line : starting("swapchain")) {
        const size_t format = line.find(" format=");
        if (line.rfind(created, 0) == 0 && format != std::string::npos) {
            return std::atoll(line.c_str() + format + 8);
        }
    }
    return 0;
}

// A frame line stands for all frames until the session's next one. "frame 4 1", "frame 4 10" and
// "session 4 destroyed frames=60" give two spans for session 4, frames 1 to 9 and 10 to 60.
std::vector<FrameSpan> HeadsetRecord::frameSpans() const {
    std::vector<FrameSpan> spans;
    // Holds indices rather than pointers, since spans may move its elements as it grows.
    std::map<uint64_t, size_t> open; // a session's last span, still without its end
    for (const std::string& line : lines) {
        unsigned long long session = 0, number = 0;
        if (std::sscanf(line.c_str(), "frame %llu %llu ", &session, &number) == 2) {
            if (auto found = open.find(session); found != open.end()) {
                spans[found->second].last = number - 1;
            }
            FrameSpan span{session, number, number};
            for (size_t at = line.find("projection("); at != std::string::npos;
                 at = line.find("projection(", at + 1)) {
                span.projections++;
            }
            for (size_t at = line.find("quad("); at != std::string::npos;
                 at = line.find("quad(", at + 1)) {
                span.quads++;
            }
            open[session] = spans.size();
            spans.push_back(span);
        } else if (std::sscanf(line.c_str(), "session %llu destroyed frames=%llu", &session,
                               &number) == 2) {
            if (auto found = open.find(session); found != open.end()) {
                spans[found->second].last = number;
                open.erase(found);
            }
        }
    }
    // A session whose end was never recorded loses all its spans, not just the open one.
    std::erase_if(spans, [&](const FrameSpan& span) { return open.count(span.session) != 0; });
    return spans;
}

Coverage panelCoverage(const HeadsetRecord& record, const std::map<uint64_t, uint64_t>& offsets,
                       const std::vector<FrameWindow>& onePanelHidden) {
    constexpr uint64_t keyLatency = 3; // frames, either way
    Coverage coverage;
    for (const FrameSpan& span : record.frameSpans()) {
        const auto offset = offsets.find(span.session);
        if (span.projections == 0 || offset == offsets.end()) {
            continue;
        }
        for (uint64_t n = span.first; n <= span.last; ++n) {
            // From the session's own frame number to the application's running count, in which the
            // hidden windows are given: with 120 frames before the session, its frame 5 is 125.
            const uint64_t frame = offset->second + n;
            int expected = 2;
            bool unsure = false;
            for (const FrameWindow& hidden : onePanelHidden) {
                // For a window of 100 to 120, frames 103 to 117 expect one panel, while 97 to 102
                // and 118 to 123 are left out of the count, as the key may have taken effect on
                // either side. A window whose last is 0 is ignored. The latency is added to one
                // side rather than subtracted from the other because unsigned values near zero
                // would wrap.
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
                // Clamped at zero, so that extra quads in one frame cannot make up for missing
                // ones in another.
                coverage.missing += uint64_t(std::max(0, expected - span.quads));
            }
        }
    }
    // Each session's swapchains are new at its first frame: the two panels sit it out. A panel
    // whose picture changed size sits out the first frame of its new swapchain.
    uint64_t sessions = 0, swapchains = 0;
    for (const std::string& line : record.starting("session")) {
        sessions += line.find(" created") != std::string::npos ? 1 : 0;
    }
    for (const std::string& line : record.starting("swapchain")) {
        swapchains += line.find(" created ") != std::string::npos ? 1 : 0;
    }
    // Compared first because the subtraction is unsigned and would wrap to a huge allowance.
    const uint64_t recreated = swapchains > 3 * sessions ? swapchains - 3 * sessions : 0;
    // A panel whose wait timed out sits that frame out.
    uint64_t timedOut = 0;
    for (const std::string& line : record.starting("swapchain")) {
        if (const size_t at = line.find(" timed-out="); at != std::string::npos) {
            timedOut += std::strtoull(line.c_str() + at + 11, nullptr, 10);
        }
    }
    // Capped at what is missing, so callers can test the two for equality. With an allowance of 5,
    // 4 missing are all explained, while 7 missing leave 2 unexplained.
    coverage.explained = std::min(coverage.missing, 2 * sessions + recreated + timedOut);
    return coverage;
}

std::vector<std::string> validationFindings(const std::string& path) {
    std::vector<std::string> findings;
    for (const std::string& line : lines(readFile(path))) {
        // Every line that is neither empty nor marked as debug output counts, so a message of an
        // unfamiliar kind is reported rather than dropped.
        if (!line.empty() && line.find("[VALID_DEBUG |") == std::string::npos) {
            findings.push_back(line);
        }
    }
    return findings;
}
