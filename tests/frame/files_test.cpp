/*
 * Drives the document reader, the settings item reader and the output file through whole round
 * trips: bytes are put in at one end and the lines, items, positions or bytes that come out are
 * compared with tables. The first half runs each test for a disk file, for memory and for a pair
 * of caller's functions, with the fixture choosing how a file is opened. The second half needs a
 * real disk, and meets bad names, missing rights, full disks and files already open. Failures
 * arrive as a ProgramExit, caught on the spot, or inside a forked child that sends its findings
 * back as one string.
 */
#include "frame/document_reader.h"
#include "frame/output_file.h"
#include "frame/settings_items.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "frame/child_process.h"
#include "frame/console_port.h"
#include "frame/threads/background_writer.h"
#include "support/test_support.h"

namespace brasko {
namespace {

namespace fs = std::filesystem;
using test::expect_program_exit;
using test::unescape;

// Every reading rule must hold alike for a file on disk, for bytes in memory
// and for bytes from and to a caller's functions (the library's).
enum class Source { disk, memory, functions };

// A caller's read function: the bytes a few at a time, as a pipe gives them.
std::int64_t read_some(void* context, unsigned char* into, std::size_t count) {
    // The context is the caller's own view of what is still unread. Cutting the taken bytes off
    // its front is the whole memory between calls, so each call goes on where the last one
    // stopped.
    auto& rest = *static_cast<std::string_view*>(context);
    // The smallest of three limits wins. With 7000 bytes left and room for 65536, the calls give
    // 3000, 3000, 1000 and then 0, so a reader that took one short piece for the end would lose
    // data.
    const std::size_t taken = std::min({count, rest.size(), std::size_t{3000}});
    std::copy_n(rest.data(), taken, into);
    rest.remove_prefix(taken);
    return static_cast<std::int64_t>(taken);
}

// Only ever appends and returns 0, so the string must be emptied by whoever reuses it for a second
// file.
int append_all(void* context, const unsigned char* bytes, std::size_t count) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), count);
    return 0;
}

// Holds what a file under test reads from or writes to, so these members must outlive the reader
// or writer that a test opens on them.
class FileTest : public ::testing::TestWithParam<Source> {
protected:
    // Opens `bytes` for reading the way the parameter says.
    void open_input(DocumentReader& file, const std::string& bytes) {
        // The bytes are copied into the fixture because the views in rests_ point into input_, and
        // a test may pass a temporary. When a second file is opened while the first is still being
        // read, it must be given the same bytes.
        input_ = bytes;
        if (GetParam() == Source::memory) {
            open_memory_for_reading(file, input_);
        } else if (GetParam() == Source::functions) {
            // Each file opened reads its own way through the bytes.
            rests_.push_back(input_);
            // The source keeps a pointer to this one view and moves it on as it reads, so two
            // files open at once do not take bytes from each other.
            open_source_for_reading(file, ByteSource{read_some, &rests_.back()},
                                    static_cast<std::int64_t>(input_.size()), "INPUT");
        } else {
            // Written afresh at each opening, so the disk run reads the same bytes as the other
            // two.
            test::write_file("INPUT.DOC", input_);
            open_for_reading(file, "INPUT.DOC");
        }
    }

    // Opens a writer the way the parameter says; written_bytes() gives what arrived.
    void open_output(OutputFile& file) {
        if (GetParam() == Source::memory) {
            open_memory_for_writing(file, sink_);
        } else if (GetParam() == Source::functions) {
            // Memory and functions both end up in sink_, so written_bytes needs to tell just the
            // disk apart.
            open_sink_for_writing(file, ByteSink{append_all, &sink_}, "OUTPUT");
        } else {
            open_for_writing(file, "OUTPUT.RTF");
            // As the conversion has a large RTF file written on a machine of
            // three processors or more, whatever this one has.
            hand_full_chunks_to(file, make_threaded_chunk_writer);
        }
    }

    // Gives only what has left the file's own buffer. A test closes the file first, or has the
    // program ended, before it asks.
    std::string written_bytes() const { return GetParam() == Source::disk ? test::read_file("OUTPUT.RTF") : sink_; }

    // Short names such as INPUT.DOC are relative and land in this folder. Being declared first, it
    // is destroyed after the other members.
    test::ScratchDirectory scratch_;
    std::string input_;
    // A deque, since push_back on it leaves references to earlier elements valid. The sources
    // opened before still hold pointers to their views, which a growing vector would move.
    std::deque<std::string_view> rests_;
    std::string sink_;
};

// Each TEST_P below runs three times, and the function gives each run a readable ending, as in
// EachSource/FileTest.ReadItemTakesQuotedAndPlainItems/Disk. The endings have to differ from one
// another, or GoogleTest refuses the suite.
INSTANTIATE_TEST_SUITE_P(EachSource, FileTest, ::testing::Values(Source::disk, Source::memory, Source::functions),
                         [](const auto& info) {
                             return info.param == Source::disk     ? "Disk"
                                    : info.param == Source::memory ? "Memory"
                                                                   : "Functions";
                         });

