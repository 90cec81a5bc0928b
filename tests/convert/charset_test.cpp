#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen_text.h"
#include "convert/charset.h"
#include "frame/document_reader.h"
#include "support/test_support.h"

namespace brasko {
namespace {

namespace fs = std::filesystem;

// The Atari ST's 0x80-0xFF as users of the machine list them, character by character.
constexpr std::u32string_view atari_letters =
    U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥ßƒáíóúñÑªº¿⌐¬½¼¡«»ãõØøœŒÀÃÕ¨´†¶©®™ĳĲ"
    U"אבגדהוזחטיכלמנסעפצקרשתןךםףץ"
    U"§∧∞αβΓπΣσµτΦΘΩδ∮ϕ∈∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²³¯";

TEST(Charset, AtariTableIsTheListByteForByte) {
    ASSERT_EQ(atari_letters.size(), 128u);
    for (std::size_t index = 0; index < atari_letters.size(); ++index) {
        const auto byte = static_cast<unsigned char>(0x80 + index);
        EXPECT_EQ(code_point_of(Charset::atari, byte), atari_letters[index]) << std::hex << int{byte};
    }
    // Where a miscount would show first: the ends of each stretch.
    struct Anchor {
        unsigned char byte;
        char32_t character;
    };
    const std::vector<Anchor> anchors = {
        {0x80, U'Ç'}, {0x9E, U'ß'}, {0xAF, U'»'}, {0xB0, U'ã'}, {0xBF, U'™'}, {0xC1, U'Ĳ'},
        {0xC2, U'א'}, {0xD7, U'ת'}, {0xD8, U'ן'}, {0xDC, U'ץ'}, {0xDD, U'§'}, {0xFF, U'¯'},
    };
    for (const Anchor& anchor : anchors) {
        EXPECT_EQ(code_point_of(Charset::atari, anchor.byte), anchor.character) << std::hex << int{anchor.byte};
    }
}

TEST(Charset, PcTableIsTheConsolesCodePage) {
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const auto value = static_cast<unsigned char>(byte);
        EXPECT_EQ(code_point_of(Charset::pc, value), cp437_to_unicode(value)) << std::hex << byte;
    }
}

TEST(Charset, AsciiIsTheSameInEverySetAndRawDefinesNoHighByte) {
    for (const Charset charset : {Charset::raw, Charset::atari, Charset::pc}) {
        EXPECT_EQ(code_point_of(charset, 'a'), U'a');
        EXPECT_EQ(rtf_text_of_byte(charset, 'a'), "a");
    }
    EXPECT_EQ(code_point_of(Charset::raw, 0x84), std::nullopt);
}

TEST(Charset, RtfTextOfAByte) {
    struct Case {
        Charset charset;
        unsigned char byte;
        std::string_view text;
    };
    const std::vector<Case> cases = {
        {Charset::atari, 0x84, "\\u228 ?"},   // ä
        {Charset::atari, 0x9E, "\\u223 ?"},   // ß
        {Charset::pc, 0x9E, "\\u8359 ?"},     // ₧
        {Charset::atari, 0xBF, "\\u8482 ?"},  // ™
        {Charset::pc, 0xBF, "\\u9488 ?"},     // ┐
        {Charset::atari, 0xC2, "\\u1488 ?"},  // א
        {Charset::pc, 0xCD, "\\u9552 ?"},     // ═
        {Charset::pc, 0xFF, "\\u160 ?"},      // no-break space
        {Charset::raw, 0x9E, "\x9E"},
        {Charset::raw, 0xFF, "\xFF"},
        // RTF's own bytes, in every set.
        {Charset::raw, '{', "\\{"},
        {Charset::atari, '}', "\\}"},
        {Charset::pc, '\\', "\\\\"},
        {Charset::atari, 0x7F, "\x7F"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rtf_text_of_byte(c.charset, c.byte), c.text) << charset_name(c.charset) << " " << int{c.byte};
    }
}

TEST(Charset, UnicodeEscapeIsASigned16BitNumber) {
    struct Case {
        char16_t code_point;
        std::string_view text;
    };
    const std::vector<Case> cases = {
        {0x0000, "\\u0 ?"},      {0x00E4, "\\u228 ?"}, {0x7FFF, "\\u32767 ?"},
        {0x8000, "\\u-32768 ?"}, {0xFFFD, "\\u-3 ?"},  {0xFFFF, "\\u-1 ?"},
    };
    for (const Case& c : cases) EXPECT_EQ(rtf_unicode_escape(c.code_point), c.text) << int{c.code_point};
}

TEST(Charset, NamesOnTheCommandLine) {
    EXPECT_EQ(charset_choice_named("raw"), CharsetChoice::raw);
    EXPECT_EQ(charset_choice_named("atari"), CharsetChoice::atari);
    EXPECT_EQ(charset_choice_named("pc"), CharsetChoice::pc);
    EXPECT_EQ(charset_choice_named("auto"), CharsetChoice::automatic);
    EXPECT_EQ(charset_choice_named("ATARI"), std::nullopt);
    EXPECT_EQ(charset_choice_named(""), std::nullopt);
    for (const Charset charset : {Charset::raw, Charset::atari, Charset::pc}) {
        EXPECT_EQ(charset_choice_named(charset_name(charset)).has_value(), true);
    }
}

// Each case: the lines of a document, each given as the pieces it is fed in.
TEST(Charset, AutomaticChoiceFromTheText) {
    struct Case {
        std::vector<std::vector<std::string>> lines;
        Charset choice;
    };
    const std::vector<Case> cases = {
        {{}, Charset::atari},
        {{{"Gr<94><9E>e"}}, Charset::atari},
        {{{"<C9><CD><CD><CD><BB>"}}, Charset::pc},       // ╔═══╗
        {{{"<B0><B0><B0>"}}, Charset::pc},               // shade
        {{{"<DB><DB><DB>"}}, Charset::pc},               // block
        {{{"<C9><CD><CD><BB>"}}, Charset::atari},        // two are not a line
        {{{"<B0><B1><B2>"}}, Charset::atari},            // three different bytes
        {{{"Selectric<BF> <BF><BF>"}}, Charset::atari},  // ™
        {{{"<DD><DD> 3-5"}}, Charset::atari},            // §§
        {{{"<C6><CD><CD>"}}, Charset::atari},            // a Hebrew word with a double letter
        {{{"<CD><1B><80><CD><CD>"}}, Charset::pc},       // a style pair takes no column
        {{{"<1B><CD><CD><CD>"}}, Charset::atari},        // the style byte is no text
        {{{"<CD>", "<CD>", "<CD>"}}, Charset::pc},       // one line in three pieces
        {{{"ab<1B>", "<CD><CD><CD>"}}, Charset::atari},  // a pair split between pieces
        {{{"<CD><CD>"}, {"<CD>"}}, Charset::atari},      // no run across a line end
        {{{"<1B>"}, {"<CD><CD><CD>"}}, Charset::pc},     // nor a style pair
        {{{"<CD><1C><CD><CD>"}}, Charset::atari},        // a fill byte takes a column
    };
    for (const Case& c : cases) {
        CharsetEvidence evidence;
        std::string shown;
        for (const std::vector<std::string>& line : c.lines) {
            for (const std::string& piece : line) {
                note_line_bytes(evidence, test::unescape(piece));
                shown += piece + "|";
            }
            note_line_end(evidence);
            shown += "/";
        }
        EXPECT_EQ(charset_name(automatic_charset(evidence)), charset_name(c.choice)) << shown;
        EXPECT_EQ(automatic_choice_is_final(evidence), c.choice == Charset::pc) << shown;
        EXPECT_EQ(charset_name(charset_for(CharsetChoice::automatic, evidence)), charset_name(c.choice)) << shown;
        // A set named by the user is taken whatever the text says.
        EXPECT_EQ(charset_name(charset_for(CharsetChoice::raw, evidence)), "raw");
        EXPECT_EQ(charset_name(charset_for(CharsetChoice::atari, evidence)), "atari");
    }
}

fs::path real_documents() { return test::source_dir() / ".." / "shared" / "realdocs"; }

Charset automatic_charset_of_file(const fs::path& path) {
    DocumentReader document;
    open_for_reading(document, path.string());
    CharsetEvidence evidence;
    std::string line;
    while (!at_end(document)) {
        read_line(document, line);
        note_line_bytes(evidence, line);
        note_line_end(evidence);
    }
    close_file(document);
    return automatic_charset(evidence);
}

// Real documents read as the conversion reads them: only the manual drawn
// with PC box bytes is code page 437; the German ones with umlauts, ß, ™ and
// 0x0B marks, the French ones, and the English ones with £ or ™ are the Atari's.
TEST(Charset, AutomaticChoiceForRealDocuments) {
    if (!fs::is_directory(real_documents())) GTEST_SKIP() << "no real documents at " << real_documents();
    std::set<std::string> seen;
    for (const auto& entry : fs::directory_iterator(real_documents())) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name == "README.md") continue;
        seen.insert(name);
        EXPECT_EQ(charset_name(automatic_charset_of_file(entry.path())), name == "3d_menus.doc" ? "pc" : "atari")
            << name;
    }
    for (const std::string name : {"3d_menus.doc", "cmd.doc", "LIESMICH.DOC", "TEAM.DOC"}) {
        EXPECT_EQ(seen.count(name), 1u) << name;
    }
}

}  // namespace
}  // namespace brasko
