#pragma once
// Helper threads that never take a signal: signals stay with the program's
// own thread, where the key waits and the safe points to act on them are.

#include <functional>
#include <thread>

namespace brasko {

// The processors this program may run on (its affinity, where the system
// tells it; at least 1).
unsigned usable_processors();

// Starts `work` on a new thread with every signal blocked; a thread that is
// not joinable when none could be started (always, in a build without
// threads: BRASKO_NO_THREADS).
std::thread start_thread_with_signals_blocked(std::function<void()> work);

}  // namespace brasko
