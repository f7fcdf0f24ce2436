#pragma once

/** Per-frame loops compiled twice: for the baseline x86-64 target (SSE2) and for AVX2,
    which runs twice as many bins per instruction, chosen at run time by what the processor
    has. The wide build enables AVX2 alone, not FMA: no multiply and add is fused, so every
    bin gets exactly the arithmetic of the baseline build and the two are bit-identical.

    Usage: the work goes in a member declared BRINDLE_ALWAYS_INLINE; one member marked
    BRINDLE_WIDE_TARGET and one unmarked each call it, and the caller picks one by a flag
    set from `wideVectors::available()` in prepare.
*/
#include <atomic>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #define BRINDLE_WIDE_TARGET __attribute__ ((target ("avx2")))
 #define BRINDLE_ALWAYS_INLINE inline __attribute__ ((always_inline))

namespace wideVectors
{
/** Makes `available` answer false, so that what is prepared after it runs the baseline
    build: for tests that hold the two builds to the same output on a processor with AVX2. */
inline std::atomic<bool> baselineOnly { false };

/** True when this processor runs AVX2 (and the baseline is not asked for). */
inline bool available() noexcept
{
    if (baselineOnly.load (std::memory_order_relaxed))
        return false;

    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0;
}
} // namespace wideVectors
#else
 #define BRINDLE_WIDE_TARGET
 #define BRINDLE_ALWAYS_INLINE inline

namespace wideVectors
{
inline std::atomic<bool> baselineOnly { false };

inline bool available() noexcept
{
    return false;
}
} // namespace wideVectors
#endif
