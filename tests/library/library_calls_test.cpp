// libbrasko's functions beyond the write function: the warnings, the may_stop
// question at tab fills, the interrupted question at every line, the stream's
// LF line ends, an earlier header's options, and the conversion of a file
// into an RTF file as the program makes it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "brasko/brasko.h"
#include "convert/memory_conversion.h"
#include "support/test_support.h"

namespace brasko {
namespace {

namespace fs = std::filesystem;

// What the functions of one call heard and answered.
struct Heard {
    std::string rtf;
    std::vector<std::string> warnings;
    int asks = 0;               // may_stop
    int answer = BRASKO_GO_ON;  // may_stop's answer, but at ask stop_at
    int stop_at = 0;            // the ask that answers BRASKO_STOP; 0 for none
    int lines_asked = 0;        // interrupted
    int interrupt_at = 0;       // the ask that interrupts; 0 for none
};

int append(void* userdata, const char* bytes, std::size_t size) {
    static_cast<Heard*>(userdata)->rtf.append(bytes, size);
    return 0;
}

void note_warning(void* userdata, const char* message) {
    static_cast<Heard*>(userdata)->warnings.emplace_back(message);
}

int answer_may_stop(void* userdata) {
    auto& heard = *static_cast<Heard*>(userdata);
    ++heard.asks;
    return heard.asks == heard.stop_at ? BRASKO_STOP : heard.answer;
}

int answer_interrupted(void* userdata) {
    auto& heard = *static_cast<Heard*>(userdata);
    ++heard.lines_asked;
    return heard.lines_asked == heard.interrupt_at ? 1 : 0;
}

brasko_options listening_options() {
    brasko_options options;
    brasko_options_init(&options);
    options.warning = note_warning;
    options.may_stop = answer_may_stop;
    options.interrupted = answer_interrupted;
    return options;
}

// The head and `lines` lines of text, each with one tab fill.
std::string tab_fill_document(int lines) {
    std::string document = test::document_head;
    for (int i = 0; i < lines; ++i)
        document +=
            "ab\x1D"
            "cd\r\n";
    return document;
}

// The head and one paragraph of `lines` lines, joined by soft spaces.
std::string paragraph_document(int lines) {
    std::string document = test::document_head;
    for (int i = 1; i < lines; ++i) document += "ab\x1E\r\n";
    return document + "cd\r\n";
}

// The warnings the program's own conversion gives, told to the warning
// function, for documents that give none, one and several.
TEST(LibraryCalls, WarningsAreTheProgramsOwn) {
    std::vector<std::string> documents = {test::document_head + "text\r\n", "text\nmore\n", "no layout line\r\n"};
    for (const fs::path& path : test::example_documents()) documents.push_back(test::read_file(path));
    bool some_warned = false;
    for (const std::string& document : documents) {
        const MemoryConversion expected = convert_in_memory(document, {});
        const brasko_options options = listening_options();
        Heard heard;
        brasko_result result{};
        brasko_convert(document.data(), document.size(), append, &heard, &options, &result);
        EXPECT_EQ(heard.warnings, expected.warnings) << test::escape(document.substr(0, 40));
        EXPECT_EQ(heard.rtf, expected.rtf);
        some_warned = some_warned || !expected.warnings.empty();
    }
    EXPECT_TRUE(some_warned);
}

long long read_all(void* userdata, char* buffer, std::size_t size) {
    auto& rest = *static_cast<std::string_view*>(userdata);
    const std::size_t count = std::min(size, rest.size());
    std::copy_n(rest.data(), count, buffer);
    rest.remove_prefix(count);
    return static_cast<long long>(count);
}

struct StreamCall {
    std::string_view rest;
    Heard heard;
};

long long read_stream(void* userdata, char* buffer, std::size_t size) {
    return read_all(&static_cast<StreamCall*>(userdata)->rest, buffer, size);
}

int append_stream(void* userdata, const char* bytes, std::size_t size) {
    return append(&static_cast<StreamCall*>(userdata)->heard, bytes, size);
}

void note_stream_warning(void* userdata, const char* message) {
    note_warning(&static_cast<StreamCall*>(userdata)->heard, message);
}

// A stream told that its lines end in LF gives the buffer's bytes and warning.
TEST(LibraryCalls, AStreamToldOfLineFeedsIsReadAsTheBufferIs) {
    std::string document = test::document_head + "one line\nand the next\n\n" +
                           "a\x1D"
                           "b\n";
    std::erase(document, '\r');
    const MemoryConversion expected = convert_in_memory(document, {});
    ASSERT_EQ(expected.warnings.size(), 1u);
    brasko_options options;
    brasko_options_init(&options);
    options.warning = note_stream_warning;
    for (const unsigned flags : {0u, BRASKO_LF_LINE_ENDS}) {
        options.flags = flags;
        StreamCall call{document, {}};
        brasko_result result{};
        const int code = brasko_convert_stream(read_stream, -1, append_stream, &call, &options, &result);
        if (flags == 0) {
            // Read with CR line ends, the whole document is one line too long for none.
            EXPECT_NE(call.heard.rtf, expected.rtf);
            EXPECT_TRUE(call.heard.warnings.empty());
            continue;
        }
        EXPECT_EQ(code, BRASKO_OK) << result.message;
        EXPECT_EQ(call.heard.rtf, expected.rtf);
        EXPECT_EQ(call.heard.warnings, expected.warnings);
    }
}

// Asked at tab fills: once a millisecond while it answers go on, at every
// one after another key; a stop ends with "STOP" after the bytes before it.
TEST(LibraryCalls, MayStopIsAskedAtTabFillsAndStops) {
    constexpr int lines = 2000;
    const std::string document = tab_fill_document(lines);
    const MemoryConversion whole = convert_in_memory(document, {});
    const brasko_options options = listening_options();
    struct Row {
        int answer;
        int stop_at;
    };
    for (const Row row : {Row{BRASKO_GO_ON, 0}, Row{BRASKO_ASK_AGAIN, 0}, Row{BRASKO_ASK_AGAIN, 500}}) {
        Heard heard;
        heard.answer = row.answer;
        heard.stop_at = row.stop_at;
        brasko_result result{};
        const int code = brasko_convert(document.data(), document.size(), append, &heard, &options, &result);
        if (row.stop_at == 0) {
            EXPECT_EQ(code, BRASKO_OK);
            EXPECT_EQ(heard.rtf, whole.rtf);
        }
        if (row.answer == BRASKO_GO_ON) {
            // The clock is read once in 4 KB of the document at most.
            EXPECT_GE(heard.asks, 1);
            EXPECT_LE(heard.asks, static_cast<int>(document.size() / 4096) + 1);
        } else if (row.stop_at == 0) {
            EXPECT_EQ(heard.asks, lines);
        } else {
            EXPECT_EQ(code, BRASKO_STOPPED);
            EXPECT_STREQ(result.message, "STOP");
            EXPECT_EQ(std::string(result.address).size(), 9u);
            EXPECT_EQ(heard.asks, row.stop_at);
            // Every byte before the stop was handed on when it was asked.
            EXPECT_TRUE(whole.rtf.starts_with(heard.rtf));
            EXPECT_GT(heard.rtf.size(), document.size() / 8);
            EXPECT_LT(heard.rtf.size(), whole.rtf.size() / 2);
            EXPECT_EQ(result.rtf_bytes, static_cast<long long>(heard.rtf.size()));
        }
    }
}

// Asked after every line; ends the conversion where it says, the bytes
// before it handed on, an old RTF file left as it was.
TEST(LibraryCalls, InterruptedEndsAtOnceAndLeavesAnOldRtf) {
    const test::ScratchDirectory scratch;
    // One-line paragraphs, and the lines of one paragraph, which are taken together.
    for (const std::string& document : {tab_fill_document(300), paragraph_document(300)}) {
        test::write_file("I.DOC", document);
        const MemoryConversion whole = convert_in_memory(document, {});
        brasko_options options = listening_options();
        Heard heard;
        brasko_result result{};
        ASSERT_EQ(brasko_convert(document.data(), document.size(), append, &heard, &options, &result), BRASKO_OK);
        const int lines_asked = heard.lines_asked;
        EXPECT_GE(lines_asked, 300);
        for (const bool to_file : {false, true}) {
            test::write_file("I.RTF", "old");
            Heard interrupted;
            interrupted.interrupt_at = lines_asked / 2;
            const int code =
                to_file ? brasko_convert_file("I.DOC", "I.RTF", nullptr, &interrupted, &options, &result)
                        : brasko_convert(document.data(), document.size(), append, &interrupted, &options, &result);
            EXPECT_EQ(code, BRASKO_INTERRUPTED);
            EXPECT_STREQ(result.message, "");
            EXPECT_EQ(interrupted.lines_asked, lines_asked / 2);
            EXPECT_EQ(test::read_file("I.RTF"), "old");
            if (!to_file) {
                EXPECT_FALSE(interrupted.rtf.empty());
                EXPECT_TRUE(whole.rtf.starts_with(interrupted.rtf));
                EXPECT_LT(interrupted.rtf.size(), whole.rtf.size());
            }
        }
    }
    EXPECT_EQ(fs::directory_iterator(scratch.path())->path().filename(), "I.DOC");
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 2);
}

// Options made by an earlier header end before the later functions: they are
// taken, and what lies beyond their size is never looked at.
TEST(LibraryCalls, AnEarlierHeadersOptionsAreTaken) {
    const std::string document = tab_fill_document(50);
    brasko_options options = listening_options();
    options.struct_size = offsetof(brasko_options, may_stop);
    Heard heard;
    brasko_result result{};
    EXPECT_EQ(brasko_convert(document.data(), document.size(), append, &heard, &options, &result), BRASKO_OK);
    EXPECT_EQ(heard.rtf, convert_in_memory(document, {}).rtf);
    EXPECT_EQ(heard.asks + heard.lines_asked, 0);
}

int refuse_with(void* userdata, const char*, std::size_t) { return *static_cast<int*>(userdata); }

// A write function may name its failure as a disk's would be named.
TEST(LibraryCalls, AWriteFunctionsErrorNumberNamesTheFailure) {
    const std::string document = tab_fill_document(5);
    struct Row {
        int answer;
        const char* message;
        std::string reason;
    };
    const Row rows[] = {{1, "Device I/O error", std::strerror(EIO)},
                        {-ENOSPC, "Disk full", std::strerror(ENOSPC)},
                        {-1, "Device I/O error", std::strerror(EIO)},
                        {-EROFS, "Permission denied", std::strerror(EROFS)}};
    for (const Row& row : rows) {
        int answer = row.answer;
        brasko_result result{};
        EXPECT_EQ(brasko_convert(document.data(), document.size(), refuse_with, &answer, nullptr, &result),
                  BRASKO_ERROR);
        EXPECT_STREQ(result.message, row.message);
        EXPECT_EQ(result.reason, row.reason);
        EXPECT_STREQ(result.file, "DOCUMENT.RTF");
    }
}

// A file converted into a file or the write function gives the buffer's
// bytes; an old RTF file is replaced whole, and nothing is left beside it.
TEST(LibraryCalls, AFileConvertsIntoAFileAsTheBufferDoes) {
    const test::ScratchDirectory scratch;
    for (const fs::path& path : test::example_documents()) {
        const std::string document = test::read_file(path);
        test::write_file("Doc.doc", document);
        const MemoryConversion expected = convert_in_memory(document, {});
        Heard heard;
        brasko_result result{};
        EXPECT_EQ(brasko_convert_file("Doc.doc", nullptr, append, &heard, nullptr, &result), BRASKO_OK);
        EXPECT_EQ(heard.rtf, expected.rtf) << path;
        EXPECT_EQ(result.rtf_bytes, static_cast<long long>(expected.rtf.size()));
        EXPECT_EQ(result.document_bytes, static_cast<long long>(document.size()));
        test::write_file("Doc.rtf", "an old RTF");
        EXPECT_EQ(brasko_convert_file("Doc.doc", "Doc.rtf", nullptr, nullptr, nullptr, &result), BRASKO_OK);
        EXPECT_EQ(test::read_file("Doc.rtf"), expected.rtf) << path;
        EXPECT_EQ(result.rtf_bytes, static_cast<long long>(expected.rtf.size()));
        EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 2);
    }
    // With the program's DOS names, found whatever their case.
    brasko_options options;
    brasko_options_init(&options);
    options.flags = BRASKO_DOS_NAMES | BRASKO_DOS_RTF_NAME;
    brasko_result result{};
    EXPECT_EQ(brasko_convert_file("DOC.DOC", "DOC.RTF", nullptr, nullptr, &options, &result), BRASKO_OK)
        << result.message;
    EXPECT_EQ(test::read_file("Doc.rtf"), convert_in_memory(test::read_file("Doc.doc"), {}).rtf);
}

