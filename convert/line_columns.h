#pragma once
// Where a text line's text and fill bytes stand, in columns: what decides a
// paragraph's opening words. A style pair (0x1B and the byte after it) takes
// no column; every other byte takes one.

#include <string_view>

#include "convert/processor_paths.h"
#include "frame/document_reader.h"

namespace brasko {

struct LineColumns {
    int first_col = 0;   // the first text byte (0x20 and above); 0 when none
    int last_col = 0;    // the last text byte; 0 when none
    int fill_col = -1;   // the last fill byte (0x1C or 0x1D); -1 when none
    int indent_col = 0;  // the last fill that is neither first nor right behind a soft space; 0 when none
};

// The columns, byte by byte: the rule as it stands, for any line.
LineColumns measure_columns_bytewise(std::string_view line);

// The same answer, found a window of 64 bytes at a time: by the processor's
// widest path (convert/processor_paths), or by the portable one.
LineColumns measure_columns_portable(PaddedLine line);
#if defined(__x86_64__)
LineColumns measure_columns_avx2(PaddedLine line);  // only where processor_paths() is avx2
#endif
inline LineColumns measure_columns(PaddedLine line) {
#if defined(__x86_64__)
    if (processor_paths() == ProcessorPaths::avx2) return measure_columns_avx2(line);
#endif
    return measure_columns_portable(line);
}

// The columns a line takes as First Word shows it, up to its last byte above
// the blank; a justification pad (a fill whose nearest byte in front that is
// no fill is a soft space, style bytes as they stand) takes none either. 0
// when it shows nothing. Byte by byte: the rule as it stands.
int shown_width_bytewise(std::string_view line);

// The same answer, found a window of 64 bytes at a time.
int shown_width(PaddedLine line);

}  // namespace brasko
