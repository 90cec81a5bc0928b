#pragma once
// Waiting a short while by looking again and again, before a thread is put to
// sleep: the helper threads' answers come within microseconds, and putting a
// thread to sleep and waking it costs far more, most of all on a virtual machine.

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <mutex>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "frame/threads/helper_thread.h"

namespace brasko {

// One round of a busy wait: tells the processor, where it can be told.
inline void relax_processor() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Spinning only pays where the threads have processors of their own; on
// fewer it takes time from the thread being waited for. The block path
// starts a helper for each processor but the program's own, which writes
// the RTF file itself; a line loop's writer thread is the second thread.
inline bool spinning_pays() {
    static const bool pays = usable_processors() >= 2;
    return pays;
}

// True as soon as `ready()` is; false when it still is not after about
// `longest` (at once where spinning does not pay). Answers that come at all
// come within tens of microseconds: a longer spin only burns processor time
// (docs/benchmarks.md).
template <typename Ready>
bool spin_until(Ready ready, std::chrono::microseconds longest = std::chrono::microseconds(50)) {
    if (!spinning_pays()) return ready();
    const auto give_up = std::chrono::steady_clock::now() + longest;
    for (;;) {
        for (int round = 0; round < 64; ++round) {
            if (ready()) return true;
            relax_processor();
        }
        if (std::chrono::steady_clock::now() >= give_up) return ready();
    }
}

// Where threads sleep until another has something for them, and are woken
// by it. Unlike a condition variable's signal, which can make the signalling
// thread wait until the threads it woke before have run (a long wait where
// a woken processor is slow to start), notify never waits: it costs nothing
// while no thread sleeps, and one system call otherwise. What a sleeper
// waits for must be read and written as sequentially consistent atomics, so
// that either the sleeper sees it or the notifier sees the sleeper.
struct WakeUp {
    std::atomic<std::uint32_t> notices = 0;
    std::atomic<std::uint32_t> sleepers = 0;
};

// The system's sleep and wake-up on the notices. On Linux the futex itself:
// the standard library's wait spins and yields the processor first, and the
// threads here have spun already.
inline void sleep_while_unchanged(std::atomic<std::uint32_t>& notices, std::uint32_t seen) {
#if defined(__linux__)
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&notices), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
#else
    notices.wait(seen);
#endif
}

inline void wake_sleepers(std::atomic<std::uint32_t>& notices, bool all) {
#if defined(__linux__)
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&notices), FUTEX_WAKE_PRIVATE, all ? INT_MAX : 1, nullptr,
            nullptr, 0);
#else
    if (all) {
        notices.notify_all();
    } else {
        notices.notify_one();
    }
#endif
}

// Sleeps until `ready()`, woken by notify_one or notify_all.
template <typename Ready>
void sleep_until(WakeUp& wake_up, Ready ready) {
    for (;;) {
        const std::uint32_t seen = wake_up.notices.load();
        wake_up.sleepers.fetch_add(1);
        const bool done = ready();
        // Returns at once when a notice came after `seen`, or on an interruption.
        if (!done) sleep_while_unchanged(wake_up.notices, seen);
        wake_up.sleepers.fetch_sub(1);
        if (done || ready()) return;
    }
}

// Wakes one thread that sleeps, if any does (call after what it waits for is set).
inline void notify_one(WakeUp& wake_up) {
    if (wake_up.sleepers.load() == 0) return;
    wake_up.notices.fetch_add(1);
    wake_sleepers(wake_up.notices, false);
}

// Wakes every thread that sleeps.
inline void notify_all(WakeUp& wake_up) {
    if (wake_up.sleepers.load() == 0) return;
    wake_up.notices.fetch_add(1);
    wake_sleepers(wake_up.notices, true);
}

// A mutex held for a few microseconds at a time: a thread that finds it
// taken spins for it before it sleeps, so that the holder seldom has a
// sleeper to wake when it lets go (a wake-up costs the waker far more).
class SpinningMutex {
public:
    void lock() {
        if (!spin_until([&] { return mutex_.try_lock(); })) mutex_.lock();
    }
    bool try_lock() { return mutex_.try_lock(); }
    void unlock() { mutex_.unlock(); }

private:
    std::mutex mutex_;
};

}  // namespace brasko