// The lines of each case, as read_line, the in-place reader and the rule
// run byte by byte (frame/line_ends) give them.
TEST_P(FileTest, ReadLineSplitsBytesIntoLines) {
    struct Case {
        const char* bytes;
        std::vector<const char*> lines;
        // A case that names no rule gets this one, where a CR ends a line and takes a directly
        // following LF with it.
        LineEnds ends = first_word_line_ends;
    };
    // An LF on its own is text, and so is the CR right after it: A<0A><0D>B stays one line. In
    // <0D><0D><0A>X the first CR ends an empty line, the CR LF ends a second one, and X is the
    // third. Zero bytes vanish, even between a 0x0B and its count, and a 0x1A ends the data with
    // or without a line end before it.
    const std::vector<Case> cases = {
        {"AB<0D><0A>CD", {"AB", "CD"}},
        {"AB<0D>CD", {"AB", "CD"}},
        {"A<0A>B<0D><0A>", {"A<0A>B"}},
        {"A<0A><0D>B<0D><0A>", {"A<0A><0D>B"}},
        {"A<0A><0A><0D>B<0D><0D><0A>", {"A<0A><0A><0D>B", ""}},
        {"<0D><0D><0A>X", {"", "", "X"}},
        {"AB", {"AB"}},
        {"AB<0D><0A><1A>CD<0D><0A>", {"AB"}},
        {"A<0D><1A><0A>B", {"A"}},
        {"A<00>B<0D><0A>", {"AB"}},
        {"<00><0D><0A>", {""}},
        {"", {}},
        {"<1A>AB", {}},
        // Behind a line's opening 0x0B the 0x1A is a count, and no end.
        {"<0B><1A>AB<0D><0A>CD<1A>EF", {"<0B><1A>AB", "CD"}},
        {"X<0D><0A><0B><00><1A><0D><0A>Y", {"X", "<0B><1A>", "Y"}},
        {"<0B><1A>", {"<0B><1A>"}},
        {"<0B><1A><1A>A", {"<0B><1A>"}},
        {"A<0B><1A>B", {"A<0B>"}},
        {"<0B><0B><1A>B", {"<0B><0B>"}},
        {"<0A><0B><1A>B", {"<0A><0B>"}},
        // And a CR there is a count, and no line end.
        {"<0B><0D>AB<0D><0A>CD", {"<0B><0D>AB", "CD"}},
        {"X<0D><0A><0B><00><0D>Y<0D><0A>Z", {"X", "<0B><0D>Y", "Z"}},
        {"A<0B><0D>B", {"A<0B>", "B"}},
        {"<0B><0B><0D>B", {"<0B><0B>", "B"}},
        // A document whose lines end in LF alone: nothing follows the LF, and
        // the rest of the rule is the same.
        {"AB<0A>CD", {"AB", "CD"}, line_feed_line_ends},
        {"AB<0A><0A>CD<0A>", {"AB", "", "CD"}, line_feed_line_ends},
        {"A<0D>B<0A>", {"A<0D>B"}, line_feed_line_ends},
        {"A<00>B<0A><00><0A>", {"AB", ""}, line_feed_line_ends},
        {"<0B><0A>AB<0A>CD", {"<0B><0A>AB", "CD"}, line_feed_line_ends},
        {"X<0A><0B><00><1A>Y<0A>Z<1A>W", {"X", "<0B><1A>Y", "Z"}, line_feed_line_ends},
        {"<1A>AB<0A>", {}, line_feed_line_ends},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string bytes = unescape(c.bytes);
        std::vector<std::string> reference;
        // The bytewise rule is held against the hand-written table before the readers are. A wrong
        // table entry then shows up here as well, and not just as a fault of the readers.
        split_lines_bytewise(bytes, c.ends,
                             [&](const SplitLine& line) { reference.push_back(test::escape(line.text)); });
        EXPECT_EQ(reference, std::vector<std::string>(c.lines.begin(), c.lines.end()));
        DocumentReader file;
        DocumentReader in_place;
        open_input(file, bytes);
        open_input(in_place, bytes);
        // The rule is set before the first look at the data. Left at the usual rule, AB<0A>CD
        // would come out as one line holding the LF.
        read_lines_ending_in(file, c.ends);
        read_lines_ending_in(in_place, c.ends);
        std::string line_copy;
        for (const char* expected : c.lines) {
            ASSERT_FALSE(at_end(file));
            EXPECT_EQ(test::escape(read_line(file)), expected);
            // The text is escaped at once, before the next read can touch line_copy or the
            // reader's buffer that it may lie in.
            EXPECT_EQ(test::escape(read_line_in_place(in_place, line_copy).text()), expected);
        }
        // Together with the check before each line, this pins the end exactly: not reached while a
        // line is still due, and reached as soon as the last one is read, without a further empty
        // line.
        EXPECT_TRUE(at_end(file));
        EXPECT_EQ(expect_program_exit([&] { read_line(file); }).message, "Input past end of file");
    }
}

