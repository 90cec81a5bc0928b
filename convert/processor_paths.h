#pragma once
// The processor-specific paths the translation may take, chosen once from
// what the processor runs. Each has a portable twin that gives the same
// answers; tests and the fuzzer hold the run to the portable paths to
// compare both.

#include <atomic>

namespace brasko {

enum class ProcessorPaths { portable, avx2 };

// Read where a line opens a paragraph, on any helper thread: set only by
// processor_paths.cpp.
extern std::atomic<ProcessorPaths> processor_paths_in_use;

// The paths in use: the widest this processor runs, unless held to the portable ones.
inline ProcessorPaths processor_paths() { return processor_paths_in_use.load(std::memory_order_relaxed); }

// Holds every later conversion to the portable paths (true) or lets it take
// the processor's own again (false). Not for a conversion that is running.
void hold_to_portable_paths(bool portable);

}  // namespace brasko
