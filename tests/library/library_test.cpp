// libbrasko's C interface: the conversion's bytes through the write
// function, from a buffer or a read function, the options and settings
// mapped, every ending as a result, nothing shown, and two conversions on
// two threads at once.

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "brasko/brasko.h"
#include "convert/memory_conversion.h"
#include "frame/threads/helper_thread.h"
#include "support/test_support.h"

namespace brasko {
namespace {

namespace fs = std::filesystem;

// Calls the C interface with documents held in memory and compares codes, messages, bytes and
// counts with what convert_in_memory gives for the same input. Buffer conversions mostly go
// through convert_buffer, where append gathers the output in a Call; stream conversions go through
// Pieces, whose read and write functions share one userdata pointer. The other side of the
// comparison is reference, which takes the internal options and settings, so a wrong mapping in
// the interface shows as differing bytes. Several tests prefer the real documents and fall back to
// the examples when there are none. Options and settings are local to a test, so no test relies on
// another having run.
int append(void* userdata, const char* bytes, std::size_t size) {
    static_cast<std::string*>(userdata)->append(bytes, size);
    return 0;
}

// What a call gave: its code, its result and the bytes written.
struct Call {
    int code = -1;
    brasko_result result{};
    std::string rtf;
};

// The size is passed beside the pointer, so a document with NUL bytes is converted to its end. The
// output is gathered in call.rtf while the conversion runs, and the caller gets code, result and
// bytes together, also after a failure.
Call convert_buffer(const std::string& document, const brasko_options* options = nullptr) {
    Call call;
    call.code = brasko_convert(document.data(), document.size(), append, &call.rtf, options, &call.result);
    return call;
}

// The document handed out by a read function in pieces of the sizes given,
// over and over, as a pipe or a socket might.
struct Pieces {
    // What is still unread: read_piece cuts the front off. It is only a view, so the string behind
    // it must live until the conversion is over.
    std::string_view document;
    // Must hold at least one size, since read_piece takes a remainder by their number, and no
    // zero, which would look like the end of the document.
    std::vector<std::size_t> sizes;
    std::size_t next = 0;
    std::string rtf = {};
};

// A piece is cut to the buffer and to what is left. With sizes 3, 1, 7 and a document of 5 bytes,
// the calls give 3, 1 and 1 bytes, and then 0 for the end.
long long read_piece(void* userdata, char* buffer, std::size_t size) {
    auto& pieces = *static_cast<Pieces*>(userdata);
    // The counter goes on rising and the remainder brings it back to the start of the list: with
    // three sizes, the fourth read uses the first size again.
    const std::size_t wanted = pieces.sizes[pieces.next++ % pieces.sizes.size()];
    const std::size_t count = std::min({wanted, size, pieces.document.size()});
    std::copy_n(pieces.document.data(), count, buffer);
    pieces.document.remove_prefix(count);
    return static_cast<long long>(count);
}

int append_to_pieces(void* userdata, const char* bytes, std::size_t size) {
    static_cast<Pieces*>(userdata)->rtf.append(bytes, size);
    return 0;
}

std::vector<fs::path> real_documents() {
    std::vector<fs::path> documents;
    if (test::realdocs_dir().empty()) return documents;
    for (const auto& entry : fs::directory_iterator(test::realdocs_dir())) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".DOC" || extension == ".doc") documents.push_back(entry.path());
    }
    // A directory is listed in no fixed order, and tests pick the first or last document, so
    // sorting keeps their choice the same from run to run.
    std::sort(documents.begin(), documents.end());
    return documents;
}

// The conversion the program's own code makes of the same document.
MemoryConversion reference(const std::string& document, const ConversionOptions& conversion = {},
                           const Settings& settings = {}) {
    MemoryConversionOptions options;
    options.conversion = conversion;
    return convert_in_memory(document, settings, options);
}