TEST_P(FileTest, LineEndsAndTheEndMarkWorkAcrossBufferRefills) {
    // Lines sized so that a CR LF pair, and later an LF CR pair, straddle the
    // 64 KiB steps of the read-ahead, with the 0x1A far behind them.
    std::string bytes;
    std::vector<std::string> expected;
    // Adds a line to the input and to the expected result together, so the two cannot drift apart.
    auto add = [&](const std::string& line) {
        bytes += line + "\r\n";
        expected.push_back(line);
    };
    add(std::string(20000, 'a'));
    add(std::string(20000, 'b'));
    add(std::string(25531, 'c'));
    // The three lines take 20002, 20002 and 25531 bytes, together 65535. The CR is therefore the
    // last byte of the first 65536 and its LF the first byte of the next step. Any change to the
    // lengths above must keep this sum.
    ASSERT_EQ(bytes.substr(65535, 2), "\r\n");
    add(std::string(32000, 'd'));
    add(std::string(20000, 'e'));
    add(std::string(13530, 'f') + "\n\rtail");
    // Two bytes of line end and three more lines bring the count from 65535 to 131071, so the LF
    // closes the second step and the CR opens the third. The pair is text here: a reader that
    // forgot the LF over the refill would end the line at the CR.
    ASSERT_EQ(bytes.substr(131071, 2), "\n\r");
    while (bytes.size() < 200000) add(std::string(1000, 'g'));
    bytes +=
        "LAST\x1A"
        "NEVER\r\n";
    // The word behind the 0x1A is not expected, though it has a proper line end of its own.
    expected.push_back("LAST");

    DocumentReader file;
    open_input(file, bytes);
    std::string line;
    std::size_t count = 0;
    while (!at_end(file)) {
        read_line(file, line);
        // Stops the test when the reader gives too many lines, before the next check would index
        // past the end of the list.
        ASSERT_LT(count, expected.size());
        ASSERT_EQ(line, expected[count]) << "line " << count;
        ++count;
    }
    EXPECT_EQ(count, expected.size());
    // The length is that of the whole input, with the bytes behind the 0x1A counted too.
    EXPECT_EQ(file_length(file), static_cast<std::int32_t>(bytes.size()));
}

// A keep pair's 0x0B the last byte one read brings, its count 0x1A the first
// of the next: the data goes on after it all the same.
TEST_P(FileTest, KeepCountMarkAcrossARefillEndsNoData) {
    // 65 lines of 1000 bytes and one of 535, line ends included, make 65535 bytes. That puts the
    // 0x0B at the last place of the first 65536 bytes and the 0x1A at the first place after it.
    std::string bytes;
    std::vector<std::string> expected;
    for (int i = 0; i < 65; ++i) expected.push_back(std::string(998, 'a'));
    expected.push_back(std::string(533, 'b'));
    for (const std::string& line : expected) bytes += line + "\r\n";
    ASSERT_EQ(bytes.size(), 65535u);
    // 64 bytes behind the 0x0B: a memory file keeps as many back from its first read.
    expected.push_back("\x0B\x1A" + std::string(58, 'k'));
    expected.push_back("Z");
    // Takes the keep line, which is last but one in the list now that Z is behind it. With its
    // line end it is 62 bytes long and Z adds 3, hence the 65 checked below.
    bytes += expected[expected.size() - 2] + "\r\nZ\r\n";
    ASSERT_EQ(bytes.size(), 65535u + 65u);

    DocumentReader file;
    open_input(file, bytes);
    std::vector<std::string> lines;
    while (!at_end(file)) lines.push_back(read_line(file));
    EXPECT_EQ(lines, expected);
}

// 32766 bytes is the longest line that still passes. The second line has 32767 and ends the
// program, and the first being read without trouble shows that it is the length of a single line
// that counts, not the sum.
TEST_P(FileTest, LongestLineIsReadAndOneByteMoreStops) {
    const std::string longest(32766, 'a');
    DocumentReader file;
    open_input(file, longest + "\r\n" + longest + "b\r\n");
    EXPECT_EQ(read_line(file), longest);
    EXPECT_EQ(expect_program_exit([&] { read_line(file); }).message, "Illegal function call");
}

