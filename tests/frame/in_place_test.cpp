#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/document_reader.h"
#include "frame/output_file.h"
#include "support/test_support.h"

namespace brasko {
namespace {

using test::escape;
using test::expect_program_exit;
using test::unescape;

// Two readers of the same bytes, from disk or from memory.
void open_twice(DocumentReader& first, DocumentReader& second, const std::string& bytes, bool on_disk) {
    if (on_disk) {
        test::write_file("INPUT.DOC", bytes);
        open_for_reading(first, "INPUT.DOC");
        open_for_reading(second, "INPUT.DOC");
    } else {
        open_memory_for_reading(first, bytes);
        open_memory_for_reading(second, bytes);
    }
}

// Lines handed out in place must be exactly the lines read_line gives, with
// the same read positions, wherever they fall in the buffer.
TEST(DocumentReaderInPlace, GivesTheLinesAndPositionsOfReadLine) {
    test::ScratchDirectory scratch;
    std::vector<std::string> inputs;
    for (const char* bytes :
         {"AB<0D><0A>CD", "AB<0D>CD", "A<0A>B<0D><0A>X<0D><0A>", "A<0A><0D>B<0D><0A>", "<0D><0D><0A>X",
          "A<00>B<0D><0A>CD<0D><0A>", "AB<0D><0A><1A>CD<0D><0A>", "A<0D><1A><0A>B", "x<0D>", "x<0D><0A>"}) {
        inputs.push_back(unescape(bytes));
    }
    // Around the end of the file layer's 64 KiB buffer: a CR as its last
    // byte with the LF in the next fill, a CR LF as its last two, a NUL in a
    // line across it; and the longest line.
    const std::string two_lines = std::string(30000, 'a') + "\r\n" + std::string(30000, 'b') + "\r\n";
    inputs.push_back(two_lines + std::string(5531, 'c') + "\r\nnext\r\n");
    inputs.push_back(two_lines + std::string(5530, 'c') + "\r\nnext\r\n");
    inputs.push_back(two_lines + std::string(5000, 'c') + '\0' + std::string(1000, 'c') + "\r\nend");
    inputs.push_back(std::string(32766, 'd') + "\r\n");
    for (const std::string& bytes : inputs) {
        for (const bool on_disk : {false, true}) {
            SCOPED_TRACE(escape(bytes.substr(0, 40)) + (on_disk ? " on disk" : " in memory"));
            DocumentReader in_place;
            DocumentReader copied;
            open_twice(in_place, copied, bytes, on_disk);
            std::string line_copy;
            while (!at_end(copied)) {
                ASSERT_FALSE(at_end(in_place));
                const std::string expected = read_line(copied);
                EXPECT_EQ(escape(read_line_in_place(in_place, line_copy).text()), escape(expected));
                EXPECT_EQ(read_position_at(bytes_consumed(in_place)), read_position_at(bytes_consumed(copied)));
            }
            EXPECT_TRUE(at_end(in_place));
            EXPECT_EQ(expect_program_exit([&] { read_line_in_place(in_place, line_copy); }).message,
                      "Input past end of file");
        }
    }
}

TEST(DocumentReaderInPlace, LineTooLongStops) {
    DocumentReader file;
    const std::string bytes = std::string(32767, 'a') + "\r\n";
    open_memory_for_reading(file, bytes);
    std::string line_copy;
    EXPECT_EQ(expect_program_exit([&] { read_line_in_place(file, line_copy); }).message, "Illegal function call");
}

// Bytes put straight into the write buffer keep their place among the texts
// written around them, also when the room asked for forces a write-out.
TEST(OutputFileReservedRoom, BytesArriveInOrder) {
    test::ScratchDirectory scratch;
    OutputFile file;
    open_for_writing(file, "OUT.RTF");
    write_text(file, "head,");
    unsigned char* room = reserve_for_writing(file, 10);
    room[0] = 'x';
    room[1] = 'y';
    commit_reserved(file, 2);
    const std::string filler(60000, 'f');
    write_text(file, filler);
    room = reserve_for_writing(file, 20000);  // more than is left: the buffer is written out first
    for (int i = 0; i < 20000; ++i) room[i] = 'r';
    commit_reserved(file, 20000);
    write_line(file, ",tail");
    EXPECT_EQ(file_length(file), 5 + 2 + 60000 + 20000 + 7);
    close_file(file);
    EXPECT_EQ(test::read_file("OUT.RTF"), "head,xy" + filler + std::string(20000, 'r') + ",tail\r\n");
}

TEST(OutputFileReservedRoom, MoreThanTheBufferHoldsIsRefused) {
    std::string sink;
    OutputFile file;
    open_memory_for_writing(file, sink);
    EXPECT_EQ(expect_program_exit([&] { reserve_for_writing(file, 64 * 1024 + 1); }).message, "Illegal function call");
}

}  // namespace
}  // namespace brasko
