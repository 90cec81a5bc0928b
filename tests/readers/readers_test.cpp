// Every example document, every real First Word document and our own small
// fixtures are converted by the real program and opened in LibreOffice and in
// pandoc's RTF reader: the text they show must be the document's text, and
// styles, the running header and footer, alignment, indents, tab stops and
// page breaks must come out where the document puts them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "readers/reader_support.h"
#include "support/rtf_check.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace brasko::test;

enum class Group { fixture, example, real };

// One document to convert and open.
struct Document {
    Group group = Group::fixture;
    std::string name;            // the file name given on the command line
    std::string bytes;           // the document
    std::string settings;        // BRASKO.inf beside it; empty for the built-in defaults
    std::string visible;         // fixtures: the text a reader shows, blanks collapsed
    std::string pandoc_visible;  // fixtures: what pandoc shows, when it differs
    std::string expected_rtf;    // examples: the reviewed RTF, when there is one
};

// A settings file with the built-in defaults except the font table.
std::string settings_with_font_table(const std::string& font_table) {
    return "\"BRASKO - Status File\"\r\n\"" + font_table +
           "\"\r\n\"\\f0 \\fs24 \",\"\\f0 \\fs20 \",\"\\f0 \\fs15 \",\"\\f0 \\fs48 \"\r\n\"0.8\"\r\n"
           "\"-1\",\"-1\",\"-1\",\"-1\"\r\n\"NO\"\r\n";
}

// The page layout (3, 5, 5, 3 printer lines), no header or footer, a ruler of 65 columns.
const std::string plain_head = escape(document_head_with_ruler(63));

std::string lines(std::initializer_list<std::string> items) {
    std::string text;
    for (const std::string& item : items) text += item + "<0D><0A>";
    return text;
}

// Every byte from 0x80 to 0xFF, sixteen to a word, and how a reader shows them.
std::string high_byte_lines() {
    std::string text;
    for (int row = 0x80; row < 0x100; row += 16) {
        for (int byte = row; byte < row + 16; ++byte) text += static_cast<char>(byte);
        text += "\r\n";
    }
    return text;
}

std::string high_bytes_shown(const ByteShown& shown) {
    std::string text;
    for (int row = 0x80; row < 0x100; row += 16) {
        if (!text.empty()) text += ' ';
        for (int byte = row; byte < row + 16; ++byte) text += shown(static_cast<unsigned char>(byte));
    }
    return text;
}

const std::string default_font_table = "{\\f0\\fmodern Courier New;}{\\f8\\fswiss Arial;}{\\f16\\froman Times New;}";

