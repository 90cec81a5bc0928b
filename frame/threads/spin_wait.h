#pragma once
// Waiting a short while by looking again and again, before a thread is put to
// sleep: the helper threads' answers come within microseconds, and putting a
// thread to sleep and waking it costs far more, most of all on a virtual machine.

#include <chrono>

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
// fewer it takes time from the thread being waited for. On two processors
// the RTF file is written without a thread of its own, so the program's
// thread and its one helper have one each; on three the writer's thread
// makes four.
inline bool spinning_pays() {
    static const bool pays = usable_processors() == 2 || usable_processors() >= 4;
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

}  // namespace brasko