// What the program refuses, refused with its report's message, the file and
// the system's reason; an old RTF file is left as it was.
TEST(LibraryCalls, AFileConversionIsRefusedAsTheProgramRefuses) {
    const test::ScratchDirectory scratch;
    test::write_file("A.DOC", tab_fill_document(5));
    test::write_file("A.RTF", "old");
    fs::create_directory("FOLDER");
    struct Row {
        const char* document;
        const char* rtf;
        unsigned flags;
        const char* message;
        const char* file;
        std::string reason;
    };
    const Row rows[] = {
        {"MISSING.DOC", "A.RTF", 0, "File not found", "MISSING.DOC", std::strerror(ENOENT)},
        {"a.doc", "A.RTF", 0, "File not found", "a.doc", std::strerror(ENOENT)},
        {"A.DOC", "FOLDER", 0, "Path/File access error", "FOLDER", std::strerror(EISDIR)},
        {"A.DOC", "A.DOC", 0, "File already open", "A.DOC", ""},
        {"A\x01.DOC", "A.RTF", BRASKO_DOS_NAMES, "Bad file name", "A\x01.DOC", ""},
    };
    for (const Row& row : rows) {
        brasko_options options;
        brasko_options_init(&options);
        options.flags = row.flags;
        brasko_result result{};
        EXPECT_EQ(brasko_convert_file(row.document, row.rtf, nullptr, nullptr, &options, &result), BRASKO_ERROR)
            << row.document << " " << row.rtf;
        EXPECT_STREQ(result.message, row.message) << row.document << " " << row.rtf;
        EXPECT_STREQ(result.file, row.file) << row.document << " " << row.rtf;
        EXPECT_EQ(result.reason, row.reason) << row.document << " " << row.rtf;
        EXPECT_EQ(test::read_file("A.RTF"), "old");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 3);
}

