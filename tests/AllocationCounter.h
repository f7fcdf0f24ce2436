#pragma once

#include <cstddef>

/** Counts heap allocations (operator new and the malloc family) and mutex locks made
    by the calling thread while a scope is armed. The hooks live only in the test
    binary; in sanitizer builds they are compiled out and `available()` is false. */
namespace testSupport
{
class ScopedAllocationCount
{
public:
    ScopedAllocationCount();
    ~ScopedAllocationCount();

    /** Allocations the current thread made since this scope began. */
    size_t count() const noexcept;

    /** Mutex locks (pthread_mutex_lock and trylock) the current thread took since this scope began. */
    size_t locks() const noexcept;

    /** False when the hooks are compiled out (sanitizer builds). */
    static bool available() noexcept;

private:
    size_t startCount;
    size_t startLocks;
    bool wasArmed;
};
} // namespace testSupport
