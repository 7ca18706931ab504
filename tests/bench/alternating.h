// Two pieces of work timed in alternating batches, so that both see the same machine: the
// shared machines these run on change speed from one second to the next.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

struct Comparison {
    double a = 0, b = 0; // median nanoseconds per call
    double ratio = 0;    // median of a / b over the rounds
    double difference = 0;
};

// `settle` runs after every batch, outside the time: what the device still has queued is
// finished before the other side is timed.
template <class A, class B, class Settle>
Comparison compare(A&& a, B&& b, int batch, int rounds, Settle&& settle) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> as, bs, ratios, differences;
    auto timed = [batch, &settle](auto& work) {
        const auto start = Clock::now();
        for (int i = 0; i < batch; ++i) {
            work();
        }
        const double nanoseconds =
            std::chrono::duration<double, std::nano>(Clock::now() - start).count() / batch;
        settle();
        return nanoseconds;
    };
    timed(a); // warm both up
    timed(b);
    for (int round = 0; round < rounds; ++round) {
        const double ta = timed(a);
        const double tb = timed(b);
        as.push_back(ta);
        bs.push_back(tb);
        ratios.push_back(ta / tb);
        differences.push_back(ta - tb);
    }
    auto median = [](std::vector<double> values) {
        std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
        return values[values.size() / 2];
    };
    return {median(as), median(bs), median(ratios), median(differences)};
}

template <class A, class B>
Comparison compare(A&& a, B&& b, int batch, int rounds) {
    return compare(a, b, batch, rounds, [] {});
}
