#pragma once

#include <cstddef>
#include <vector>

/** Pre-allocated scratch memory for the FFT back-end while audio runs.

    FFTW's buffered transforms allocate a scratch buffer on every execution. While a
    `ScopedUse` is alive on a thread, those requests are served from this arena
    instead of the heap, so a transform on the audio thread never allocates. Outside
    a scope (planning, in prepare) FFTW allocates from the heap as usual.

    Each frame engine owns one arena; it is used by one thread at a time.
*/
class FftScratchArena
{
public:
    /** Message thread (prepare): reserves `bytes` of scratch. */
    void allocate (size_t bytes);

    /** Serves a request from the arena; null when it does not fit. */
    void* take (size_t bytes) noexcept;

    /** Gives back a block; false when the pointer is not from this arena. */
    bool give (void* pointer) noexcept;

    /** Routes the calling thread's FFT scratch requests to an arena for the scope's lifetime. */
    class ScopedUse
    {
    public:
        explicit ScopedUse (FftScratchArena& arena) noexcept;
        ~ScopedUse();

        ScopedUse (const ScopedUse&) = delete;
        ScopedUse& operator= (const ScopedUse&) = delete;

    private:
        FftScratchArena* previous;
    };

    /** The arena of the calling thread's innermost ScopedUse, or null. */
    static FftScratchArena* current() noexcept;

    static constexpr size_t alignment = 64;
    static constexpr int maxLiveBlocks = 16;

private:
    struct Block
    {
        size_t offset = 0;
        bool live = false;
    };

    std::vector<unsigned char> storage;
    unsigned char* base = nullptr;   // aligned start inside storage
    size_t capacity = 0;
    size_t top = 0;
    Block blocks[maxLiveBlocks];
    int numBlocks = 0;
};
