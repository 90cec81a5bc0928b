// Picture lines in a document converted with pictures asked for: the picture
// in a paragraph of its own, or the placeholder where it cannot be had.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/memory_conversion.h"
#include "convert/picture_paragraph.h"
#include "picture/gem_image.h"
#include "picture_fixtures.h"
#include "support/test_support.h"

namespace brasko {
namespace {

using test::unescape;

const std::string rtf_head =
    "{\\rtf1\\ansi \\deff0{\\fonttbl{\\f0\\fmodern Courier New;}{\\f8\\fswiss Arial;}{\\f16\\froman Times New;}}\r\n"
    "\\margt1920\\margb1920\\margl1152\\margr7920\\paperh16805\\paperw11952\\sectd\\headery720\\footery720\r\n"
    "{\\header \\pard\\plain\\tqc\\tx1440\\tqr\\tx2880\\f0 \\fs24 \\tab \\tab \\par }\r\n"
    "{\\footer \\pard\\plain\\tqc\\tx1440\\tqr\\tx2880\\f0 \\fs24 \\tab \\tab \\par }\r\n"
    "\\f0 \\fs24 \r\n";

// A soft-ended line (its paragraph open), a picture at column 3, a line after.
std::string document_placing(const std::string& picture_name) {
    return test::document_head + unescape("text<1E><0D><0A><1F>8000300001\\") + picture_name + "\r\nafter\r\n";
}

// An 8 x 2 monochrome picture: a solid run of black, then a bit string.
std::string tiny_picture() { return test::gem_file(test::plain_header(1, 1, 8, 2), {0x81, 0x80, 0x01, 0xA5}); }

// The document as if it lay in `folder`.
MemoryConversion convert_with_pictures(const std::string& document, const std::filesystem::path& folder,
                                       Charset charset = Charset::raw) {
    test::TestScreen screen;
    MemoryConversionOptions options;
    options.conversion.pictures = true;
    options.conversion.charset = charset;
    options.conversion.document_folder = folder.string() + "/";
    return convert_in_memory(document, Settings{}, options);
}

// The faithful page's options for a document lying in `scratch`.
MemoryConversionOptions as_shown_in(const test::ScratchDirectory& scratch) {
    MemoryConversionOptions options;
    options.conversion.pictures = true;
    options.conversion.keep_layout = true;
    options.conversion.as_shown = true;
    options.conversion.document_folder = scratch.path().string() + "/";
    return options;
}

// The hex digits of the RTF's picture group as bytes.
std::string picture_bytes(const std::string& hex) {
    std::string bytes;
    std::string digits;
    for (const char c : hex) {
        if (c == '\r' || c == '\n') continue;
        digits += c;
        if (digits.size() == 2) {
            bytes += static_cast<char>(std::stoi(digits, nullptr, 16));
            digits.clear();
        }
    }
    return bytes;
}

TEST(PictureDocument, ThePictureStandsInAParagraphOfItsOwn) {
    test::ScratchDirectory scratch;
    test::write_file("tiny.img", tiny_picture());  // found whatever the case of its name
    const MemoryConversion conversion = convert_with_pictures(document_placing("TINY.IMG"), scratch.path());
    ASSERT_FALSE(conversion.ending);
    const std::string& rtf = conversion.rtf;
    // The open paragraph ends; the picture, indented by its column, is one of
    // its own: 8 x 2 pixels of 100 microns, 45 x 11 twips.
    const std::string before = rtf_head +
                               "\\pard \\f0 \\fs24 \\li0 text \\par \r\n\\li0 \\fi0 \\ql \\li432 "
                               "{\\pict\\pngblip\\picw8\\pich2\\picwgoal45\\pichgoal11 ";
    const std::string after = "}\\par \r\n\\li0 \\fi0 \\ql after\\par \r\n\\li0 \\fi0 \\ql }\r\n";
    ASSERT_TRUE(rtf.starts_with(before)) << test::escape(rtf.substr(0, before.size() + 40));
    ASSERT_TRUE(rtf.ends_with(after)) << test::escape(rtf.substr(rtf.size() - after.size() - 40));
    // Between them the PNG, whose pixels are the picture's.
    const test::DecodedPng png =
        test::decode_png(picture_bytes(rtf.substr(before.size(), rtf.size() - before.size() - after.size())));
    ASSERT_EQ(png.width, 8u);
    ASSERT_EQ(png.height, 2u);
    std::string rows;
    for (std::size_t pixel = 0; pixel < png.rgb.size(); pixel += 3) rows += png.rgb[pixel] == 0 ? '#' : '.';
    EXPECT_EQ(rows,
              "########"
              "#.#..#.#");
}

// A picture that cannot be had leaves a visible placeholder in its place:
// a missing file, one that is no GEM image, one over 8 MB, one outside the
// document's folder, a FIFO.
TEST(PictureDocument, APictureThatCannotBeHadLeavesAPlaceholder) {
    test::ScratchDirectory scratch;
    const std::filesystem::path folder = scratch.path() / "docs";
    std::filesystem::create_directories(folder);
    test::write_file(folder / "ZEROS.IMG", std::string(64, '\0'));
    test::write_file(folder / "BIG.IMG", tiny_picture() + std::string(8 * 1024 * 1024, '\0'));
    test::write_file(scratch.path() / "UP.IMG", tiny_picture());
    ASSERT_EQ(mkfifo((folder / "PIPE.IMG").c_str(), 0600), 0);
    for (const std::string name : {"NONE.IMG", "ZEROS.IMG", "BIG.IMG", "..\\UP.IMG", "PIPE.IMG"}) {
        SCOPED_TRACE(name);
        const MemoryConversion conversion = convert_with_pictures(document_placing(name), folder);
        std::string shown = name;
        for (std::size_t at = shown.find('\\'); at != std::string::npos; at = shown.find('\\', at + 2)) {
            shown.insert(at, "\\");
        }
        EXPECT_EQ(conversion.rtf, rtf_head +
                                      "\\pard \\f0 \\fs24 \\li0 text \\par \r\n\\li0 \\fi0 \\ql \\li432 [picture " +
                                      shown + "]\\par \r\n\\li0 \\fi0 \\ql after\\par \r\n\\li0 \\fi0 \\ql }\r\n");
    }
}

// The placeholder's name is RTF text as the document's is: RTF's own bytes
// escaped, the letters of its set.
TEST(PictureDocument, ThePlaceholdersNameIsWrittenAsText) {
    test::ScratchDirectory scratch;
    struct Case {
        const char* name;
        Charset charset;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {"A{B}.IMG", Charset::raw, "A\\{B\\}.IMG"},       {"A}B\\C{.IMG", Charset::raw, "A\\}B\\\\C\\{.IMG"},
        {"\x84{.IMG", Charset::atari, "\\u228 ?\\{.IMG"}, {"\x84\x9E.IMG", Charset::pc, "\\u228 ?\\u8359 ?.IMG"},
        {"\x84.IMG", Charset::raw, "\x84.IMG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MemoryConversion conversion = convert_with_pictures(document_placing(c.name), scratch.path(), c.charset);
        EXPECT_NE(conversion.rtf.find(std::string("\\li432 [picture ") + c.shown + "]\\par "), std::string::npos)
            << test::escape(conversion.rtf);
    }
}

// With the layout kept, a later ruler narrower than the first sets a text
// column of its own; a picture under it keeps the room it has without the
// option (no right indent, which would leave the placeholder no width), and
// the paragraph after it the ruler's column. Under a wider ruler the picture
// keeps the wider column.
TEST(PictureDocument, WithTheLayoutKeptAPictureUnderANarrowerRulerKeepsItsRoom) {
    struct Case {
        const char* ruler;
        const char* picture_paragraph;
        const char* next_paragraph;
    };
    const std::vector<Case> cases = {
        {"[........]", "\\li432 \\ri0 [picture NONE.IMG]\\par ", "\\ri1440 \\ql after"},
        {"[............................]", "\\li432 [picture NONE.IMG]\\par ", "\\ri-1440 \\ql after"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ruler);
        test::ScratchDirectory scratch;
        test::TestScreen screen;
        MemoryConversionOptions options;
        options.conversion.pictures = true;
        options.conversion.keep_layout = true;
        options.conversion.document_folder = scratch.path().string() + "/";
        const std::string document = test::document_head + unescape("<1F>9") + c.ruler + "\r\n" +
                                     unescape("<1F>8000300001\\NONE.IMG") + "\r\nafter\r\n";
        const std::string rtf = convert_in_memory(document, Settings{}, options).rtf;
        const std::string picture_and_next = std::string(c.picture_paragraph) + "\r\n\\li0 \\fi0 " + c.next_paragraph;
        EXPECT_NE(rtf.find(picture_and_next), std::string::npos) << test::escape(rtf);
    }
}

// With the page as First Word showed it, the empty lines right under a
// picture that lie within its height (six lines to the inch) are the room
// First Word kept for it and write nothing; the rest, and any after a text
// line, are empty lines as ever. 2 pixels of 10000 microns are 1134 twips:
// 5 lines, the last in part.
TEST(PictureDocument, AsShownTheEmptyLinesUnderAPictureAreItsRoom) {
    struct Case {
        int empty_lines;
        bool text_between;
        std::size_t written;  // empty lines that write a paragraph end
    };
    const std::vector<Case> cases = {{3, false, 0}, {5, false, 0}, {7, false, 2}, {3, true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.empty_lines) + (c.text_between ? " after a text line" : ""));
        test::ScratchDirectory scratch;
        test::write_file(scratch.path() / "TALL.IMG",
                         test::gem_file({1, 8, 1, 1, 100, 10000, 8, 2}, {0x81, 0x80, 0x01, 0xA5}));
        test::TestScreen screen;
        const MemoryConversionOptions options = as_shown_in(scratch);
        std::string document =
            unescape("<1F>06603050503<0D><0A><1F>9[..................]<0D><0A><1F>8000300001\\TALL.IMG<0D><0A>");
        if (c.text_between) document += "between\r\n";
        for (int i = 0; i < c.empty_lines; ++i) document += "\r\n";
        document += "after\r\n";
        const std::string rtf = convert_in_memory(document, Settings{}, options).rtf;
        const std::size_t from = rtf.find("{\\pict");
        ASSERT_NE(from, std::string::npos) << test::escape(rtf);
        // The paragraph ends after the picture's own: the text lines' and the empty lines written.
        const std::size_t picture_end = rtf.find("}\\par ", from);
        ASSERT_NE(picture_end, std::string::npos);
        std::size_t ends = 0;
        for (std::size_t at = rtf.find("\\par ", picture_end + 2); at != std::string::npos;
             at = rtf.find("\\par ", at + 1))
            ++ends;
        EXPECT_EQ(ends, c.written + (c.text_between ? 2 : 1)) << test::escape(rtf.substr(picture_end));
    }
}

// With the page as First Word showed it, a picture left of where the ruler's
// text column begins (the blanks in front of its "[") floats at its column
// with the text wrapping beside it, square; elsewhere it stands in a
// paragraph of its own. 8 x 2 pixels of 100 microns are 45 x 11 twips.
TEST(PictureDocument, AsShownAPictureLeftOfTheTextColumnFloatsBesideIt) {
    struct Case {
        const char* ruler;
        const char* picture_line;
        const char* written;  // from the picture on
    };
    const std::vector<Case> cases = {
        {"   [....]", "8000000001",
         "{\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright45\\shpbottom11\\shpbxcolumn\\shpbypara"
         "\\shpwr2\\shpwrk0\\shpfblwtxt0\\shpz0\\shplid1025{\\sp{\\sn shapeType}{\\sv 75}}"
         "{\\sp{\\sn fLine}{\\sv 0}}{\\sp{\\sn pib}{\\sv {\\pict"},
        {"[.......]", "8000000001", "\\li0 \\sl0 {\\pict"},
        {"   [....]", "8000300001", "\\li432 \\sl0 {\\pict"},  // its right edge past the text column's start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ruler) + " " + c.picture_line);
        test::ScratchDirectory scratch;
        test::write_file(scratch.path() / "TINY.IMG", tiny_picture());
        test::TestScreen screen;
        const MemoryConversionOptions options = as_shown_in(scratch);
        const std::string document = unescape("<1F>06603050503<0D><0A><1F>9") + c.ruler + "\r\n\x1F" + c.picture_line +
                                     "\\TINY.IMG\r\nbeside\r\n";
        const std::string rtf = convert_in_memory(document, Settings{}, options).rtf;
        const std::size_t at = rtf.find(c.written);
        ASSERT_NE(at, std::string::npos) << test::escape(rtf);
        // A floating picture takes no paragraph: the text line's is the next end.
        const bool floats = std::string_view(c.written).starts_with("{\\shp");
        EXPECT_EQ(rtf.find("}}}}beside\\par ", at) != std::string::npos, floats) << test::escape(rtf.substr(at));
    }
}

// A picture in a folder below the document's is found there.
TEST(PictureDocument, APictureInAFolderBelowIsFound) {
    test::ScratchDirectory scratch;
    std::filesystem::create_directories(scratch.path() / "Pics");
    test::write_file(scratch.path() / "Pics" / "TINY.IMG", tiny_picture());
    const MemoryConversion conversion = convert_with_pictures(document_placing("PICS\\TINY.IMG"), scratch.path());
    EXPECT_NE(conversion.rtf.find("{\\pict\\pngblip\\picw8\\pich2"), std::string::npos);
}

// Pictures come only from inside the document's folder, whatever the name
// says and wherever a link inside the folder leads: every spelling that
// reaches out gives the placeholder; names that stay inside still give the
// picture, also through a drive or a link.
TEST(PictureDocument, APictureOutsideTheDocumentsFolderIsNeverRead) {
    namespace fs = std::filesystem;
    test::ScratchDirectory scratch;
    const fs::path folder = scratch.path() / "docs";
    fs::create_directories(folder);
    fs::create_directories(scratch.path() / "outside");
    test::write_file(scratch.path() / "outside" / "SECRET.IMG", tiny_picture());
    test::write_file(folder / "INSIDE.IMG", tiny_picture());
    fs::create_symlink("../outside/SECRET.IMG", folder / "LINKFILE.IMG");
    fs::create_symlink("../outside", folder / "LINKDIR");
    fs::create_symlink("/", folder / "ROOT");
    fs::create_symlink("INSIDE.IMG", folder / "LINKIN.IMG");
    // The secret's absolute name in DOS spelling, without its leading separator.
    std::string secret = (scratch.path() / "outside" / "SECRET.IMG").string().substr(1);
    for (char& byte : secret) {
        if (byte == '/') byte = '\\';
    }
    struct Case {
        std::string name;
        bool read;
    };
    const std::vector<Case> cases = {
        {"x:y:\\" + secret, false},
        {"x:y:z:\\" + secret, false},
        {"A:B:..\\outside\\SECRET.IMG", false},
        {"A:..\\outside\\SECRET.IMG", false},
        {"\\" + secret, false},
        {"/" + scratch.path().string().substr(1) + "/outside/SECRET.IMG", false},
        {"LINKFILE.IMG", false},
        {"LINKDIR\\SECRET.IMG", false},
        {"ROOT\\" + secret, false},
        {"INSIDE.IMG", true},
        {"C:\\INSIDE.IMG", true},
        {"A:B:\\INSIDE.IMG", true},
        {"LINKIN.IMG", true},
    };
    // Named without a folder, as from the document's own folder, and with one.
    for (const bool named_with_folder : {false, true}) {
        fs::current_path(named_with_folder ? scratch.path() : folder);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (named_with_folder ? " (document named with its folder)" : ""));
            test::TestScreen screen;
            MemoryConversionOptions options;
            options.conversion.pictures = true;
            options.conversion.document_folder = named_with_folder ? "docs\\" : "";
            const std::string rtf = convert_in_memory(document_placing(c.name), Settings{}, options).rtf;
            EXPECT_EQ(rtf.find("{\\pict") != std::string::npos, c.read) << test::escape(rtf);
            EXPECT_EQ(rtf.find("[picture ") == std::string::npos, c.read);
        }
    }
}

