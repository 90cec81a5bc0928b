/*
 * Asks the processor once, at start-up, which paths it runs, and keeps the answer so that lifting
 * a hold needs no second look.
 */
#include "convert/processor_paths.h"

namespace brasko {

namespace {

ProcessorPaths processor_own_paths() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();  // may run before the constructors that would have done it
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt")) {
        return ProcessorPaths::avx2;
    }
#endif
    return ProcessorPaths::portable;
}

const ProcessorPaths own_paths = processor_own_paths();

}  // namespace

// Must stay below own_paths, since initialisation follows definition order; before it runs, this
// reads as zero, which is portable.
std::atomic<ProcessorPaths> processor_paths_in_use{own_paths};

void hold_to_portable_paths(bool portable) {
    // Relaxed suffices: the value publishes no other data.
    processor_paths_in_use.store(portable ? ProcessorPaths::portable : own_paths, std::memory_order_relaxed);
}

}  // namespace brasko
