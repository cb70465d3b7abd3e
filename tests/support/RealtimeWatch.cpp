#include "RealtimeWatch.h"

#if ! defined(__linux__)
// Elsewhere (the Windows build) neither half of the watch exists: there is no seccomp to
// trap system calls with, and the C runtime's malloc cannot be replaced from a program
// the way glibc's can. The watch says so, and the tests that need it are skipped; the
// processing code is the same on every platform and is watched in the Linux builds.
namespace skarnel::test
{
RealtimeWatch::RealtimeWatch() = default;
RealtimeWatch::~RealtimeWatch() = default;
int RealtimeWatch::allocations() const { return 0; }
int RealtimeWatch::locks() const { return 0; }
int RealtimeWatch::syscalls() const { return 0; }
int RealtimeWatch::firstSyscall() const { return -1; }
bool RealtimeWatch::available() { return false; }
bool runWithSyscallTrap (const std::function<void()>&, const std::function<void()>&) { return false; }
} // namespace skarnel::test
#else

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>
#include <thread>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <csignal>
#include <cstddef>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

//==============================================================================
// Interception of malloc and pthread_mutex_lock for the watched thread.

namespace
{
// The architecture the filter answers for (calls made through another ABI are let
// through), and where a trapped call's result goes.
#if defined(__x86_64__)
constexpr auto filteredArchitecture = AUDIT_ARCH_X86_64;
inline void setResult (ucontext_t& context, long value) { context.uc_mcontext.gregs[REG_RAX] = value; }
#elif defined(__aarch64__)
constexpr auto filteredArchitecture = AUDIT_ARCH_AARCH64;
inline void setResult (ucontext_t& context, long value) { context.uc_mcontext.regs[0] = (unsigned long long) value; }
#else
#error "the system-call trap knows x86-64 and aarch64"
#endif

thread_local bool watching = false;
std::atomic<int> allocationCount { 0 };
std::atomic<int> lockCount { 0 };
std::atomic<int> syscallCount { 0 };
std::atomic<int> firstSyscallNumber { -1 };

void onTrappedSyscall (int, siginfo_t* info, void* context)
{
    if (watching && syscallCount++ == 0)
        firstSyscallNumber = info->si_syscall;
    // The call did not run; make it fail the way an unknown system call does.
    setResult (*static_cast<ucontext_t*> (context), -ENOSYS);
}

bool installSyscallTrap()
{
    // Allowed: what returning from the signal handler and ending the thread need.
    sock_filter filter[] = {
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, arch)),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, filteredArchitecture, 1, 0),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_rt_sigreturn, 6, 0),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_exit, 5, 0),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_exit_group, 4, 0),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_madvise, 3, 0),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_munmap, 2, 0),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_rt_sigprocmask, 1, 0),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program { (unsigned short) (sizeof (filter) / sizeof (filter[0])), filter };

    struct sigaction action = {};
    action.sa_sigaction = onTrappedSyscall;
    action.sa_flags = SA_SIGINFO;
    sigemptyset (&action.sa_mask);
    if (sigaction (SIGSYS, &action, nullptr) != 0)
        return false;
    if (prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    // Without the thread-sync flag the filter holds for this thread only.
    return syscall (SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}
} // namespace

namespace skarnel::test
{
RealtimeWatch::RealtimeWatch()
{
    allocationCount = 0;
    lockCount = 0;
    syscallCount = 0;
    firstSyscallNumber = -1;
    watching = true;
}

RealtimeWatch::~RealtimeWatch() { watching = false; }
int RealtimeWatch::allocations() const { return allocationCount.load(); }
int RealtimeWatch::locks() const { return lockCount.load(); }
int RealtimeWatch::syscalls() const { return syscallCount.load(); }
int RealtimeWatch::firstSyscall() const { return firstSyscallNumber.load(); }

bool runWithSyscallTrap (const std::function<void()>& work, const std::function<void()>& beforeTrap)
{
    bool installed = false;
    std::thread thread ([&] {
        if (beforeTrap)
            beforeTrap();
        installed = installSyscallTrap();
        if (installed)
            work();
    });
    thread.join();
    return installed;
}
} // namespace skarnel::test

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SKARNEL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SKARNEL_SANITIZED 1
#endif
#endif

#if SKARNEL_SANITIZED
bool skarnel::test::RealtimeWatch::available()
{
    return false;
}
#else
bool skarnel::test::RealtimeWatch::available()
{
    return true;
}

// glibc's own entry points, which the definitions below forward to.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

namespace
{
using MutexLockFn = int (*) (pthread_mutex_t*);

MutexLockFn realMutexLock()
{
    static const auto fn = reinterpret_cast<MutexLockFn> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    return fn;
}

// Resolve before any test starts watching, so the look-up never happens on a watched thread.
const bool mutexLockResolved = realMutexLock() != nullptr;
} // namespace

extern "C"
{
void* malloc (size_t size)
{
    if (watching) ++allocationCount;
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    if (watching) ++allocationCount;
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size)
{
    if (watching) ++allocationCount;
    return __libc_realloc (pointer, size);
}

void* memalign (size_t alignment, size_t size)
{
    if (watching) ++allocationCount;
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    if (watching) ++allocationCount;
    *result = __libc_memalign (alignment, size);
    return *result != nullptr ? 0 : 12; // ENOMEM
}

void* aligned_alloc (size_t alignment, size_t size)
{
    if (watching) ++allocationCount;
    return __libc_memalign (alignment, size);
}

void free (void* pointer)
{
    if (watching && pointer != nullptr) ++allocationCount;
    __libc_free (pointer);
}

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (watching) ++lockCount;
    return realMutexLock() (mutex);
}
}
#endif
#endif // __linux__
