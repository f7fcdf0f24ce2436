#include "SubsonicFilter.h"

#include <algorithm>
#include <cmath>

namespace
{
// The two pole pairs of a fourth-order Butterworth: Q = 1 / (2 cos ((2k + 1) pi / 8)).
constexpr std::array<double, SubsonicFilter::numSections> sectionQs { 0.54119610014619701, 1.3065629648763764 };
constexpr double pi = 3.14159265358979323846;
} // namespace

void SubsonicFilter::prepare (double sampleRate, int numChannels)
{
    // The bilinear transform's high-pass, prewarped to the cutoff.
    const auto k = std::tan (pi * cutoffHz / std::max (sampleRate, 1000.0));

    for (size_t index = 0; index < sections.size(); ++index)
    {
        const auto q = sectionQs[index];
        const auto norm = 1.0 / (1.0 + k / q + k * k);
        auto& section = sections[index];
        section.b0 = norm;
        section.b1 = -2.0 * norm;
        section.b2 = norm;
        section.a1 = 2.0 * (k * k - 1.0) * norm;
        section.a2 = (1.0 - k / q + k * k) * norm;
    }

    states.assign ((size_t) std::max (0, numChannels), State {});
}

void SubsonicFilter::reset() noexcept
{
    std::fill (states.begin(), states.end(), State {});
}

void SubsonicFilter::process (int channel, float* audio, const float* gains, int numSamples) noexcept
{
    if (channel < 0 || channel >= (int) states.size())
        return;

    auto& state = states[(size_t) channel];

    for (int sample = 0; sample < numSamples; ++sample)
    {
        const auto x0 = static_cast<double> (audio[sample]);
        auto y = x0;

        for (size_t index = 0; index < sections.size(); ++index)
        {
            const auto& s = sections[index];
            const auto x = y;
            y = s.b0 * x + state.s1[index];
            state.s1[index] = s.b1 * x - s.a1 * y + state.s2[index];
            state.s2[index] = s.b2 * x - s.a2 * y;
        }

        audio[sample] += gains[sample] * static_cast<float> (y - x0);
    }
}