// A document the caller opened converts as brasko_convert_file converts it
// by its name, is named by the path given, and its descriptor is closed by
// the call whatever it returns.
TEST(LibraryCalls, AnOpenDescriptorConvertsAsItsFileAndIsClosed) {
    const test::ScratchDirectory scratch;
    const std::string document = test::read_file(test::example_documents().front());
    test::write_file("Doc.doc", document);
    fs::create_directory("FOLDER");
    const std::string expected = convert_in_memory(document, {}).rtf;
    struct Row {
        const char* opened;
        const char* rtf;  // nullptr: the write function
        int charset;
        int code;
        const char* message;
        const char* file;
    };
    const Row rows[] = {
        {"Doc.doc", "Doc.rtf", BRASKO_CHARSET_RAW, BRASKO_OK, "", ""},
        {"Doc.doc", nullptr, BRASKO_CHARSET_RAW, BRASKO_OK, "", ""},
        {"Doc.doc", "Doc.doc", BRASKO_CHARSET_RAW, BRASKO_ERROR, "File already open", "Doc.doc"},
        {"FOLDER", "Doc.rtf", BRASKO_CHARSET_RAW, BRASKO_ERROR, "File not found", "FOLDER"},
        {"Doc.doc", "Doc.rtf", BRASKO_CHARSET_AUTO, BRASKO_INVALID, nullptr, ""},
    };
    for (const Row& row : rows) {
        fs::remove("Doc.rtf");
        brasko_options options;
        brasko_options_init(&options);
        options.charset = row.charset;
        const int handle = ::open(row.opened, O_RDONLY);
        ASSERT_GE(handle, 0) << row.opened;
        Heard heard;
        brasko_result result{};
        EXPECT_EQ(brasko_convert_descriptor(handle, row.opened, row.rtf, append, &heard, &options, &result), row.code)
            << row.opened << " " << result.message;
        EXPECT_EQ(fcntl(handle, F_GETFD), -1) << row.opened << ": the descriptor was left open";
        if (row.message != nullptr) {
            EXPECT_STREQ(result.message, row.message) << row.opened;
        }
        EXPECT_STREQ(result.file, row.file) << row.opened;
        if (row.code != BRASKO_OK) continue;
        EXPECT_EQ(row.rtf != nullptr ? test::read_file(row.rtf) : heard.rtf, expected) << row.opened;
        EXPECT_EQ(result.document_bytes, static_cast<long long>(document.size()));
        EXPECT_EQ(result.rtf_bytes, static_cast<long long>(expected.size()));
    }
    EXPECT_EQ(test::read_file("Doc.doc"), document);
}