std::vector<Document> fixtures() {
    std::vector<Document> list = {
        {Group::fixture, "STYLES.DOC",
         unescape(plain_head + lines({"plain <1B><81>bold<1B><80> <1B><84>italic<1B><80> <1B><88>under<1B><80> "
                                      "<1B><82>struck<1B><80> <1B><90>up<1B><80> <1B><A0>down<1B><80> plain"})),
         "", "plain bold italic under struck up down plain", "", ""},
        {Group::fixture, "HEADER.DOC",
         unescape("<1F>06603050503<0D><0A><1F>1A{b}\\c<1F>Page #<1F>Draft<0D><0A><1F>2<1F>- # -<1F><0D><0A>"
                  "<1F>9[" +
                  std::string(63, '.') + "]<0D><0A>" + lines({"Body text."})),
         "", "Body text.", "", ""},
        {Group::fixture, "ALIGN.DOC",
         document_head +
             unescape(lines({"<1D><1D><1D><1D><1D><1D><1D>Title!",
                             "<1D><1D><1D><1D><1D><1D><1D><1D><1D><1D><1D><1D><1D><1D>Right!", "Left text"})),
         "", "Title! Right! Left text", "", ""},
        {Group::fixture, "INDENT.DOC",
         unescape(plain_head + lines({"1.<1D><1C><1C>Item text<1E>", "<1D><1C><1C><1C><1C>more.", "After."})), "",
         "1. Item text more. After.", "", ""},
        {Group::fixture, "TABS.DOC",
         unescape("<1F>06603050503<0D><0A><1F>9[....#....<7F>" + std::string(53, '.') + "]<0D><0A>" +
                  lines({"Name<1D>12.5<1D>end"})),
         "", "Name 12.5 end", "", ""},
        {Group::fixture, "PAGES.DOC", unescape(plain_head + lines({"First page.", "<0C>Second page."})), "",
         "First page. Second page.", "", ""},
        {Group::fixture, "BRACES.DOC", unescape(plain_head + lines({"a {b} c\\d }{ e"})), "", "a {b} c\\d }{ e", "",
         ""},
        // Format lines other than rulers (footnote settings, a picture) are no text.
        {Group::fixture, "FORMAT.DOC",
         unescape(plain_head + lines({"Before.", "<1F>F01100000001", "<1F>80030000001\\GEMPAC.IMG", "After."})), "",
         "Before. After.", "", ""},
        // Margins in inches that are not whole twips.
        {Group::fixture, "MARGINS.DOC", unescape(plain_head + lines({"Margins."})),
         "\"BRASKO - Status File\"\r\n\"" + default_font_table +
             "\"\r\n\"\\f0 \\fs24 \",\"\\f0 \\fs20 \",\"\\f0 \\fs15 \",\"\\f0 \\fs48 \"\r\n\"0.35\"\r\n"
             "\"0.33\",\"0.7777\",\"0.2\",\"-0.0001\"\r\n\"YES\"\r\n",
         "Margins.", "", ""},
    };
    // Code page 437 bytes under the default font table and under font tables
    // that name a character set: LibreOffice follows the font's charset,
    // pandoc reads every byte as Latin-1 whatever the RTF says.
    const std::string high = unescape(plain_head) + high_byte_lines();
    list.push_back({Group::fixture, "HIGHDEF.DOC", high, "", high_bytes_shown(libreoffice_ansi_byte),
                    high_bytes_shown(latin1_byte), ""});
    list.push_back({Group::fixture, "HIGH254.DOC", high,
                    settings_with_font_table("{\\f0\\fmodern\\fcharset254 Courier New;}{\\f8\\fswiss Arial;}"
                                             "{\\f16\\froman Times New;}"),
                    high_bytes_shown(cp437_byte), high_bytes_shown(latin1_byte), ""});
    list.push_back({Group::fixture, "HIGHCPG.DOC", high,
                    settings_with_font_table("{\\f0\\fmodern\\cpg437 Courier New;}{\\f8\\fswiss Arial;}"
                                             "{\\f16\\froman Times New;}"),
                    high_bytes_shown(cp437_byte), high_bytes_shown(latin1_byte), ""});
    // Charset 255 is the OEM code page, which LibreOffice takes as 850: its
    // letters agree with 437, its box and Greek bytes do not.
    const std::string letters = unescape(plain_head + lines({"<84><94><81><E1><82> <8E><99><9A><A0><A1><A2><A3><A4>"}));
    list.push_back({Group::fixture, "LETTERS.DOC", letters,
                    settings_with_font_table("{\\f0\\fmodern\\fcharset255 Courier New;}{\\f8\\fswiss Arial;}"
                                             "{\\f16\\froman Times New;}"),
                    "\u00e4\u00f6\u00fc\u00df\u00e9 \u00c4\u00d6\u00dc\u00e1\u00ed\u00f3\u00fa\u00f1",
                    "\u0084\u0094\u0081\u00e1\u0082 \u008e\u0099\u009a\u00a0\u00a1\u00a2\u00a3\u00a4", ""});
    return list;
}

std::string read_bytes(const fs::path& path) { return read_file(path); }

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::vector<Document> examples() {
    std::vector<Document> list;
    const fs::path folder = source_dir() / "examples";
    if (!fs::is_directory(folder)) return list;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file() || upper(entry.path().extension().string()) != ".DOC") continue;
        Document document{Group::example, entry.path().filename().string(), read_bytes(entry.path()), "", "", "", ""};
        const fs::path settings = folder / (entry.path().stem().string() + ".inf");
        if (fs::exists(settings)) document.settings = read_bytes(settings);
        const fs::path expected = folder / "expected" / (upper(entry.path().stem().string()) + ".RTF");
        if (fs::exists(expected)) document.expected_rtf = read_bytes(expected);
        list.push_back(std::move(document));
    }
    return list;
}