// The keyboard is looked at for each picture, and every so many lines of a
// large one while it is read and made a PNG, as at tab fills: a document of
// pictures alone can be stopped, and the stop comes before the picture's
// group is written.
TEST(PictureDocument, TheKeyboardIsLookedAtDuringPictures) {
    test::ScratchDirectory scratch;
    test::write_file("TINY.IMG", tiny_picture());
    test::write_file("LARGE.IMG", test::largest_gem_image(1, false));
    struct Case {
        std::string picture;
        std::string keys;
        int fewest_looks;
        bool stopped;
    };
    const std::vector<Case> cases = {
        {"TINY.IMG", "", 1, false},
        {"LARGE.IMG", "", 8, false},
        {"LARGE.IMG", " ", 1, true},
        {"LARGE.IMG", "ab ", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture + " keys '" + c.keys + "'");
        test::TestScreen screen;
        MemoryConversionOptions options;
        options.conversion.pictures = true;
        options.keys = c.keys;
        const MemoryConversion conversion = convert_in_memory(document_placing(c.picture), Settings{}, options);
        EXPECT_GE(conversion.key_looks, c.fewest_looks);
        EXPECT_EQ(conversion.ending.has_value(), c.stopped);
        if (c.stopped) {
            EXPECT_EQ(conversion.key_looks, static_cast<int>(c.keys.size()));
            EXPECT_EQ(conversion.ending->message, "STOP");
            EXPECT_EQ(conversion.rtf.find("{\\pict"), std::string::npos);
        } else {
            EXPECT_NE(conversion.rtf.find("{\\pict"), std::string::npos);
        }
    }
    // Placed again, the picture is not read again: one look each time, at the picture.
    auto looks_placing = [&](int times) {
        std::string document = unescape("<1F>06603050503<0D><0A><1F>9[..................]<0D><0A>");
        for (int i = 0; i < times; ++i) document += unescape("<1F>8000300001\\LARGE.IMG<0D><0A>");
        test::TestScreen screen;
        MemoryConversionOptions options;
        options.conversion.pictures = true;
        return convert_in_memory(document, Settings{}, options).key_looks;
    };
    EXPECT_EQ(looks_placing(3), looks_placing(1) + 2);
}

