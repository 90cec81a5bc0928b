#include "frame/quiet_thread.h"

#include <signal.h>

#include <system_error>
#include <utility>

namespace brasko {

std::thread start_quiet_thread(std::function<void()> work) {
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
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
}

}  // namespace brasko