fs::path real_documents_folder() { return source_dir() / ".." / "shared" / "realdocs"; }

std::vector<Document> real_documents() {
    std::vector<Document> list;
    if (!fs::is_directory(real_documents_folder())) return list;
    for (const auto& entry : fs::directory_iterator(real_documents_folder())) {
        if (!entry.is_regular_file() || upper(entry.path().extension().string()) != ".DOC") continue;
        list.push_back({Group::real, entry.path().filename().string(), read_bytes(entry.path()), "", "", "", ""});
    }
    return list;
}

const std::vector<Document>& all_documents() {
    static const std::vector<Document> list = [] {
        std::vector<Document> all = fixtures();
        for (auto* more : {&examples, &real_documents}) {
            std::vector<Document> found = more();
            std::sort(found.begin(), found.end(), [](const Document& a, const Document& b) { return a.name < b.name; });
            all.insert(all.end(), found.begin(), found.end());
        }
        return all;
    }();
    return list;
}

const char* group_name(Group group) {
    switch (group) {
        case Group::fixture:
            return "fixture";
        case Group::example:
            return "example";
        case Group::real:
            return "real";
    }
    return "";
}

// The name the program gives the RTF file: the name up to its first ".", upper case.
std::string rtf_name_for(const std::string& document_name) {
    return upper(document_name.substr(0, document_name.find('.'))) + ".RTF";
}

// What converting one document gave.
struct Outcome {
    RunResult run;
    bool document_unchanged = false;
    fs::path rtf_path;
    std::string rtf;
    std::string key;  // unique file stem for the readers' outputs
};

// Every document converted once a process, in a directory of its own.
class Library {
public:
    Library() {
        std::string pattern = (fs::temp_directory_path() / "brasko-readers-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch directory");
        root_ = pattern;
        std::cout << "LibreOffice: " << program_version("soffice") << "\npandoc: " << program_version("pandoc") << "\n";
        const std::vector<Document>& documents = all_documents();
        for (std::size_t i = 0; i < documents.size(); ++i) outcomes_.push_back(convert(documents[i], i));
    }
    ~Library() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const Outcome& outcome(std::size_t index) const { return outcomes_.at(index); }

    // LibreOffice's output of a document in a format ("txt", "html", "fodt");
    // all documents go through each format in one call, on first use.
    std::string libreoffice(std::size_t index, const std::string& extension) {
        if (!libreoffice_done_) run_libreoffice();
        return read_file(root_ / ("lo-" + extension) / (outcomes_.at(index).key + "." + extension));
    }

    const std::string& libreoffice_log() const { return libreoffice_log_; }
    const fs::path& root() const { return root_; }

private:
    Outcome convert(const Document& document, std::size_t index) {
        Outcome outcome;
        outcome.key = std::string(group_name(document.group)) + "-" + std::to_string(index);
        const fs::path directory = root_ / outcome.key;
        fs::create_directories(directory);
        const fs::path document_path = directory / document.name;
        write_file(document_path, document.bytes);
        if (!document.settings.empty()) write_file(directory / "BRASKO.inf", document.settings);
        const std::uint64_t before = file_checksum(document_path);
        outcome.run = run_brasko(directory, document.name);
        outcome.document_unchanged =
            file_checksum(document_path) == before && read_file(document_path) == document.bytes;
        outcome.rtf_path = directory / rtf_name_for(document.name);
        outcome.rtf = read_file(outcome.rtf_path);
        if (fs::exists(outcome.rtf_path)) {
            fs::create_directories(root_ / "rtf");
            fs::create_symlink(outcome.rtf_path, root_ / "rtf" / (outcome.key + ".rtf"));
        }
        return outcome;
    }

