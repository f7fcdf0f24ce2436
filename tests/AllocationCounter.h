#pragma once

#include <cstddef>

/** Counts heap allocations (operator new and the malloc family) made by the calling
    thread while a scope is armed. The hooks live only in the test binary; in
    sanitizer builds they are compiled out and `available()` is false. */
namespace testSupport
{
class ScopedAllocationCount
{
public:
    ScopedAllocationCount();
    ~ScopedAllocationCount();

    /** Allocations the current thread made since this scope began. */
    size_t count() const noexcept;

    /** False when the hooks are compiled out (sanitizer builds). */
    static bool available() noexcept;

private:
    size_t startCount;
    bool wasArmed;
};
} // namespace testSupport