// The same picture placed again is the same group, made once; pictures past
// 64 MB of them in one document get their placeholder, and the run says so.
TEST(PictureDocument, PicturesPastTheirLimitGetThePlaceholder) {
    test::ScratchDirectory scratch;
    test::write_file("NOISY.IMG", test::largest_gem_image(8, true));
    std::string document = unescape("<1F>06603050503<0D><0A><1F>9[..................]<0D><0A>");
    for (int i = 0; i < 20; ++i) document += unescape("<1F>8000300001\\NOISY.IMG<0D><0A>");
    test::TestScreen screen;
    MemoryConversionOptions options;
    options.conversion.pictures = true;
    const MemoryConversion conversion = convert_in_memory(document, Settings{}, options);
    ASSERT_FALSE(conversion.ending);
    std::vector<std::string> groups;
    for (std::size_t at = conversion.rtf.find("{\\pict"); at != std::string::npos;
         at = conversion.rtf.find("{\\pict", at + 1)) {
        groups.push_back(conversion.rtf.substr(at, conversion.rtf.find('}', at) - at));
    }
    ASSERT_GE(groups.size(), 2u);
    std::size_t picture_bytes = 0;
    for (const std::string& group : groups) {
        EXPECT_TRUE(group == groups.front());
        picture_bytes += group.size() + 1;
    }
    EXPECT_LE(picture_bytes, 64u * 1024 * 1024);
    EXPECT_GT(picture_bytes + groups.front().size() + 1, 64u * 1024 * 1024);
    std::size_t placeholders = 0;
    for (std::size_t at = conversion.rtf.find("[picture NOISY.IMG]"); at != std::string::npos;
         at = conversion.rtf.find("[picture NOISY.IMG]", at + 1)) {
        ++placeholders;
    }
    EXPECT_EQ(groups.size() + placeholders, 20u);
    EXPECT_EQ(conversion.warnings, std::vector<std::string>{std::string(picture_limit_warning)});
}

}  // namespace
}  // namespace brasko
