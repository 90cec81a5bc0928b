#pragma once
// Waiting a short while by looking again and again, before a thread is put to
// sleep: the helper threads' answers come within microseconds, and putting a
// thread to sleep and waking it costs far more, most of all on a virtual machine.

#include <chrono>

namespace brasko {

// One round of a busy wait: tells the processor, where it can be told.
inline void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// True as soon as `ready()` is; false when it still is not after about `longest`.
template <typename Ready>
bool spin_until(Ready ready, std::chrono::microseconds longest = std::chrono::microseconds(200)) {
    const auto give_up = std::chrono::steady_clock::now() + longest;
    for (;;) {
        for (int round = 0; round < 64; ++round) {
            if (ready()) return true;
            pause_briefly();
        }
        if (std::chrono::steady_clock::now() >= give_up) return ready();
    }
}

}  // namespace brasko