TEST(Library, TheExamplesGiveTheirExpectedRtf) {
    const std::vector<fs::path> documents = test::example_documents();
    // Without this, an empty list would pass the test with nothing converted.
    ASSERT_FALSE(documents.empty());
    for (const fs::path& document : documents) {
        const Call call = convert_buffer(test::read_file(document));
        // The change of extension works on the copy that filename() returns: LETTER.DOC is
        // compared with examples/expected/LETTER.RTF, and document keeps its own name.
        const fs::path expected =
            test::source_dir() / "examples" / "expected" / document.filename().replace_extension(".RTF");
        EXPECT_EQ(call.code, BRASKO_OK) << document << ": " << call.result.message;
        EXPECT_EQ(call.rtf, test::read_file(expected)) << document;
        EXPECT_EQ(call.result.rtf_bytes, static_cast<long long>(call.rtf.size())) << document;
        EXPECT_STREQ(call.result.message, "");
    }
}

// Each option of the interface reaches the conversion as the command line's does.
TEST(Library, OptionsGiveTheBytesOfTheProgramsOptions) {
    // One row pairs the flags and character set given to the interface with the internal options
    // that must give the same bytes.
    struct Row {
        unsigned flags;
        int charset;
        ConversionOptions conversion;
    };
    // The pictures of the real documents, or none.
    const std::string folder =
        test::realdocs_dir().empty() ? "/nonexistent/" : (test::realdocs_dir() / "pictures/").string();
    const auto conversion = [&](Charset charset, bool keep_layout, bool pictures, LightText light, bool as_shown) {
        ConversionOptions options;
        options.charset = charset;
        options.keep_layout = keep_layout;
        options.pictures = pictures;
        options.document_folder = pictures ? folder : "";
        options.light = light;
        options.as_shown = as_shown;
        return options;
    };
    // The last two rows pin down what the combined flags imply: BRASKO_AS_SHOWN also keeps the
    // layout, and BRASKO_AS_SHOWN_PAGE adds pictures and grey light text to that.
    const std::vector<Row> rows = {
        {BRASKO_KEEP_LAYOUT, BRASKO_CHARSET_RAW, conversion(Charset::raw, true, false, LightText::strike, false)},
        {0, BRASKO_CHARSET_ATARI, conversion(Charset::atari, false, false, LightText::strike, false)},
        {0, BRASKO_CHARSET_PC, conversion(Charset::pc, false, false, LightText::strike, false)},
        {BRASKO_KEEP_LAYOUT, BRASKO_CHARSET_ATARI, conversion(Charset::atari, true, false, LightText::strike, false)},
        {BRASKO_PICTURES, BRASKO_CHARSET_RAW, conversion(Charset::raw, false, true, LightText::strike, false)},
        {BRASKO_LIGHT_GREY, BRASKO_CHARSET_RAW, conversion(Charset::raw, false, false, LightText::grey, false)},
        {BRASKO_AS_SHOWN, BRASKO_CHARSET_RAW, conversion(Charset::raw, true, false, LightText::strike, true)},
        {BRASKO_AS_SHOWN_PAGE, BRASKO_CHARSET_ATARI, conversion(Charset::atari, true, true, LightText::grey, true)},
    };
    std::vector<fs::path> documents = real_documents();
    if (documents.empty()) documents = test::example_documents();
    for (const fs::path& path : documents) {
        const std::string document = test::read_file(path);
        for (const Row& row : rows) {
            brasko_options options;
            brasko_options_init(&options);
            options.flags = row.flags;
            options.charset = row.charset;
            // Set for all rows, though only those with pictures expect a folder in their internal
            // options. The others thus show that a folder alone brings no pictures in.
            options.picture_folder = folder.c_str();
            const Call call = convert_buffer(document, &options);
            const MemoryConversion expected = reference(document, row.conversion);
            // A document may end in a failure here, so the code must match the reference's ending,
            // and BRASKO_OK is expected only when it has none.
            EXPECT_EQ(call.code, expected.ending ? expected.ending->status : BRASKO_OK) << path;
            EXPECT_EQ(call.rtf, expected.rtf) << path << " flags " << row.flags << " charset " << row.charset;
        }
    }
}

