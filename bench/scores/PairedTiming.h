#pragma once
// Timing for benchmarks on a machine that others share: the best of several rounds, and two
// measures taken in turns.

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

// Milliseconds of `work` at the best of `rounds` runs, the run the machine disturbed least.
inline double BestOfMilliseconds(int rounds, const std::function<void()>& work) {
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best =
            std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct PairedTimes {
    double floor, measured, ratio;
};

// Times of `floor` and of `measured` (each returns its own), run in turns `pairs` times with the
// first of each pair changing sides, so that a busy moment of the machine falls on both alike: the
// median of each, and the median of the pairs' ratios measured / floor.
inline PairedTimes Paired(int pairs, const std::function<double(int pair)>& floor,
                          const std::function<double(int pair)>& measured) {
    std::vector<double> floors, measures, ratios;
    for (int pair = 0; pair < pairs; ++pair) {
        double a = 0, b = 0;
        if (pair % 2) {
            b = measured(pair);
            a = floor(pair);
        } else {
            a = floor(pair);
            b = measured(pair);
        }
        floors.push_back(a);
        measures.push_back(b);
        ratios.push_back(b / a);
    }
    return {Median(floors), Median(measures), Median(ratios)};
}