    void run_libreoffice() {
        libreoffice_done_ = true;
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(root_ / "rtf")) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        // Three formats side by side, each soffice with a profile of its own.
        std::vector<std::pair<std::string, std::string>> formats = {
            {"txt", "txt:Text"}, {"html", "html"}, {"fodt", "fodt"}};
        std::string command;
        for (const auto& [extension, filter] : formats) {
            const fs::path out = root_ / ("lo-" + extension);
            fs::create_directories(out);
            std::string one = "soffice --headless --norestore -env:UserInstallation=file://" +
                              (out / "profile").string() + " --convert-to '" + filter + "' --outdir '" + out.string() +
                              "'";
            for (const fs::path& file : files) one += " '" + file.string() + "'";
            command += "(" + one + ") >'" + (out / "log").string() + "' 2>&1 & ";
        }
        command += "wait";
        run_command(command);
        for (const auto& [extension, filter] : formats)
            libreoffice_log_ += read_file(root_ / ("lo-" + extension) / "log");
    }

    fs::path root_;
    std::vector<Outcome> outcomes_;
    bool libreoffice_done_ = false;
    std::string libreoffice_log_;
};

Library& library() {
    static Library instance;
    return instance;
}

#define SKIP_WITHOUT_READER(program, label)                                                  \
    do {                                                                                     \
        if (!program_available(program)) GTEST_SKIP() << label " is not installed: skipped"; \
    } while (false)

class ReaderDocument : public ::testing::TestWithParam<std::size_t> {
protected:
    const Document& document() const { return all_documents().at(GetParam()); }
    const Outcome& outcome() const { return library().outcome(GetParam()); }
    // The words a reader must show, worked out from the document's bytes.
    std::vector<VisibleWord> words(const ByteShown& shown) const { return visible_words(document().bytes, shown); }
};

TEST_P(ReaderDocument, WellFormedRtfAndTheDocumentUnchanged) {
    const Outcome& result = outcome();
    EXPECT_EQ(result.run.status, 0) << result.run.output;
    EXPECT_NE(result.run.output.find("Successfully created new file : " + rtf_name_for(document().name)),
              std::string::npos)
        << result.run.output;
    EXPECT_TRUE(result.document_unchanged);
    EXPECT_EQ(rtf_problems(result.rtf), "");
    if (!document().expected_rtf.empty()) {
        EXPECT_EQ(escape(result.rtf), escape(document().expected_rtf));
    }
}

TEST_P(ReaderDocument, LibreOfficeShowsTheText) {
    SKIP_WITHOUT_READER("soffice", "LibreOffice (soffice)");
    const std::string text = library().libreoffice(GetParam(), "txt");
    ASSERT_FALSE(text.empty()) << "no text from LibreOffice\n" << library().libreoffice_log();
    if (document().group == Group::fixture) {
        EXPECT_EQ(collapse_blanks(text), document().visible);
    } else {
        ASSERT_GT(words(libreoffice_ansi_byte).size(), 20u);
        EXPECT_EQ(compare_words(words(libreoffice_ansi_byte), text), "");
    }
}

TEST_P(ReaderDocument, PandocShowsTheText) {
    SKIP_WITHOUT_READER("pandoc", "pandoc");
    // Its HTML, not its plain text: the plain writer marks superscripts with "^(...)".
    const CommandResult html = pandoc_convert(outcome().rtf_path, "html");
    ASSERT_EQ(html.status, 0) << html.output;
    const std::string text = html_text(html.output);
    if (document().group == Group::fixture) {
        const std::string& expected =
            document().pandoc_visible.empty() ? document().visible : document().pandoc_visible;
        EXPECT_EQ(collapse_blanks(text), expected);
    } else {
        ASSERT_GT(words(latin1_byte).size(), 20u);
        EXPECT_EQ(compare_words(words(latin1_byte), text), "");
    }
    const CommandResult plain = pandoc_convert(outcome().rtf_path, "plain");
    EXPECT_EQ(plain.status, 0) << plain.output;
}