// The automatic set is the one the program chooses for the document.
TEST(Library, TheAutomaticCharacterSetIsChosenByTheDocument) {
    // Both documents hold the byte CD. Three of them side by side lead to the PC set, while a
    // single one together with 84 leads to the Atari set.
    const std::string box = test::unescape("<1F>9[....]0110<0D><0A>a <CD><CD><CD> b<0D><0A>");
    const std::string letters = test::unescape("<1F>9[....]0110<0D><0A>a <CD> b <84><0D><0A>");
    brasko_options options;
    brasko_options_init(&options);
    options.charset = BRASKO_CHARSET_AUTO;
    for (const auto& [document, charset] : {std::pair{box, Charset::pc}, std::pair{letters, Charset::atari}}) {
        const Call call = convert_buffer(document, &options);
        EXPECT_EQ(call.code, BRASKO_OK);
        // The braces fill ConversionOptions by position, so a field added or moved near its start
        // changes what these values mean.
        EXPECT_EQ(call.rtf, reference(document, {charset, false, {}, false}).rtf) << test::escape(document);
    }
}

// A buffer with LF line ends alone is read as the program reads such a file;
// a stream, which cannot be looked at twice, with First Word's CR.
TEST(Library, ABufferOfLineFeedsIsReadWithThemAStreamWithCarriageReturns) {
    // The literal is split after \x1f because a hex escape takes in all hex digits that follow,
    // and the 9 would become part of it.
    const std::string document =
        "\x1f"
        "9[....]0110\nfirst line\nsecond line\n";
    const Call call = convert_buffer(document);
    EXPECT_EQ(call.code, BRASKO_OK) << call.result.message;
    EXPECT_EQ(call.rtf, reference(document).rtf);
    // Equal outputs could both have stopped early; finding the last line's text shows that the
    // document was read through.
    EXPECT_NE(call.rtf.find("second line"), std::string::npos);
    Pieces pieces{document, {7}};
    brasko_result result{};
    EXPECT_EQ(brasko_convert_stream(read_piece, -1, append_to_pieces, &pieces, nullptr, &result), BRASKO_ERROR);
    EXPECT_STREQ(result.message, "Input past end of file");
}

// A read function handing out any pieces gives the buffer's bytes.
TEST(Library, AStreamGivesTheBuffersBytes) {
    std::vector<fs::path> documents = real_documents();
    if (documents.empty()) documents = test::example_documents();
    // Single bytes part each CR from its LF, the mixed small sizes move the cuts about within
    // lines, and the large ones offer more than a small document holds.
    const std::vector<std::vector<std::size_t>> plans = {{1}, {3, 1, 7}, {65536}, {100000, 5}};
    for (const fs::path& path : documents) {
        const std::string document = test::read_file(path);
        const Call whole = convert_buffer(document);
        for (const std::vector<std::size_t>& sizes : plans) {
            // Reading uses up the view and moves the counter, so a new Pieces is made for each
            // plan.
            Pieces pieces{document, sizes};
            brasko_result result{};
            const int code = brasko_convert_stream(read_piece, static_cast<long long>(document.size()),
                                                   append_to_pieces, &pieces, nullptr, &result);
            EXPECT_EQ(code, whole.code) << path;
            EXPECT_EQ(pieces.rtf, whole.rtf) << path << " in pieces of " << sizes.front();
            EXPECT_EQ(result.document_bytes, whole.result.document_bytes) << path;
        }
    }
}

