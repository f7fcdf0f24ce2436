/*
 * Replaces the C allocation functions, operator new and delete, and two pthread mutex functions
 * for the whole executable, so that a test can count what its own thread does in a stretch of
 * code. A ScopedAllocationCount arms the thread and remembers where the counters stood; while
 * armed, the hooks raise thread-local counters and then pass the call on. The allocation hooks go
 * straight to glibc's __libc_ functions and not through malloc, so one operator new counts once.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

#include <execinfo.h>
#include <malloc.h>
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

namespace
{
// Plain thread-locals of the executable: no allocation happens on first access.
thread_local bool armed = false;
// The counters only rise. A scope measures by subtraction and resets nothing, which lets scopes
// nest.
thread_local size_t allocations = 0;
thread_local size_t lockCount = 0;

} // namespace

namespace testSupport
{
// If the outer scope has counted 3 when an inner one starts and 2 more follow, the inner one
// reports 2 and the outer one 5.
ScopedAllocationCount::ScopedAllocationCount()
    : startCount (allocations), startLocks (lockCount), wasArmed (armed)
{
    armed = true;
}

ScopedAllocationCount::~ScopedAllocationCount()
{
    // Restores the earlier state instead of clearing it, so the end of an inner scope leaves an
    // outer one counting.
    armed = wasArmed;
}

size_t ScopedAllocationCount::count() const noexcept
{
    return allocations - startCount;
}

size_t ScopedAllocationCount::locks() const noexcept
{
    return lockCount - startLocks;
}

// Tests ask this before they compare counts, since without the hooks the counters stay at 0 and
// prove nothing.
bool ScopedAllocationCount::available() noexcept
{
#if BRINDLE_SANITIZED
    return false;
#else
    return true;
#endif
}
} // namespace testSupport

#if ! BRINDLE_SANITIZED

namespace
{
/** BRINDLE_ALLOCATION_TRACE=1 prints the call stack of every counted allocation and lock. */
template <size_t headerSize>
void printCallStack (const char (&header)[headerSize]) noexcept
{
    static const bool tracing = std::getenv ("BRINDLE_ALLOCATION_TRACE") != nullptr;

    if (! tracing)
        return;

    // backtrace() can allocate, which would count here and call this function again, so the thread
    // is disarmed meanwhile. The callers come here only when armed, so setting true again at the
    // end restores the state.
    armed = false;
    void* frames[32];
    const auto depth = backtrace (frames, 32);
    (void) ! write (2, header, headerSize - 1);
    // Writes straight to the descriptor; the variant that returns strings would allocate them.
    backtrace_symbols_fd (frames, depth, 2);
    armed = true;
}

// Counts the request before it is served, so one that fails is counted too.
inline void noteAllocation() noexcept
{
    if (armed)
    {
        ++allocations;
        printCallStack ("---- allocation on the audio path:\n");
    }
}

inline void noteLock() noexcept
{
    if (armed)
    {
        ++lockCount;
        printCallStack ("---- lock on the audio path:\n");
    }
}
} // namespace

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

void* malloc (size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

// One count per call, whether or not the block moves or grows.
void* realloc (void* pointer, size_t size)
{
    noteAllocation();
    return __libc_realloc (pointer, size);
}

void* memalign (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    noteAllocation();
    *result = __libc_memalign (alignment, size);
    // The result is an error number, as posix_memalign does not report through errno.
    return *result != nullptr ? 0 : 12; // ENOMEM
}

// Releases are passed on without a count.
void free (void* pointer)
{
    __libc_free (pointer);
}

using MutexFunction = int (*) (pthread_mutex_t*);

// Looked up on first use without a guarded static (whose guard could itself lock);
// every thread that races here stores the same pointer.
MutexFunction realMutexLock = nullptr;
MutexFunction realMutexTrylock = nullptr;

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (realMutexLock == nullptr)
        realMutexLock = reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));

    noteLock();
    return realMutexLock (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    if (realMutexTrylock == nullptr)
        realMutexTrylock = reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, "pthread_mutex_trylock"));

    // An attempt counts even if the mutex turns out to be taken.
    noteLock();
    return realMutexTrylock (mutex);
}
}

void* operator new (size_t size)
{
    noteAllocation();

    // Size 0 is raised to 1, so that an empty request also gets a pointer that is not null, as
    // operator new must return.
    if (auto* pointer = __libc_malloc (size == 0 ? 1 : size))
        return pointer;

    throw std::bad_alloc();
}

// The scalar form does the counting; noting the allocation here as well would count it twice.
void* operator new[] (size_t size)
{
    return operator new (size);
}

void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}

void* operator new[] (size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}

// <new> declares the sized forms only where the compiler has sized deallocation on (gcc
// by default, clang only with -fsized-deallocation); they are replaced either way.
#if ! defined (__cpp_sized_deallocation)
void operator delete (void* pointer, size_t) noexcept;
void operator delete[] (void* pointer, size_t) noexcept;
#endif

// Memory from the operators above comes from __libc_malloc, so it goes back through the matching
// __libc_free.
void operator delete (void* pointer) noexcept { __libc_free (pointer); }
void operator delete[] (void* pointer) noexcept { __libc_free (pointer); }
void operator delete (void* pointer, size_t) noexcept { __libc_free (pointer); }
void operator delete[] (void* pointer, size_t) noexcept { __libc_free (pointer); }

#endif
