#pragma once

/** Beats per cycle of the LFO and sequencer divisions ("4 bars" .. "1/8D"). */
namespace tempoDivisions
{
constexpr int numDivisions = 13;
constexpr int oneBeatIndex = 4;
constexpr float beats[numDivisions] { 16.0f, 8.0f, 4.0f, 2.0f, 1.0f, 0.5f, 0.25f, 0.125f, 0.0625f,
                                       0.6666667f, 0.33333334f, 1.5f, 0.75f };

/** Beats of a division; an index outside the table gives one beat. */
inline float beatsFor (int index) noexcept
{
    return beats[(index >= 0 && index < numDivisions) ? index : oneBeatIndex];
}
} // namespace tempoDivisions