// Every ending of the program is a result: its code, the report's message
// and address, and the bytes written before it; nothing is shown.
TEST(Library, FailuresAreResultsWithTheReportsMessageAndTheBytesBefore) {
    const std::string head = test::unescape("<1F>9[....]0110<0D><0A>");
    struct Row {
        std::string name;
        std::string document;
        std::string left_margin;
        std::string message;
    };
    // The message is checked against the reference as well as the library, so a row fails if
    // either one changes its report.
    const std::vector<Row> rows = {
        {"empty", "", "0.8", "Input past end of file"},
        {"a line too long", head + "text\r\n" + std::string(40000, 'x') + "\r\n", "0.8", "Illegal function call"},
        {"a margin that overflows", head + "text\r\n", "3276.75", "Overflow"},
    };
    brasko_settings* settings = brasko_settings_new();
    for (const Row& row : rows) {
        // The settings object serves all rows, so the margin is set anew for each; otherwise the
        // overflowing value could reach a later row.
        ASSERT_EQ(brasko_settings_set(settings, BRASKO_LEFT_MARGIN, row.left_margin.data(), row.left_margin.size()),
                  BRASKO_OK);
        brasko_options options;
        brasko_options_init(&options);
        options.settings = settings;
        Call call;
        {
            // The screen lives only for this block, around the library's conversion alone. The
            // Call is declared outside it, so that the result can be compared afterwards.
            test::TestScreen screen;
            call = convert_buffer(row.document, &options);
            for (int line = 1; line <= screen_rows; ++line) EXPECT_EQ(screen.row(line), "") << row.name;
        }
        Settings values;
        values.left_margin = row.left_margin;
        const MemoryConversion expected = reference(row.document, {}, values);
        // The checks below read through expected.ending, so the test must stop here if the
        // reference did not fail.
        ASSERT_TRUE(expected.ending) << row.name;
        EXPECT_EQ(expected.ending->message, row.message) << row.name;
        EXPECT_EQ(call.code, BRASKO_ERROR) << row.name;
        EXPECT_EQ(call.result.code, BRASKO_ERROR) << row.name;
        EXPECT_STREQ(call.result.message, row.message.c_str()) << row.name;
        EXPECT_EQ(call.result.address, expected.ending->address) << row.name;
        EXPECT_EQ(std::string(call.result.address).size(), 9u) << row.name;
        EXPECT_EQ(call.rtf, expected.rtf) << row.name;
        EXPECT_EQ(call.result.rtf_bytes, static_cast<long long>(call.rtf.size())) << row.name;
    }
    brasko_settings_free(settings);
}

int refuse_write(void*, const char*, std::size_t) { return 1; }

long long fail_read(void*, char*, std::size_t) { return -1; }

TEST(Library, AFailingReadOrWriteFunctionEndsWithADeviceError) {
    const std::string document = test::read_file(test::example_documents().front());
    brasko_result result{};
    EXPECT_EQ(brasko_convert(document.data(), document.size(), refuse_write, nullptr, nullptr, &result), BRASKO_ERROR);
    EXPECT_STREQ(result.message, "Device I/O error");
    // Bytes that the write function refused are not counted as written.
    EXPECT_EQ(result.rtf_bytes, 0);
    std::string rtf;
    EXPECT_EQ(brasko_convert_stream(fail_read, -1, append, &rtf, nullptr, &result), BRASKO_ERROR);
    EXPECT_STREQ(result.message, "Device I/O error");
    EXPECT_EQ(rtf, "");
}

// The progress function hears the program's figures, and may stop.
struct Progress {
    std::vector<std::string> figures;
    std::vector<long long> consumed;
    // Compared with the number of figures after the new one is added, which is at least 1, so 0
    // never matches.
    std::size_t stop_at = 0;  // the figure that stops; 0 for none
    std::string rtf;
};

// The figure is recorded before the answer is chosen. With stop_at 3, the first two calls return 0
// and the third returns 1, leaving three figures in the list.
int note_progress(void* userdata, const brasko_progress* progress) {
    auto& seen = *static_cast<Progress*>(userdata);
    seen.figures.emplace_back(progress->figure);
    seen.consumed.push_back(progress->document_consumed);
    EXPECT_GT(progress->document_size, 0);
    return seen.figures.size() == seen.stop_at ? 1 : 0;
}