// The position is the number of 128-byte blocks begun, and 1 when nothing has been read. So 0 and
// 128 bytes consumed both give 1, 129 give 2, and the three lines of 100 bytes each, 300 in all,
// give 3.
TEST_P(FileTest, ReadPositionCountsConsumedBytesInBlocksOf128) {
    struct Case {
        std::string bytes;
        int lines_read;
        std::int32_t position;
    };
    const std::vector<Case> cases = {
        {"AB\r\n", 0, 1},
        {std::string(126, 'a') + "\r\n", 1, 1},
        {std::string(127, 'a') + "\r\n", 1, 2},
        // The byte looked at after the CR is not consumed.
        {std::string(127, 'a') + "\rC", 1, 1},
        {std::string(98, 'a') + "\r\n" + std::string(98, 'b') + "\r\n" + std::string(98, 'c') + "\r\n", 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        DocumentReader file;
        open_input(file, c.bytes);
        for (int i = 0; i < c.lines_read; ++i) read_line(file);
        EXPECT_EQ(read_position_at(bytes_consumed(file)), c.position);
    }
}

TEST_P(FileTest, ReadItemTakesQuotedAndPlainItems) {
    struct Case {
        const char* bytes;
        std::vector<const char*> items;
    };
    // Quoted items keep commas, blanks and line ends, while plain ones lose LF, LF CR pairs and
    // the blanks around them. In "a"b" the second quote closes the first item, and what follows,
    // b", is read as a plain one with its quote kept. A comma with nothing before it gives an
    // empty item.
    const std::vector<Case> cases = {
        {"\"a b\",\"\"<0D><0A>", {"a b", ""}},
        {"  \"x y\" ,z<0D><0A>", {"x y", "z"}},
        {"\"a\"   <0D><0A>\"b\"<0D><0A>", {"a", "b"}},
        // A quote inside an item cuts it; the rest is a plain item.
        {"\"a\"b\"<0D><0A>", {"a", "b\""}},
        {"\"a<0D><0A>b<00>c\"", {"a<0D><0A>bc"}},
        {"\"open", {"open"}},
        {" <09>12 ,34<0D><0A>5", {"12", "34", "5"}},
        {"a<0A>b<0A><0D>c<00>d<0D><0A>e", {"abcd", "e"}},
        {",x", {"", "x"}},
        {"\"a\"<1A>\"b\"", {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        DocumentReader file;
        open_input(file, unescape(c.bytes));
        SettingsItemReader items(file);
        for (const char* expected : c.items) EXPECT_EQ(test::escape(read_item(items)), expected);
        // The line end behind the last item has to be consumed along with that item. Otherwise a
        // loop that runs until at_end would ask for one item too many and end the program.
        EXPECT_TRUE(at_end(file));
        EXPECT_EQ(expect_program_exit([&] { read_item(items); }).message, "Input past end of file");
    }
}

// The end of the data and the end of the items differ: three bytes are left, so at_end says no,
// yet skipping the blanks leaves nothing to build an item from.
TEST_P(FileTest, OnlySpacesLeftIsPastTheEnd) {
    DocumentReader file;
    open_input(file, "   ");
    EXPECT_FALSE(at_end(file));
    SettingsItemReader items(file);
    EXPECT_EQ(expect_program_exit([&] { read_item(items); }).message, "Input past end of file");
}

TEST_P(FileTest, WritingGivesExactBytes) {
    struct Case {
        const char* name;
        std::function<void(OutputFile&)> write;
        std::string bytes;
    };
    const std::string long_text(70000, 'w');
    // Quotes inside a record item are written as they are, neither doubled nor marked. Such an
    // item does not read back as one, as the case "a"b" of the reading test shows. The 70000 bytes
    // without a break show that no line is folded, however long.
    const std::vector<Case> cases = {
        {"empty line", [](OutputFile& f) { write_line(f, ""); }, "\r\n"},
        {"empty text", [](OutputFile& f) { write_text(f, ""); }, ""},
        {"text then line",
         [](OutputFile& f) {
             write_text(f, "a");
             write_line(f, "b");
         },
         "ab\r\n"},
        {"record",
         [](OutputFile& f) {
             write_record(f, {"a b", ""});
         },
         "\"a b\",\"\"\r\n"},
        {"record unescaped",
         [](OutputFile& f) {
             write_record(f, {"q\"u,o", " t "});
         },
         "\"q\"u,o\",\" t \"\r\n"},
        {"no line width",
         [&](OutputFile& f) {
             write_line(f, long_text);
             write_text(f, long_text);
         },
         long_text + "\r\n" + long_text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The functions' sink only appends, so without this each case would also hold the bytes of
        // the cases before it.
        sink_.clear();
        OutputFile file;
        open_output(file);
        c.write(file);
        // Written bytes may wait in the file's buffer, so the comparison has to come after the
        // close.
        close_file(file);
        EXPECT_EQ(written_bytes(), c.bytes);
    }
}

// Bytes the file borrows arrive as if they were copied, whatever pieces
// they come in among the file's own bytes: joined, across chunks, too many
// for one chunk, longer than a chunk. Once released (or the lending
// stopped) they may change without changing the file.
TEST_P(FileTest, LentBytesArriveAsIfCopied) {
    OutputFile file;
    open_output(file);
    std::string expected;
    const auto own = [&](const std::string& text) {
        write_text(file, text);
        expected += text;
    };
    // What goes to the file is a view into the caller's string, so lend takes named strings that
    // stay alive and unchanged, never temporaries. The expected text takes a real copy. Both
    // substr calls cut a count that runs past the end in the same way.
    const auto lend = [&](const std::string& text, std::size_t from, std::size_t count) {
        write_borrowed(file, std::string_view(text).substr(from, count));
        expected += text.substr(from, count);
    };
    std::string long_text(300000, ' ');
    // The letters repeat only every 26 bytes, so a piece that is dropped, doubled or a few bytes
    // out of place changes the result.
    for (std::size_t i = 0; i < long_text.size(); ++i) long_text[i] = static_cast<char>('a' + i * 7 % 26);
    own("head");
    // The steps run 1, 4, 13, 40, 121 and so on, and never exceed 9973. The first three pieces
    // follow each other directly in memory and may be joined. After 40, which divides by 5, an own
    // byte comes between and breaks the run.
    for (std::size_t at = 0, step = 1; at < long_text.size(); at += step, step = step * 3 % 9973 + 1) {
        lend(long_text, at, step);
        if (step % 5 == 0) own("|");
    }
    // Forty strings with storage of their own, so these pieces are not neighbours in memory as
    // those cut from long_text are.
    const std::vector<std::string> small(40, std::string(100, 's'));
    for (const std::string& text : small) lend(text, 0, text.size());
    // Bytes can also be put straight into the file's buffer. They have to take their place between
    // the lent pieces before and after them, and commit_reserved tells how many of the reserved
    // bytes count.
    unsigned char* room = reserve_for_writing(file, 3);
    room[0] = 'r', room[1] = 'e', room[2] = 's';
    commit_reserved(file, 3);
    expected += "res";
    lend(long_text, 0, long_text.size());
    // Taken after the last loan and before the file's own bytes, so that it stands for everything
    // lent so far and for nothing later.
    const std::size_t mark = borrowing_mark(file);
    own(std::string(300000, 'o'));
    EXPECT_TRUE(wait_until_released(file, mark));
    EXPECT_TRUE(borrowed_bytes_released(file, mark));
    // If any lent piece were still unwritten, its letters would turn into X in the output. This
    // must stay behind the wait above.
    long_text.assign(long_text.size(), 'X');
    std::string last(1000, 'l');
    lend(last, 0, last.size());
    // The other way to get lent bytes back, without a mark: once the lending has stopped, the
    // string may be changed on the very next line.
    stop_borrowing(file);
    last.assign(last.size(), 'X');
    own("tail");
    close_file(file);
    // Compared inside EXPECT_TRUE so that a failure prints two sizes and not several hundred
    // thousand letters.
    EXPECT_TRUE(written_bytes() == expected) << written_bytes().size() << " bytes, not " << expected.size();
}

// The way out and the way back have to agree: the quotes that write_record puts around each item
// keep the empty item, the comma and the outer blanks through the reading.
TEST_P(FileTest, RecordReadsBackItemByItem) {
    OutputFile out;
    open_output(out);
    write_record(out, {"a b", "", " c,d "});
    close_file(out);
    const std::string bytes = written_bytes();
    DocumentReader in;
    open_input(in, bytes);
    SettingsItemReader items(in);
    EXPECT_EQ(read_item(items), "a b");
    EXPECT_EQ(read_item(items), "");
    EXPECT_EQ(read_item(items), " c,d ");
    EXPECT_TRUE(at_end(in));
}

TEST_P(FileTest, FileLengthCountsEverythingAndWaitingBytes) {
    DocumentReader in;
    open_input(in, unescape("AB<0D><0A><1A>CD"));
    EXPECT_EQ(file_length(in), 7);
    OutputFile out;
    open_output(out);
    write_text(out, "abc");
    // Nothing has been closed yet, so these three bytes are counted while they may still be
    // waiting in the buffer.
    EXPECT_EQ(file_length(out), 3);
    // A signal ends the program with the waiting bytes written out.
    write_text(out, "def");
    note_signal(15);
    // The signal is only noted at first, and it is the next read that acts on it, giving status
    // 143. The read is on the input file, yet the output file must be written out too, although
    // nobody closes it here.
    EXPECT_EQ(expect_program_exit([&] { read_line(in); }).status, 128 + 15);
    EXPECT_EQ(written_bytes(), "abcdef");
}

class FileOnDisk : public ::testing::Test {
protected:
    test::ScratchDirectory scratch_;
};

TEST_F(FileOnDisk, OpenForWritingEmptiesEvenWhenNothingIsWritten) {
    test::write_file("OLD.RTF", "old contents");
    OutputFile file;
    open_for_writing(file, "OLD.RTF");
    close_file(file);
    EXPECT_EQ(test::read_file("OLD.RTF"), "");
}

TEST_F(FileOnDisk, FileExistsOpensNothingAndSaysNoQuietly) {
    test::write_file("HERE.DOC", "kept");
    fs::create_directory("FOLDER.DOC");
    struct Case {
        const char* name;
        bool exists;
    };
    // A folder, an empty name, a wildcard and a missing folder all get a plain no, where opening
    // such names would end the program with a message.
    const std::vector<Case> cases = {
        {"HERE.DOC", true},    {"here.doc", true}, {"C:HERE.DOC", true}, {"MISSING.DOC", false},
        {"FOLDER.DOC", false}, {"", false},        {"HE*.DOC", false},   {"NOWHERE\\HERE.DOC", false},
    };
    test::TestScreen screen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(file_exists(c.name), c.exists);
    }
    EXPECT_EQ(screen.row(1), "");
    EXPECT_EQ(test::read_file("HERE.DOC"), "kept");
    // Not left open: writing it is not refused as "File already open".
    OutputFile file;
    open_for_writing(file, "HERE.DOC");
    close_file(file);
}

// A name file_exists accepts is opened for reading, in the same one look;
// any other opens nothing and tells nothing (a FIFO is not waited for).
TEST_F(FileOnDisk, OpenIfReadableOpensWhatFileExistsAccepts) {
    // The file ends in a lone CR. The reader looks for an LF behind it, finds the end of the file,
    // and must still give the line.
    test::write_file("HERE.DOC", "kept\r");
    fs::create_directory("FOLDER.DOC");
    ASSERT_EQ(mkfifo("PIPE.DOC", 0600), 0);
    const std::vector<const char*> names = {"HERE.DOC", "here.doc", "C:HERE.DOC", "MISSING.DOC",      "FOLDER.DOC",
                                            "PIPE.DOC", "",         "HE*.DOC",    "NOWHERE\\HERE.DOC"};
    test::TestScreen screen;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const bool exists = file_exists(name);
        DocumentReader file;
        EXPECT_EQ(open_if_readable(file, name), exists);
        EXPECT_EQ(is_open(file), exists);
        if (exists) {
            EXPECT_EQ(read_line(file), "kept");
            close_file(file);
        }
    }
    // The loop only shows that the two functions agree. These two lines fix what the answers are,
    // so that both being wrong in the same way would not pass.
    EXPECT_TRUE(file_exists("HERE.DOC"));
    EXPECT_FALSE(file_exists("MISSING.DOC"));
    EXPECT_EQ(screen.row(1), "");
}

TEST_F(FileOnDisk, FailuresOfOpeningAreNamedByTheTable) {
    test::write_file("PLAIN.DOC", "x");
    fs::create_directory("FOLDER");
    fs::create_symlink("LOOP.RTF", "LOOP.RTF");
    // With its ending the name has 260 bytes, more than the 255 that common Linux file systems
    // take. The string is a variable of its own because the table keeps just a pointer to its
    // characters.
    const std::string too_long = std::string(256, 'C') + ".RTF";
    struct Case {
        const char* what;
        bool writing;
        const char* name;
        const char* message;
    };
    // The same cause can carry two messages: a folder given as the name is "File not found" for
    // reading and "Path/File access error" for writing.
    const std::vector<Case> cases = {
        {"missing file", false, "MISSING.DOC", "File not found"},
        {"missing directory", false, "NODIR\\X.DOC", "Path not found"},
        {"missing directory, writing", true, "NODIR\\X.RTF", "Path not found"},
        {"a file used as a directory", false, "PLAIN.DOC\\X.DOC", "Path not found"},
        {"a directory as the name", false, "FOLDER", "File not found"},
        {"a directory as the name, writing", true, "FOLDER", "Path/File access error"},
        {"wildcard", false, "*.DOC", "Bad file name"},
        {"forbidden byte, writing", true, "A|B.RTF", "Bad file name"},
        {"colon not after a drive letter", true, "AB:C.RTF", "Bad file name"},
        {"a name longer than the system takes, writing", true, too_long.c_str(), "Path/File access error"},
        {"a link to itself, writing", true, "LOOP.RTF", "Path/File access error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocumentReader file;
        OutputFile output;
        const ProgramExit exit = expect_program_exit([&] {
            if (c.writing) {
                open_for_writing(output, c.name);
            } else {
                open_for_reading(file, c.name);
            }
        });
        EXPECT_EQ(exit.message, c.message);
        EXPECT_EQ(exit.status, exit_error);
    }
    // A refused writing must leave nothing behind, not even the folder that its name asked for.
    EXPECT_FALSE(fs::exists("NODIR"));
}

TEST_F(FileOnDisk, ReadOnlyFilesRefuseAnUnprivilegedUser) {
    // Others may list and enter the folder but not create anything in it. The child can thus reach
    // the two files by name, and the refusals come from the files' own rights and from the
    // folder's missing write right.
    fs::permissions(scratch_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    test::write_file("READONLY.RTF", "kept");
    fs::permissions("READONLY.RTF", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    test::write_file("SECRET.DOC", "hidden");
    fs::permissions("SECRET.DOC", fs::perms::none);
    // The child cannot add to this process's test results, so each outcome is turned into text and
    // the three are joined with bars for one comparison here.
    const auto report = test::run_in_child(test::drop_privileges, [] {
        DocumentReader file;
        OutputFile output;
        const std::string writing = test::exit_message([&] { open_for_writing(output, "READONLY.RTF"); });
        const std::string creating = test::exit_message([&] { open_for_writing(output, "NEW.RTF"); });
        const std::string reading = test::exit_message([&] { open_for_reading(file, "SECRET.DOC"); });
        return writing + "|" + creating + "|" + reading;
    });
    if (!report) GTEST_SKIP() << "cannot become an unprivileged user here";
    EXPECT_EQ(*report, "Path/File access error|Path/File access error|File not found");
    EXPECT_EQ(test::read_file("READONLY.RTF"), "kept");
}

// The mount is made in the child after the fork, so this process goes on seeing LOCKED as a plain
// empty folder. The message differs from the one for missing file rights, which is "Path/File
// access error".
TEST_F(FileOnDisk, WriteProtectedDiskIsPermissionDenied) {
    fs::create_directory("LOCKED");
    const auto report =
        test::run_in_child([] { return test::mount_write_protected_disk("LOCKED"); },
                           [] {
                               OutputFile file;
                               return test::exit_message([&] { open_for_writing(file, "LOCKED\\NEW.RTF"); });
                           });
    if (!report) GTEST_SKIP() << "cannot mount a disk here";
    EXPECT_EQ(*report, "Permission denied");
}

TEST_F(FileOnDisk, NoMoreHandlesIsTooManyFiles) {
    test::write_file("A.DOC", "x");
    const auto report = test::run_in_child([] { return true; },
                                           [] {
                                               // The sanitizers' checks need descriptors of their own: let them see
                                               // the console once while descriptors are still to be had.
                                               console().new_line();
                                               // Forbids new descriptors, while those already open,
                                               // such as the pipe for the report, go on working. It
                                               // is done in a child because the lowered upper limit
                                               // cannot be raised again without privileges.
                                               const rlimit none{0, 0};
                                               if (setrlimit(RLIMIT_NOFILE, &none) != 0)
                                                   return std::string("(no limit)");
                                               DocumentReader file;
                                               return test::exit_message([&] { open_for_reading(file, "A.DOC"); });
                                           });
    // An assertion and not a skip: this situation needs no special rights, so a missing report is
    // a failure.
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, "Too many files");
}

// Fills a small disk to its last byte.
bool fill_up(const std::string& directory) {
    const int handle = ::open((directory + "/FILLER").c_str(), O_WRONLY | O_CREAT, 0644);
    if (handle < 0) return false;
    const std::string block(4096, 'f');
    // Whole blocks go first for speed, until a write fails. Single bytes then take up whatever
    // room was too small for a block. A short write counts as progress and the loop goes on.
    while (::write(handle, block.data(), block.size()) > 0) {}
    while (::write(handle, block.data(), 1) > 0) {}
    ::close(handle);
    return true;
}

TEST_F(FileOnDisk, DiskFullClosesTheFileAtOnce) {
    fs::create_directory("FULL");
    const auto report = test::run_in_child(
        [] { return test::mount_small_disk("FULL", "16k") && fill_up("FULL"); },
        [] {
            OutputFile file;
            open_for_writing(file, "FULL\\SMALL.RTF");
            write_text(file, "abc");
            // The three bytes fit into the buffer, so write_text succeeds and the full disk is met
            // only when the close writes them out.
            std::string report = test::exit_message([&] { close_file(file); });
            // Given up, not still open: the name may be opened again.
            report += is_open(file) ? "|open" : "|closed";
            // A large file, written by the background writer: its failure is
            // reported at a later hand-over or at the close, never lost.
            // With a thread of its own or written at once.
            for (const ChunkWriterMaker make : {make_threaded_chunk_writer, make_background_chunk_writer}) {
                OutputFile again;
                open_for_writing(again, "FULL\\LARGE.RTF");
                hand_full_chunks_to(again, make);
                // Both calls stand in one body because either may be the one that reports,
                // depending on when the writer gets to the chunk. A megabyte is far more than the
                // disk of 16 KiB could hold.
                report += "|" + test::exit_message([&] {
                              write_text(again, std::string(1 << 20, 'x'));
                              close_file(again);
                          });
                report += is_open(again) ? "|open" : "|closed";
            }
            return report;
        });
    if (!report) GTEST_SKIP() << "cannot mount a small disk here";
    EXPECT_EQ(*report, "Disk full|closed|Disk full|closed|Disk full|closed");
}

// A disk filling up is met at the same write, with the same bytes kept,
// whether the bytes were copied into the file's buffer or borrowed by it.
TEST_F(FileOnDisk, DiskFullComesAtTheSameByteWhenBytesAreLent) {
    fs::create_directory("FULL");
    const auto report = test::run_in_child(
        [] { return test::mount_small_disk("FULL", "1m"); },
        [] {
            const std::string text(50000, 't');
            auto fill = [&](bool borrowed, ChunkWriterMaker make) {
                OutputFile file;
                open_for_writing(file, "FULL\\FILLED.RTF");
                hand_full_chunks_to(file, make);
                std::int64_t written = 0;
                const std::string message = test::exit_message([&] {
                    for (;;) {
                        // Noted before each round of 17 and 50000 bytes, so after the failure it
                        // tells where the last round began. The loop has no other end than the
                        // exit the full disk brings.
                        written = bytes_written(file);
                        write_text(file, "own bytes between");
                        if (borrowed) {
                            write_borrowed(file, text);
                        } else {
                            write_text(file, text);
                        }
                    }
                });
                const std::string result = message + " after " + std::to_string(written) + ", kept " +
                                           std::to_string(test::read_file("FULL/FILLED.RTF").size());
                // Frees the disk, so that each run starts with the same room and the byte counts
                // can be compared.
                fs::remove("FULL/FILLED.RTF");
                return result;
            };
            // Copied, then lent to a writer with a thread and to one without.
            return fill(false, make_threaded_chunk_writer) + "|" + fill(true, make_threaded_chunk_writer) + "|" +
                   fill(true, make_background_chunk_writer);
        });
    if (!report) GTEST_SKIP() << "cannot mount a small disk here";
    const std::string copied = report->substr(0, report->find('|'));
    // Three runs that failed alike for some other reason would also be equal, so the first is
    // checked to be a full disk.
    EXPECT_EQ(copied.rfind("Disk full after ", 0), 0u) << *report;
    EXPECT_EQ(*report, copied + "|" + copied + "|" + copied);
}

TEST_F(FileOnDisk, DiskFullKeepsTheBytesThatFitted) {
    fs::create_directory("SMALL");
    const std::string text(100000, 'z');
    const auto report = test::run_in_child([] { return test::mount_small_disk("SMALL", "16k"); },
                                           [&] {
                                               OutputFile file;
                                               open_for_writing(file, "SMALL\\FULL.RTF");
                                               const std::string message = test::exit_message([&] {
                                                   write_text(file, text);
                                                   close_file(file);
                                               });
                                               // Read back inside the child, the only process that
                                               // sees the small disk. What is there must be a
                                               // beginning of the text and not empty, while its
                                               // exact length is left open.
                                               const std::string kept = test::read_file("SMALL/FULL.RTF");
                                               const bool prefix =
                                                   !kept.empty() && text.compare(0, kept.size(), kept) == 0;
                                               return message + (prefix ? "|kept" : "|lost");
                                           });
    if (!report) GTEST_SKIP() << "cannot mount a small disk here";
    EXPECT_EQ(*report, "Disk full|kept");
}

TEST_F(FileOnDisk, WritingAnOpenFileIsRefusedWhateverTheName) {
    fs::create_directory("sub");
    test::write_file("sub/doc.doc", "the document");
    fs::create_symlink("doc.doc", "sub/link.doc");
    fs::create_hard_link("sub/doc.doc", "sub/hard.doc");
    DocumentReader document;
    open_for_reading(document, "SUB\\DOC.DOC");
    // The first five names differ in case, in separators or in the way to the file. The link and
    // the hard link have names of their own, so comparing names, however well tidied, could not
    // find them: it is the file itself that has to be recognised.
    const std::vector<std::string> names = {
        "SUB\\DOC.DOC",
        "sub/doc.doc",
        "Sub/Doc.Doc",
        "SUB\\..\\SUB\\.\\DOC.DOC",
        (scratch_.path() / "sub" / "doc.doc").string(),
        "SUB\\LINK.DOC",
        "SUB\\HARD.DOC",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        OutputFile output;
        EXPECT_EQ(expect_program_exit([&] { open_for_writing(output, name); }).message, "File already open");
        open_for_reading(document, "SUB\\DOC.DOC");  // the report closed every file
    }
    EXPECT_EQ(test::read_file("sub/doc.doc"), "the document");
    // Reading twice is allowed, and another file may be written.
    DocumentReader second_reader;
    OutputFile other;
    open_for_reading(second_reader, "SUB\\DOC.DOC");
    open_for_writing(other, "SUB\\DOC.RTF");
    close_file(other);
    // The reader opened in the last round of the loop still gives its line, untouched by the
    // second reader and by the writing beside it.
    EXPECT_EQ(read_line(document), "the document");
}

}  // namespace
}  // namespace brasko
