#pragma once
// The three standard streams, made safe to count on before any file is opened.

namespace brasko {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no file of the program ever takes one of them (a document read as
// keys, an RTF file written into as messages); a closed keyboard then reads
// as one with no keys, a closed screen swallows what is written.
void fill_closed_standard_streams() noexcept;

}  // namespace brasko