int append_to_progress(void* userdata, const char* bytes, std::size_t size) {
    static_cast<Progress*>(userdata)->rtf.append(bytes, size);
    return 0;
}

TEST(Library, ProgressHearsTheFiguresAndMayStop) {
    std::vector<fs::path> documents = real_documents();
    if (documents.empty()) documents = test::example_documents();
    const std::string document = test::read_file(documents.back());
    const MemoryConversion expected = reference(document);
    // More than three figures are needed, so that the stop at the third one below really cuts the
    // conversion short.
    ASSERT_GT(expected.figures.size(), 3u);
    brasko_options options;
    brasko_options_init(&options);
    options.progress = note_progress;
    Progress whole;
    brasko_result result{};
    ASSERT_EQ(brasko_convert(document.data(), document.size(), append_to_progress, &whole, &options, &result),
              BRASKO_OK);
    EXPECT_EQ(whole.figures, expected.figures);
    // Equal neighbours pass: the position in the document may stand still between two figures but
    // must not go back.
    EXPECT_TRUE(std::is_sorted(whole.consumed.begin(), whole.consumed.end()));
    EXPECT_EQ(whole.rtf, expected.rtf);
    // Stopped at the third figure: what was written before it, and "STOP".
    Progress stopped;
    stopped.stop_at = 3;
    EXPECT_EQ(brasko_convert(document.data(), document.size(), append_to_progress, &stopped, &options, &result),
              BRASKO_STOPPED);
    EXPECT_STREQ(result.message, "STOP");
    EXPECT_EQ(stopped.figures.size(), 3u);
    EXPECT_EQ(result.rtf_bytes, static_cast<long long>(stopped.rtf.size()));
    EXPECT_GT(stopped.rtf.size(), 0u);
    EXPECT_LT(stopped.rtf.size(), whole.rtf.size());
    // Together with the size checks, this shows that a stop leaves a true beginning of the full
    // output, neither empty nor complete.
    EXPECT_TRUE(whole.rtf.starts_with(stopped.rtf));
}

TEST(Library, CallsItCannotServeAreRefusedBeforeAnythingIsWritten) {
    const std::string document = test::read_file(test::example_documents().front());
    brasko_options unknown_flag;
    brasko_options_init(&unknown_flag);
    // Each of the three options differs from the initial ones in a single field, so the refusal
    // can only come from that field.
    unknown_flag.flags = 0x8000u;
    brasko_options unknown_charset;
    brasko_options_init(&unknown_charset);
    unknown_charset.charset = 9;
    brasko_options too_small;
    brasko_options_init(&too_small);
    too_small.struct_size = offsetof(brasko_options, progress);  // ends before any header's options
    for (const brasko_options* options : {&unknown_flag, &unknown_charset, &too_small}) {
        const Call call = convert_buffer(document, options);
        EXPECT_EQ(call.code, BRASKO_INVALID);
        EXPECT_STRNE(call.result.message, "");
        EXPECT_EQ(call.rtf, "");
    }
    brasko_result result{};
    EXPECT_EQ(brasko_convert(document.data(), document.size(), nullptr, nullptr, nullptr, &result), BRASKO_INVALID);
    // A buffer is accepted with this character set in an earlier test, so the refusal here comes
    // from joining it with a stream.
    brasko_options automatic;
    brasko_options_init(&automatic);
    automatic.charset = BRASKO_CHARSET_AUTO;
    Pieces pieces{document, {4096}};
    EXPECT_EQ(brasko_convert_stream(read_piece, -1, append_to_pieces, &pieces, &automatic, &result), BRASKO_INVALID);
    EXPECT_EQ(pieces.rtf, "");
    // A later header's field this library does not know, set, is refused.
    struct Later {
        // The known options come first, so their address is also that of the longer struct, and
        // struct_size covers the added field as well.
        brasko_options known;
        int unknown;
    } later{};
    brasko_options_init(&later.known);
    later.known.struct_size = sizeof later;
    // The braces set the added field to zero, and a longer struct is accepted while the part
    // beyond the known options is zero.
    EXPECT_EQ(convert_buffer(document, &later.known).code, BRASKO_OK);
    later.unknown = 1;
    EXPECT_EQ(convert_buffer(document, &later.known).code, BRASKO_INVALID);
}