std::string parameter_name(const ::testing::TestParamInfo<std::size_t>& info) {
    const Document& document = all_documents().at(info.param);
    std::string name = std::string(group_name(document.group)) + "_";
    for (char c : document.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

std::vector<std::size_t> document_indexes() {
    std::vector<std::size_t> indexes(all_documents().size());
    for (std::size_t i = 0; i < indexes.size(); ++i) indexes[i] = i;
    return indexes;
}

INSTANTIATE_TEST_SUITE_P(Documents, ReaderDocument, ::testing::ValuesIn(document_indexes()), parameter_name);

std::size_t fixture_index(const std::string& name) {
    const std::vector<Document>& documents = all_documents();
    for (std::size_t i = 0; i < documents.size(); ++i) {
        if (documents[i].group == Group::fixture && documents[i].name == name) return i;
    }
    throw std::runtime_error("no fixture " + name);
}

TEST(WellFormedCorpus, HoldsTheRealDocuments) {
    // The real documents lie beside the repository; without them the suite proves little.
    EXPECT_GE(real_documents().size(), 10u) << real_documents_folder();
}

TEST(LibreOfficeLayout, StyledRunsComeOutStyled) {
    SKIP_WITHOUT_READER("soffice", "LibreOffice (soffice)");
    const std::vector<HtmlRun> runs = html_runs(library().libreoffice(fixture_index("STYLES.DOC"), "html"));
    EXPECT_EQ(text_inside(runs, "b"), "bold");
    EXPECT_EQ(text_inside(runs, "i"), "italic");
    EXPECT_EQ(text_inside(runs, "u"), "under");
    EXPECT_EQ(text_inside(runs, "strike"), "struck");
    EXPECT_EQ(text_inside(runs, "sup"), "up");
    EXPECT_EQ(text_inside(runs, "sub"), "down");
}

TEST(PandocLayout, StyledRunsComeOutStyled) {
    SKIP_WITHOUT_READER("pandoc", "pandoc");
    const CommandResult html = pandoc_convert(library().outcome(fixture_index("STYLES.DOC")).rtf_path, "html");
    const std::vector<HtmlRun> runs = html_runs(html.output);
    EXPECT_EQ(text_inside(runs, "strong"), "bold");
    EXPECT_EQ(text_inside(runs, "em"), "italic");
    EXPECT_EQ(text_inside(runs, "u"), "under");
    EXPECT_EQ(text_inside(runs, "del"), "struck");
    EXPECT_EQ(text_inside(runs, "sup"), "up");
    // pandoc 2.17's RTF reader knows \sub but not \dn, so "down" shows unstyled there.
}

TEST(LibreOfficeLayout, HeaderAndFooterCarryThePageNumber) {
    SKIP_WITHOUT_READER("soffice", "LibreOffice (soffice)");
    const std::size_t index = fixture_index("HEADER.DOC");
    const std::string html = library().libreoffice(index, "html");
    const std::string header = html_element(html, "<div title=\"header\">");
    const std::string footer = html_element(html, "<div title=\"footer\">");
    EXPECT_NE(header.find("<sdfield type=PAGE"), std::string::npos) << header;
    EXPECT_NE(footer.find("<sdfield type=PAGE"), std::string::npos) << footer;
    // Braces and the backslash of a header part are its text, not RTF.
    const std::string header_text = collapse_blanks(html_text(header));
    EXPECT_TRUE(header_text.starts_with("A{b}\\c Page ") && header_text.ends_with(" Draft")) << header_text;
    const std::string fodt = library().libreoffice(index, "fodt");
    const std::size_t header_start = fodt.find("<style:header>");
    const std::size_t footer_start = fodt.find("<style:footer>");
    ASSERT_NE(header_start, std::string::npos);
    ASSERT_NE(footer_start, std::string::npos);
    EXPECT_NE(fodt.find("<text:page-number", header_start), std::string::npos);
    EXPECT_NE(fodt.find("<text:page-number", footer_start), std::string::npos);
    // The header's centre and right tab stops: half the 65 text columns and all of them.
    EXPECT_EQ(fodt_tab_stops(fodt_paragraph_style(fodt, "A{b}\\c")),
              (std::vector<std::string>{"3.2in:center", "6.5in:right"}));
}

TEST(LibreOfficeLayout, CentredAndRightAlignedLinesAreAligned) {
    SKIP_WITHOUT_READER("soffice", "LibreOffice (soffice)");
    const std::size_t index = fixture_index("ALIGN.DOC");
    const std::string html = library().libreoffice(index, "html");
    EXPECT_NE(enclosing_tag(html, "Title!", "p").find("align=\"center\""), std::string::npos);
    EXPECT_NE(enclosing_tag(html, "Right!", "p").find("align=\"right\""), std::string::npos);
    const std::string left = enclosing_tag(html, "Left text", "p");
    EXPECT_EQ(left.find("align=\"center\""), std::string::npos) << left;
    EXPECT_EQ(left.find("align=\"right\""), std::string::npos) << left;
    const std::string fodt = library().libreoffice(index, "fodt");
    EXPECT_NE(fodt_paragraph_style(fodt, "Title!").find("fo:text-align=\"center\""), std::string::npos);
    EXPECT_NE(fodt_paragraph_style(fodt, "Right!").find("fo:text-align=\"end\""), std::string::npos);
}

TEST(LibreOfficeLayout, HangingIndentStandsWhereTheFillBytesPutIt) {
    SKIP_WITHOUT_READER("soffice", "LibreOffice (soffice)");
    const std::size_t index = fixture_index("INDENT.DOC");
    // Five columns at ten to the inch: the text hangs half an inch in, its number at the margin.
    const std::string paragraph = enclosing_tag(library().libreoffice(index, "html"), "Item text", "p");
    EXPECT_NE(paragraph.find("margin-left: 0.5in; text-indent: -0.5in"), std::string::npos) << paragraph;
    const std::string style = fodt_paragraph_style(library().libreoffice(index, "fodt"), "Item text");
    EXPECT_NE(style.find("fo:margin-left=\"0.5in\""), std::string::npos) << style;
    EXPECT_NE(style.find("fo:text-indent=\"-0.5in\""), std::string::npos) << style;
    EXPECT_NE(library().libreoffice(index, "txt").find("1.\tItem text more."), std::string::npos);
    // The next paragraph starts at the margin again.
    const std::string after = fodt_paragraph_style(library().libreoffice(index, "fodt"), "After.");
    EXPECT_EQ(after.find("fo:margin-left=\"0.5in\""), std::string::npos) << after;
}

TEST(LibreOfficeLayout, TabStopsStandWhereTheRulerPutsThem) {
    SKIP_WITHOUT_READER("soffice", "LibreOffice (soffice)");
    const std::size_t index = fixture_index("TABS.DOC");
    // "#" in column 6 is a decimal stop, 0x7F in column 11 a left stop: 5 and 10 columns in.
    const std::string style = fodt_paragraph_style(library().libreoffice(index, "fodt"), "Name");
    EXPECT_EQ(fodt_tab_stops(style), (std::vector<std::string>{"0.5in:char", "1in"})) << style;
    EXPECT_NE(library().libreoffice(index, "txt").find("Name\t12.5\tend"), std::string::npos);
}

TEST(LibreOfficeLayout, PageBreaksBreakThePage) {
    SKIP_WITHOUT_READER("soffice", "LibreOffice (soffice)");
    const std::size_t index = fixture_index("PAGES.DOC");
    const std::string html = library().libreoffice(index, "html");
    EXPECT_NE(enclosing_tag(html, "Second page.", "p").find("page-break-before: always"), std::string::npos);
    EXPECT_EQ(enclosing_tag(html, "First page.", "p").find("page-break-before"), std::string::npos);
    EXPECT_NE(
        fodt_paragraph_style(library().libreoffice(index, "fodt"), "Second page.").find("fo:break-before=\"page\""),
        std::string::npos);
}

}  // namespace
