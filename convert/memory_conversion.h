#pragma once
// A conversion with the document and the RTF in memory, for the case files,
// the fuzzer and the tests: document bytes and settings in; the RTF bytes,
// what the observer was told and how the run ended out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/blocks/block_path.h"
#include "convert/conversion_options.h"
#include "convert/conversion_state.h"
#include "frame/program_exit.h"
#include "frame/settings.h"

namespace brasko {

struct MemoryConversionOptions {
    // The lines by blocks on helper threads with this plan; one by one otherwise.
    std::optional<BlockPlan> blocks = std::nullopt;
    // Stop after the prologue (nor the lines nor the closing "}").
    bool prologue_only = false;
    // Keys typed before the run: one is taken at each tab fill, and the space
    // bar stops the run there.
    std::string keys = {};
    // What the command line would add.
    ConversionOptions conversion = {};
    // Each line translated alone, none taken together with the lines of
    // its paragraph after it (one by one only).
    bool each_line_alone = false;
    // Each text line by the byte-by-byte reference (one by one only).
    bool text_lines_bytewise = false;
    // Document bytes after each tab fill told in which the observer keeps
    // quiet, as the screen's pace does; 0: it is told every one.
    std::int64_t quiet_after_tab_fill = 0;
};

struct MemoryConversion {
    std::string rtf;                    // every byte written, also before a failure or a stop
    std::vector<std::string> figures;   // the progress figures, in the order told
    int key_looks = 0;                  // tab fills at which a key was asked for
    std::vector<std::string> warnings;  // what the observer was warned of, in order
    ConversionState state;              // the state after the last line translated
    std::optional<ProgramExit> ending;  // the way out that ended the run; none when it completed
};

// Converts the document as a conversion of a file of these bytes would.
// The error report and the stop report still go to the console in use.
MemoryConversion convert_in_memory(std::string_view document, const Settings& settings,
                                   const MemoryConversionOptions& options = {});

}  // namespace brasko