TEST(Library, SettingsComeFromABraskoInfsBytesOrOneByOne) {
    brasko_settings* settings = brasko_settings_new();
    ASSERT_NE(settings, nullptr);
    const Settings defaults;
    std::size_t size = 0;
    EXPECT_EQ(std::string(brasko_settings_get(settings, BRASKO_FONT_TABLE, &size)), defaults.font_table);
    EXPECT_EQ(size, defaults.font_table.size());
    // A file whose values differ from the defaults, read as the program reads it.
    const std::string file =
        "\"BRASKO - Status File\"\r\n\"{\\f0\\froman Times;}\"\r\n"
        "\"\\f0 \\fs22 \",\"\\f0 \\fs20 \",\"\\f0 \\fs15 \",\"\\f0 \\fs48 \"\r\n\"1.5\"\r\n"
        "\"-1\",\"2\",\"-1\",\"-1\"\r\n\"YES\"\r\n";
    brasko_result result{};
    ASSERT_EQ(brasko_settings_parse(settings, file.data(), file.size(), &result), BRASKO_OK) << result.message;
    // The size pointer may be null when the length is not wanted.
    EXPECT_STREQ(brasko_settings_get(settings, BRASKO_LEFT_MARGIN, nullptr), "1.5");
    EXPECT_STREQ(brasko_settings_get(settings, BRASKO_PICA_FONT, nullptr), "\\f0 \\fs22 ");
    EXPECT_STREQ(brasko_settings_get(settings, BRASKO_FORCE_PLAIN, nullptr), "YES");
    Settings read;
    {
        // load_settings is given no path, so the file is written into a scratch directory that
        // serves as the current one. The block ends that before the documents are looked up; read
        // stands outside it to keep the values.
        test::ScratchDirectory scratch;
        test::write_file("BRASKO.inf", file);
        load_settings(read);
    }
    std::vector<fs::path> documents = real_documents();
    if (documents.empty()) documents = test::example_documents();
    const std::string document = test::read_file(documents.front());
    brasko_options options;
    brasko_options_init(&options);
    options.settings = settings;
    EXPECT_EQ(convert_buffer(document, &options).rtf, reference(document, {}, read).rtf);
    // One value set alone, with a NUL in it: all of its bytes are kept.
    EXPECT_EQ(brasko_settings_set(settings, BRASKO_TOP_MARGIN, "2\0x", 3), BRASKO_OK);
    const char* top_margin = brasko_settings_get(settings, BRASKO_TOP_MARGIN, &size);
    // Building the string from the pointer alone would stop at the NUL and give just "2"; with the
    // size, all 3 bytes are compared.
    EXPECT_EQ(std::string(top_margin, size), std::string("2\0x", 3));
    // No setting has the number 99: setting it gives BRASKO_INVALID, and asking for it gives a
    // null pointer.
    EXPECT_EQ(brasko_settings_set(settings, 99, "x", 1), BRASKO_INVALID);
    EXPECT_EQ(brasko_settings_get(settings, 99, &size), nullptr);
    // A file that ends early is the program's failure, and changes nothing.
    const std::string short_file = "\"BRASKO - Status File\"\r\n\"{\\f1 x;}\"\r\n";
    EXPECT_EQ(brasko_settings_parse(settings, short_file.data(), short_file.size(), &result), BRASKO_ERROR);
    EXPECT_STREQ(result.message, "Input past end of file");
    // The short file holds a complete font table before it runs out, yet the old one remains.
    // Values must therefore reach the settings only after the whole file has parsed.
    EXPECT_STREQ(brasko_settings_get(settings, BRASKO_FONT_TABLE, nullptr), "{\\f0\\froman Times;}");
    brasko_settings_free(settings);
}

