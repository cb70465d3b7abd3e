#pragma once

#include <functional>

namespace skarnel::test
{
// Counts what the current thread does while an instance is alive: heap allocations and
// mutex locks (both intercepted below the C++ runtime, so JUCE's own malloc-based
// buffers are seen too), and, on a thread started by runWithSyscallTrap, system calls.
// Only the thread that created the counter is watched.
class RealtimeWatch
{
public:
    RealtimeWatch();
    ~RealtimeWatch();
    int allocations() const;
    int locks() const;
    int syscalls() const;
    int firstSyscall() const; // the number of the first one seen, or -1

    // False where the interception cannot work (sanitizer builds replace malloc themselves;
    // Windows has neither interception nor the system-call trap).
    static bool available();
};

// Runs 'work' on a new thread on which every system call (other than the few a thread
// needs to end) traps instead of running: a trapped call fails with ENOSYS and, inside a
// RealtimeWatch, is counted. Returns false where the kernel refuses such a filter.
// 'beforeTrap' runs first on the same thread, untrapped: what a thread does once when it
// first touches a loaded module (the loader sets up the module's thread-local storage
// and the allocator its arena for the thread) is not what it does every block.
bool runWithSyscallTrap (const std::function<void()>& work, const std::function<void()>& beforeTrap = {});
} // namespace skarnel::test