// Two file conversions at once on two threads, each several times: a large
// document into an RTF file (its own writer thread, the block path's helpers)
// and a small one, by its DOS name, to the write function. Each gives its own
// exact bytes.
TEST(LibraryCalls, TwoFileConversionsOnTwoThreadsAtOnceGiveEachItsOwnBytes) {
    const test::ScratchDirectory scratch;
    std::string large = test::unescape("<1F>9[..............................]0110<0D><0A>");
    for (int line = 0; large.size() < 3 * 1024 * 1024; ++line) {
        large += "Line " + std::to_string(line) + test::unescape(" with <1B><81>bold<1B><80> a<1D>b<1E><0D><0A>");
        if (line % 50 == 0) large += "\r\n";
    }
    test::write_file("LARGE.DOC", large);
    const std::string small = test::read_file(test::example_documents().front());
    test::write_file("SMALL.DOC", small);
    const std::string large_rtf = convert_in_memory(large, {}).rtf;
    const std::string small_rtf = convert_in_memory(small, {}).rtf;
    brasko_options options;
    brasko_options_init(&options);
    options.flags = BRASKO_DOS_NAMES | BRASKO_DOS_RTF_NAME;
    constexpr int rounds = 3;
    std::vector<std::string> large_rtfs(rounds);
    std::vector<Heard> small_calls(rounds);
    std::vector<int> codes(2 * rounds, -1);
    std::thread first([&] {
        for (int round = 0; round < rounds; ++round) {
            codes[round] = brasko_convert_file("large.doc", "large.rtf", nullptr, nullptr, &options, nullptr);
            large_rtfs[round] = test::read_file("large.rtf");
        }
    });
    std::thread second([&] {
        for (int round = 0; round < rounds; ++round) {
            codes[rounds + round] =
                brasko_convert_file("small.doc", nullptr, append, &small_calls[round], &options, nullptr);
        }
    });
    first.join();
    second.join();
    for (int round = 0; round < rounds; ++round) {
        EXPECT_EQ(codes[round], BRASKO_OK);
        EXPECT_TRUE(large_rtfs[round] == large_rtf) << "round " << round;
        EXPECT_EQ(codes[rounds + round], BRASKO_OK);
        EXPECT_EQ(small_calls[round].rtf, small_rtf) << "round " << round;
    }
}

}  // namespace
}  // namespace brasko