// Pictures from the caller's function: the bytes of the folder's file.
struct PictureFiles {
    std::vector<std::string> names;
    std::string bytes;
    std::string rtf = {};
};

// The name comes with its size and is copied by it. The picture is lent, not given: the pointer
// leads into files.bytes, which must stay unchanged while the conversion uses it. A return of 1
// means that there is no such picture.
int supply_picture(void* userdata, const char* name, std::size_t name_size, const char** bytes, std::size_t* size) {
    auto& files = *static_cast<PictureFiles*>(userdata);
    files.names.emplace_back(name, name_size);
    if (files.bytes.empty()) return 1;
    *bytes = files.bytes.data();
    *size = files.bytes.size();
    return 0;
}

int append_to_picture_files(void* userdata, const char* bytes, std::size_t size) {
    static_cast<PictureFiles*>(userdata)->rtf.append(bytes, size);
    return 0;
}

TEST(Library, PicturesComeFromTheFunctionOrTheFolder) {
    if (test::realdocs_dir().empty()) GTEST_SKIP() << "needs ../shared/realdocs";
    const fs::path folder = test::realdocs_dir() / "pictures";
    const std::string document = test::read_file(test::realdocs_dir() / "BINLINER.DOC");
    ConversionOptions conversion;
    conversion.pictures = true;
    conversion.document_folder = folder.string() + "/";
    const std::string expected = reference(document, conversion).rtf;
    // Makes sure that the reference holds an embedded picture; otherwise two outputs with
    // placeholders would agree and prove nothing.
    ASSERT_NE(expected.find("\\pngblip"), std::string::npos);
    brasko_options options;
    brasko_options_init(&options);
    options.flags = BRASKO_PICTURES;
    // Kept in a named string because options holds only a pointer to its characters. It has no
    // final slash, while the options test gives one, so both forms are covered.
    const std::string folder_name = folder.string();
    options.picture_folder = folder_name.c_str();
    EXPECT_EQ(convert_buffer(document, &options).rtf, expected);
    // With the folder taken away, the picture can come only from the function.
    options.picture_folder = nullptr;
    options.picture = supply_picture;
    PictureFiles files{{}, test::read_file(folder / "BIN_MAN.IMG")};
    EXPECT_EQ(brasko_convert(document.data(), document.size(), append_to_picture_files, &files, &options, nullptr),
              BRASKO_OK);
    EXPECT_EQ(files.rtf, expected);
    // The function is asked once, with the name as it stands in the document and no folder before
    // it.
    EXPECT_EQ(files.names, std::vector<std::string>{"BIN_MAN.IMG"});
    // No file from the function, and no source at all: the placeholder.
    conversion.document_folder = "/nonexistent/";
    const std::string placeholder = reference(document, conversion).rtf;
    ASSERT_NE(placeholder.find("[picture BIN_MAN.IMG]"), std::string::npos);
    // Its bytes are empty, so supply_picture answers that there is no picture.
    PictureFiles none;
    EXPECT_EQ(brasko_convert(document.data(), document.size(), append_to_picture_files, &none, &options, nullptr),
              BRASKO_OK);
    EXPECT_EQ(none.rtf, placeholder);
    // BRASKO_PICTURES is still set, so this is the case of pictures wanted with nowhere to get
    // them.
    options.picture = nullptr;
    EXPECT_EQ(convert_buffer(document, &options).rtf, placeholder);
}

TEST(Library, TheVersionIsTheHeaders) {
    // The function answers for the linked library and the macros for the header compiled here, so
    // a mismatched pair fails.
    EXPECT_EQ(std::string(brasko_version()),
              std::to_string(BRASKO_VERSION_MAJOR) + "." + std::to_string(BRASKO_VERSION_MINOR));
}

// Linux keeps one entry for each thread in this directory. The entries "." and ".." are left out
// by their first character, so a process with two helpers counts 3. The result is 0 if the
// directory cannot be opened.
std::size_t threads_of_process() {
    std::size_t count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return 0;
    while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
    return count;
}

