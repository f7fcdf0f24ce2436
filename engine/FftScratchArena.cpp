#include "FftScratchArena.h"

#include <cstdint>
#include <cstdlib>

namespace
{
thread_local FftScratchArena* currentArena = nullptr;

size_t alignUp (size_t value) noexcept
{
    return (value + FftScratchArena::alignment - 1) & ~(FftScratchArena::alignment - 1);
}
} // namespace

void FftScratchArena::allocate (size_t bytes)
{
    capacity = alignUp (bytes);
    storage.assign (capacity + alignment, 0);
    const auto address = reinterpret_cast<std::uintptr_t> (storage.data());
    base = storage.data() + (alignUp (address) - address);
    top = 0;
    numBlocks = 0;
}

void* FftScratchArena::take (size_t bytes) noexcept
{
    const auto size = alignUp (bytes == 0 ? 1 : bytes);

    if (base == nullptr || top + size > capacity || numBlocks == maxLiveBlocks)
        return nullptr;

    blocks[numBlocks++] = { top, true };
    auto* pointer = base + top;
    top += size;
    return pointer;
}

bool FftScratchArena::give (void* pointer) noexcept
{
    auto* bytes = static_cast<unsigned char*> (pointer);

    if (base == nullptr || bytes < base || bytes >= base + capacity)
        return false;

    const auto offset = static_cast<size_t> (bytes - base);

    for (int index = numBlocks - 1; index >= 0; --index)
    {
        if (blocks[index].live && blocks[index].offset == offset)
        {
            blocks[index].live = false;
            break;
        }
    }

    // Blocks come back in reverse order in practice; retreat over every freed block on top.
    while (numBlocks > 0 && ! blocks[numBlocks - 1].live)
    {
        --numBlocks;
        top = blocks[numBlocks].offset;
    }

    return true;
}

FftScratchArena::ScopedUse::ScopedUse (FftScratchArena& arena) noexcept
    : previous (currentArena)
{
    currentArena = &arena;
}

FftScratchArena::ScopedUse::~ScopedUse()
{
    currentArena = previous;
}

FftScratchArena* FftScratchArena::current() noexcept
{
    return currentArena;
}

#if JUCE_DSP_USE_STATIC_FFTW
extern "C" void* fftwf_kernel_malloc (size_t bytes);
extern "C" void fftwf_kernel_free (void* pointer);

// FFTW's own allocator, which every FFTW allocation goes through. Defining it here
// keeps the library's version out of the link: requests made inside a ScopedUse come
// from the arena, all others from the heap with the alignment FFTW expects.
extern "C" void* fftwf_kernel_malloc (size_t bytes)
{
    if (auto* arena = FftScratchArena::current())
        if (auto* pointer = arena->take (bytes))
            return pointer;

    void* pointer = nullptr;
    return posix_memalign (&pointer, FftScratchArena::alignment, bytes == 0 ? 1 : bytes) == 0 ? pointer : nullptr;
}

extern "C" void fftwf_kernel_free (void* pointer)
{
    if (pointer == nullptr)
        return;

    if (auto* arena = FftScratchArena::current())
        if (arena->give (pointer))
            return;

    std::free (pointer);
}
#endif
