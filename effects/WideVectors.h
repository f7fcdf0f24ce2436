#pragma once

/** Per-frame loops compiled twice: for the baseline x86-64 target (SSE2) and for AVX2,
    which runs twice as many bins per instruction, chosen at run time by what the processor
    has. The wide build enables AVX2 alone, not FMA: no multiply and add is fused, so every
    bin gets exactly the arithmetic of the baseline build and the two are bit-identical.

    Usage: the work goes in a member declared BRINDLE_ALWAYS_INLINE; one member marked
    BRINDLE_WIDE_TARGET and one unmarked each call it, and the caller picks one by a flag
    taken from `wideVectors::available()` off the audio thread (every effect's
    `useWideVectors`, set when it is made). An effect whose whole frame is the work declares
    BRINDLE_WIDE_FRAME_MEMBERS among its private members, defines its frame in
    `processFrame` and has BRINDLE_WIDE_PROCESS (Class) define `process` around it.
*/
#include <atomic>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #define BRINDLE_WIDE_TARGET __attribute__ ((target ("avx2")))
 #define BRINDLE_ALWAYS_INLINE inline __attribute__ ((always_inline))

namespace wideVectors
{
/** Makes `available` answer false, so that what is made or prepared after it runs the
    baseline build: for tests that hold the two builds to the same output on a processor with AVX2. */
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

/** The members an effect's `process` picks between (see above). */
#define BRINDLE_WIDE_FRAME_MEMBERS \
    BRINDLE_WIDE_TARGET void processFrameWide (float* magnitudes, float* phases, int numBins, int channel) noexcept; \
    void processFrameBaseline (float* magnitudes, float* phases, int numBins, int channel) noexcept; \
    BRINDLE_ALWAYS_INLINE void processFrame (float* magnitudes, float* phases, int numBins, int channel) noexcept;

/** Defines an effect's `process`, which runs its `processFrame` on the build `useWideVectors` picks. */
#define BRINDLE_WIDE_PROCESS(Class) \
    void Class::process (float* magnitudes, float* phases, int numBins, int channel) noexcept \
    { \
        if (useWideVectors) \
            processFrameWide (magnitudes, phases, numBins, channel); \
        else \
            processFrameBaseline (magnitudes, phases, numBins, channel); \
    } \
    \
    BRINDLE_WIDE_TARGET void Class::processFrameWide (float* magnitudes, float* phases, int numBins, int channel) noexcept \
    { \
        processFrame (magnitudes, phases, numBins, channel); \
    } \
    \
    void Class::processFrameBaseline (float* magnitudes, float* phases, int numBins, int channel) noexcept \
    { \
        processFrame (magnitudes, phases, numBins, channel); \
    }
