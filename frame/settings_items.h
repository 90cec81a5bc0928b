#pragma once
// The form of BRASKO.inf: records of items, each in double quotes (or plain),
// separated by commas, a record ended by CR LF. Items are read from a
// document reader; records are written to an output file.

#include <initializer_list>
#include <string>
#include <string_view>

#include "frame/document_reader.h"
#include "frame/output_file.h"

namespace brasko {

// Reads the items of the records in a file open for reading. It keeps no
// bytes of its own: reading goes on in the file.
class SettingsItemReader {
public:
    explicit SettingsItemReader(DocumentReader& file) : file_(file) {}

private:
    DocumentReader& file_;
    friend std::string read_item(SettingsItemReader& items);
};

// The next item: a quoted one up to its closing quote (NULs dropped), a
// plain one up to the comma or line end (blanks around it dropped);
// "Input past end of file" when none is left, "Illegal function call" for
// one longer than 32,767 bytes.
std::string read_item(SettingsItemReader& items);

// Writes one record: each item in double quotes, single commas between, CR LF after.
void write_record(OutputFile& file, std::initializer_list<std::string_view> items);

}  // namespace brasko