// Large enough for the block path and its helper threads (and the real
// documents, small): two conversions at once, each several times, on two
// threads, give each its own bytes, and leave no thread behind.
TEST(Library, TwoConversionsOnTwoThreadsAtOnceGiveEachItsOwnBytes) {
    std::string large = test::unescape("<1F>9[..............................]0110<0D><0A>");
    for (int line = 0; large.size() < 3 * 1024 * 1024; ++line) {
        large += "Line " + std::to_string(line) + test::unescape(" with <1B><81>bold<1B><80> words<1E><0D><0A>");
        if (line % 50 == 0) large += "\r\n";
    }
    std::vector<fs::path> documents = real_documents();
    if (documents.empty()) documents = test::example_documents();
    const std::string small = test::read_file(documents.front());
    brasko_options atari;
    brasko_options_init(&atari);
    atari.charset = BRASKO_CHARSET_ATARI;
    // Both references are made before the threads start, so they are not themselves part of the
    // concurrent conversions.
    const std::string large_rtf = reference(large).rtf;
    const std::string small_rtf = reference(small, {Charset::atari, false, {}, false}).rtf;
    const std::size_t threads_before = threads_of_process();
    constexpr int rounds = 3;
    // The vectors get their full size beforehand and each thread writes to its own, so no lock is
    // needed.
    std::vector<Call> large_calls(rounds);
    std::vector<Call> small_calls(rounds);
    std::thread first([&] {
        for (Call& call : large_calls) call = convert_buffer(large);
    });
    std::thread second([&] {
        // This thread converts with the Atari set and the other with no options, so settings
        // leaking from one call into the other would change the bytes.
        for (Call& call : small_calls) call = convert_buffer(small, &atari);
    });
    // Both threads must be joined before their results are read, and before the count below, which
    // would otherwise include them.
    first.join();
    second.join();
    for (int round = 0; round < rounds; ++round) {
        EXPECT_EQ(large_calls[round].code, BRASKO_OK);
        // Compared inside EXPECT_TRUE, so that a failure does not print two outputs of several
        // megabytes, as EXPECT_EQ would.
        EXPECT_TRUE(large_calls[round].rtf == large_rtf) << "round " << round;
        EXPECT_EQ(small_calls[round].code, BRASKO_OK);
        EXPECT_EQ(small_calls[round].rtf, small_rtf) << "round " << round;
    }
    EXPECT_EQ(threads_of_process(), threads_before);
}

// The block path's helpers run while a large buffer converts, and are gone
// when the call returns.
int note_threads(void* userdata, const brasko_progress*) {
    auto& most = *static_cast<std::size_t*>(userdata);
    // Helpers can be seen only while they run, so the highest count over all progress calls is
    // kept.
    most = std::max(most, threads_of_process());
    return 0;
}

int ignore_rtf(void*, const char*, std::size_t) { return 0; }

TEST(Library, TheHelperThreadsOfALargeDocumentEndBeforeTheCallReturns) {
    // With one processor no helpers are expected, and the check that the count rises could not
    // hold.
    if (usable_processors() < 2) GTEST_SKIP() << "one processor: no helper threads";
    std::string large = test::unescape("<1F>9[..............................]0110<0D><0A>");
    while (large.size() < 4 * 1024 * 1024) large += "Some words in a line that goes on\r\n";
    brasko_options options;
    brasko_options_init(&options);
    options.progress = note_threads;
    const std::size_t before = threads_of_process();
    std::size_t most = 0;
    // The userdata is the counter for note_threads; ignore_rtf is handed the same pointer and
    // leaves it alone.
    EXPECT_EQ(brasko_convert(large.data(), large.size(), ignore_rtf, &most, &options, nullptr), BRASKO_OK);
    EXPECT_GT(most, before);
    EXPECT_EQ(threads_of_process(), before);
}

}  // namespace
}  // namespace brasko
