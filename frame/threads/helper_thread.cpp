#include "frame/threads/helper_thread.h"

#include <sched.h>
#include <signal.h>

#include <new>
#include <system_error>
#include <utility>

namespace brasko {

unsigned usable_processors() {
#if defined(BRASKO_NO_THREADS)
    // Built without threads: one processor is all the program may use.
    return 1;
#elif defined(__linux__)
    // A program kept to a few processors (taskset, a container) must not
    // count the machine's.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

std::thread start_thread_with_signals_blocked(std::function<void()> work) {
#if defined(BRASKO_NO_THREADS)
    // Built without threads: the caller does the work itself, as when none
    // could be started.
    static_cast<void>(work);
    return std::thread();
#else
    // A new thread starts with its creator's mask: block, start, restore.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    std::thread thread;
    try {
        thread = std::thread(std::move(work));
    } catch (const std::system_error&) {
        // Left without a thread: the caller does the work itself.
    } catch (const std::bad_alloc&) {
        // Likewise without the memory for one.
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
#endif
}

}  // namespace brasko
