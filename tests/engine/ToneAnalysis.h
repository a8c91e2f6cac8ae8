// Measuring recorded sound: the level of one frequency (Goertzel) and the on/off runs of a tone.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

// The amplitude of the `frequency` component of samples [begin, begin + count), as the peak of a
// sine of that frequency would read; `stride` steps over interleaved channels.
inline double toneLevel(const std::vector<int16_t>& samples, size_t begin, size_t count, double frequency,
                        double rate, size_t stride = 1)
{
    const double k = 2 * std::cos(2 * M_PI * frequency / rate);
    double s1 = 0, s2 = 0;
    size_t n = 0;
    for (size_t i = begin; i < begin + count && i * stride < samples.size(); ++i, ++n) {
        const double s0 = samples[i * stride] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    if (n == 0)
        return 0;
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / double(n);
}

// A run of 10 ms windows in which a tone is present (on) or absent (off), in milliseconds.
struct ToneRun {
    bool on;
    int ms;
};

// Splits a mono recording into runs where `frequency` reaches `threshold`.
inline std::vector<ToneRun> toneRuns(const std::vector<int16_t>& samples, double frequency, double rate,
                                     double threshold)
{
    const size_t window = static_cast<size_t>(rate / 100);
    std::vector<ToneRun> runs;
    for (size_t at = 0; at + window <= samples.size(); at += window) {
        const bool on = toneLevel(samples, at, window, frequency, rate) >= threshold;
        if (runs.empty() || runs.back().on != on)
            runs.push_back({on, 0});
        runs.back().ms += 10;
    }
    return runs;
}
