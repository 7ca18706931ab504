#include "chain/records.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "wine/wine_support.h"

HeadsetRecord HeadsetRecord::read(const std::string& path) {
    return {::lines(readFile(path))};
}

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
    const std::string created = std::to_string(swapchain) + " created ";
    for (const std::string& line : starting("swapchain")) {
        const size_t format = line.find(" format=");
        if (line.rfind(created, 0) == 0 && format != std::string::npos) {
            return std::atoll(line.c_str() + format + 8);
        }
    }
    return 0;
}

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
    std::erase_if(spans, [&](const FrameSpan& span) { return open.count(span.session) != 0; });
    return spans;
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
