// Every real First Word document converted by the real program, set by
// LibreOffice as a PDF and read back with pdftotext: how many of the
// document's own lines come out as one line of the PDF with the same words,
// how wide LibreOffice sets the text, how far paragraphs are indented.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "readers/layout_support.h"
#include "readers/reader_support.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace brasko::test;

// ---- the checkers the layout tests lean on ----

TEST(Checkers, LayoutTakesTheDocumentsOwnLines) {
    const std::string document = unescape(
        "<1F>06603050503<0D><0A><1F>1Head<1F>#<1F><0D><0A><1F>2<1F>- # -<1F><0D><0A><1F>9[....]111<0D><0A>"
        "<0B><13>Das<1E><1C>Betriebs<19><0D><0A>system<1B><81>!<1B><80><1E><1D>x<84><0D><0A><0D><0A><1B><80><0D><0A>"
        "<0C><1F>9[..]<0D><0A><1F>F01100000001<0D><0A>{<0D><0A><1A>after<0D><0A>");
    EXPECT_EQ(document_text_lines(document, libreoffice_ansi_byte),
              (std::vector<std::string>{"Das Betriebs-", "system! x\u201e", "{"}));
    const RunningLines running = running_lines(document, libreoffice_ansi_byte);
    EXPECT_EQ(running.header, "Head #");
    EXPECT_EQ(running.footer, "- # -");
    // The code stands after the ruler's last "]": elite, six columns.
    const FirstRuler ruler = first_ruler(document);
    EXPECT_EQ(ruler.columns, 6u);
    EXPECT_EQ(ruler.pitch, 12);
}

TEST(Checkers, LayoutDropsRunningLinesAndFindsLinesInOrder) {
    const std::string raw = "Head 1\nOne  two\n  three \n\n- 1 -\n\fHead 12\nfour\n- 12 -\n\fHead 3\n- 4 -\n\f";
    const std::vector<std::string> body = pdf_body_lines(raw, {"Head #", "- # -"});
    EXPECT_EQ(body, (std::vector<std::string>{"One two", "three", "four"}));
    // Without a header every first line is text.
    EXPECT_EQ(pdf_body_lines("Head 1\nx\n", {"", ""}), (std::vector<std::string>{"Head 1", "x"}));
    // In order, each shown line once: the second "a" has none left, "x" is not shown.
    EXPECT_EQ(lines_found_in_order({"a", "x", "b", "c", "a"}, {"a", "b", "z", "c"}),
              (std::vector<bool>{true, false, true, true, false}));
    // A line shown out of order is found only once the order allows.
    EXPECT_EQ(lines_found_in_order({"a", "b", "c", "d"}, {"c", "d", "a"}),
              (std::vector<bool>{false, false, true, true}));
}

TEST(Checkers, LayoutMeasuresTheRtfPageAndThePdf) {
    const RtfPage page = rtf_page(
        "{\\rtf1\\margl1152\\margr-720\\paperw11952 \\li300 a\\\\li9000 \\'e4\\line "
        "\\li720 \\fi-720 wide\\par \\li0 }");
    EXPECT_EQ(page.paper_width, 11952);
    EXPECT_EQ(page.left_margin, 1152);
    EXPECT_EQ(page.right_margin, -720);
    EXPECT_EQ(page.widest_indent, 720);  // the escaped backslash's "li9000" is text
    EXPECT_TRUE(page.after_widest.starts_with(" \\fi-720 wide")) << page.after_widest;
    const PdfExtent extent = pdf_extent(
        "<doc><page width=\"597.6\"><word xMin=\"57.5\" yMin=\"1\" xMax=\"60\" yMax=\"2\">a</word>"
        "<word xMin=\"100\" yMin=\"1\" xMax=\"138\" yMax=\"2\">b</word></page><page width=\"597.6\"></page>"
        "<page width=\"597.6\"><word xMin=\"300\" xMax=\"310\">c</word></page><page width=\"597.6\"></page></doc>");
    EXPECT_EQ(extent.pages, 4u);
    EXPECT_EQ(extent.blank_pages, 1u);
    EXPECT_EQ(extent.trailing_blank_pages, 1u);
    EXPECT_EQ(extent.words, 3u);
    EXPECT_DOUBLE_EQ(extent.widest_points, 80.5);
}

TEST(Checkers, LayoutFindsWhereLinesStartAndFirstWordsPages) {
    // Fills, soft spaces and blanks take a column each; style pairs and the keep pair none.
    const std::string document = unescape(
        "<1F>0060101010100<0D><0A><1F>9[....]<0D><0A><1C><1C>ab<0D><0A><0B><02><1B><81> <1E>c<0D><0A>"
        "<1F>9[..]1100<0D><0A>x<0D><0A><0D><0A><0C><0D><0A><0C>y<0D><0A><0C><1F>9[.]<0D><0A>z<0D><0A>");
    const std::vector<LineStart> starts = document_line_starts(document);
    ASSERT_EQ(starts.size(), 5u);
    EXPECT_EQ(starts[0].column, 2);
    EXPECT_EQ(starts[0].pitch, 10);
    EXPECT_EQ(starts[1].column, 2);
    EXPECT_EQ(starts[2].column, 0);
    EXPECT_EQ(starts[2].pitch, 12);  // the ruler's code behind its "]"
    // A body of 6 - 4 = 2 lines: "ab" and the next fill page 1, "x" and the
    // empty line page 2; the lone page break opens page 3, "y" stands on it
    // (its break finds the page empty), the ruler's break opens page 4 for "z".
    EXPECT_EQ(first_word_pages(document), 4u);
    // Margins that leave no body: 54 lines a page.
    EXPECT_EQ(first_word_pages(unescape("<1F>0040101010100<0D><0A><1F>9[.]<0D><0A>a<0D><0A>b<0D><0A>")), 1u);
}

TEST(Checkers, LayoutPlacesPdfLinesAndCountsRtfWords) {
    // The raw text gives the number behind the tab last; the boxes set it on the first line.
    const std::string raw = "Head 1\nTitle 13\n  Next one\nTitle\n\f";
    const std::string boxes =
        "<page width=\"1\"><word xMin=\"50\" yMin=\"10\" xMax=\"60\" yMax=\"2\">Head</word>"
        "<word xMin=\"62\" yMin=\"10\">1</word><word xMin=\"72\" yMin=\"20\">Title</word>"
        "<word xMin=\"200\" yMin=\"20.4\">13</word><word xMin=\"93.6\" yMin=\"30\">Next</word>"
        "<word xMin=\"130\" yMin=\"30\">one</word><word xMin=\"57.6\" yMin=\"40\">Title</word></page>";
    const std::vector<double> starts = pdf_body_line_starts(raw, boxes, {"Head #", ""});
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_DOUBLE_EQ(starts[0], 72);
    EXPECT_DOUBLE_EQ(starts[1], 93.6);
    EXPECT_DOUBLE_EQ(starts[2], 57.6);  // the second "Title" line, not the first again
    EXPECT_TRUE(std::isnan(pdf_body_line_starts("Gone\n", boxes, {"", ""}).front()));
    EXPECT_EQ(rtf_word_count("\\strike a\\strike0 b\\\\strike c\\striked{\\strike}\\cf1 \\cf10 ", "\\strike"), 2u);
    EXPECT_EQ(rtf_word_count("\\cf1 x\\cf10 \\cf1\\b ", "\\cf1"), 2u);
}

// ---- the real documents through LibreOffice ----

fs::path real_documents_folder() { return source_dir() / ".." / "shared" / "realdocs"; }

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The family the font table's "Courier New" is set in. Line breaks hold only
// with its widths (Liberation Mono has them); DejaVu Sans Mono is wider.
std::string courier_new_family() {
    if (!program_available("fc-match")) return "unknown (no fc-match)";
    return run_command("fc-match -f '%{family}' 'Courier New'").output;
}

bool courier_new_widths() {
    const std::string family = courier_new_family();
    return family.find("Courier New") != std::string::npos || family.find("Liberation Mono") != std::string::npos ||
           family.find("Cousine") != std::string::npos;
}

// One real document, converted and set as a PDF.
struct LaidOut {
    std::string name;
    RunResult conversion;
    bool pdf_made = false;
    std::vector<std::string> lines;  // the document's own text lines
    std::vector<bool> found;         // which of them come out as a line of the PDF
    FirstRuler ruler;
    RtfPage page;
    PdfExtent extent;
    std::size_t columns_off = 0;      // lines found whose first word stands 3 columns or more from First Word's
    std::size_t columns_unknown = 0;  // lines found whose first word's place the PDF's two texts did not agree on
    std::vector<std::string> first_lines_off;  // a few of them, with First Word's column and the PDF's
    std::size_t first_word_pages = 0;
    std::size_t struck_spans = 0;  // \strike words in the RTF
    std::size_t grey_spans = 0;    // \cf1 words in the RTF
};

std::size_t found_count(const LaidOut& document) {
    return static_cast<std::size_t>(std::count(document.found.begin(), document.found.end(), true));
}

double ruler_inches(const LaidOut& document) {
    return static_cast<double>(document.ruler.columns) / document.ruler.pitch;
}

long text_width_twips(const RtfPage& page) { return page.paper_width - page.left_margin - page.right_margin; }

// Every letter beyond ASCII as one "?", on both sides: the lines are held
// against each other whatever character set the letters were written in.
std::string fold_letters(std::string_view utf8) {
    std::string out;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else if (byte >= 0xC0) {
            out += '?';
        }
    }
    return out;
}

std::vector<std::string> folded(std::vector<std::string> lines) {
    for (std::string& line : lines) line = fold_letters(line);
    return lines;
}

// Lines found whose first word the PDF sets 3 columns or more from where
// First Word showed it, measured from the RTF's left margin at the line's pitch.
void count_columns_off(LaidOut& document, const std::vector<LineStart>& starts, const std::vector<std::size_t>& places,
                       const std::vector<double>& pdf_starts) {
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (places[i] == std::string_view::npos || starts[i].column < 0) continue;
        const double x = places[i] < pdf_starts.size() ? pdf_starts[places[i]] : std::nan("");
        if (std::isnan(x)) {
            ++document.columns_unknown;
            continue;
        }
        const double column = (x * 20.0 - static_cast<double>(document.page.left_margin)) * starts[i].pitch / 1440.0;
        if (std::abs(std::lround(column) - starts[i].column) < 3) continue;
        ++document.columns_off;
        if (document.first_lines_off.size() < 3) {
            document.first_lines_off.push_back(std::to_string(starts[i].column) + " -> " +
                                               std::to_string(std::lround(column)) + ": " +
                                               document.lines[i].substr(0, 50));
        }
    }
}

// Every real document converted with the options given, then all set by one
// soffice call (it is slow to start) and read back, once a process for each
// set of options, in a directory of its own.
class Layouts {
public:
    explicit Layouts(const std::string& options) {
        std::string pattern = (fs::temp_directory_path() / "brasko-layout-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch directory");
        root_ = pattern;
        std::vector<fs::path> entries;
        for (const auto& entry : fs::directory_iterator(real_documents_folder())) {
            if (entry.is_regular_file() && upper(entry.path().extension().string()) == ".DOC")
                entries.push_back(entry.path());
        }
        std::sort(entries.begin(), entries.end(),
                  [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
        std::vector<fs::path> rtf_files;
        std::vector<std::string> bytes;
        for (const fs::path& path : entries) {
            LaidOut document;
            document.name = path.filename().string();
            bytes.push_back(read_file(path));
            const fs::path directory = root_ / std::to_string(documents_.size());
            fs::create_directories(directory);
            write_file(directory / document.name, bytes.back());
            // The pictures beside every document, as the documents that name them expect.
            if (fs::is_directory(real_documents_folder() / "pictures")) {
                for (const auto& picture : fs::directory_iterator(real_documents_folder() / "pictures")) {
                    fs::copy_file(picture.path(), directory / picture.path().filename());
                }
            }
            document.conversion = run_brasko(directory, options + document.name);
            rtf_files.push_back(directory / rtf_name(document.name));
            documents_.push_back(std::move(document));
        }
        const fs::path pdf_folder = root_ / "pdf";
        log_ = libreoffice_convert(rtf_files, pdf_folder, "pdf").output;
        for (std::size_t i = 0; i < documents_.size(); ++i) {
            LaidOut& document = documents_[i];
            const std::string rtf = read_file(rtf_files[i]);
            const fs::path pdf = pdf_folder / (rtf_files[i].stem().string() + ".pdf");
            const fs::path raw = fs::path(pdf).replace_extension(".txt");
            const fs::path boxes = fs::path(pdf).replace_extension(".html");
            document.pdf_made = fs::exists(pdf) && fs::file_size(pdf) > 0;
            const RunResult text = run_command("pdftotext -raw -enc UTF-8 '" + pdf.string() + "' '" + raw.string() +
                                               "' && pdftotext -bbox '" + pdf.string() + "' '" + boxes.string() + "'");
            if (text.status != 0) log_ += text.output;
            const RunningLines running = running_lines(bytes[i], libreoffice_ansi_byte);
            RunningLines folded_running{fold_letters(running.header), fold_letters(running.footer)};
            const std::string raw_text = fold_letters(read_file(raw));
            const std::string boxes_html = read_file(boxes);
            document.lines = folded(document_text_lines(bytes[i], libreoffice_ansi_byte));
            const std::vector<std::size_t> places =
                lines_matched_in_order(document.lines, pdf_body_lines(raw_text, folded_running));
            for (const std::size_t place : places) document.found.push_back(place != std::string_view::npos);
            document.ruler = first_ruler(bytes[i]);
            document.page = rtf_page(rtf);
            document.extent = pdf_extent(boxes_html);
            count_columns_off(document, document_line_starts(bytes[i]), places,
                              pdf_body_line_starts(raw_text, fold_letters(boxes_html), folded_running));
            document.first_word_pages = first_word_pages(bytes[i]);
            document.struck_spans = rtf_word_count(rtf, "\\strike");
            document.grey_spans = rtf_word_count(rtf, "\\cf1");
        }
    }
    ~Layouts() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    Layouts(const Layouts&) = delete;
    Layouts& operator=(const Layouts&) = delete;

    const std::vector<LaidOut>& documents() const { return documents_; }

    // The document of that file name; a failure (and nullptr) when there is none.
    const LaidOut* document(const std::string& name) const {
        for (const LaidOut& document : documents_) {
            if (document.name == name) return &document;
        }
        ADD_FAILURE() << "no real document " << name;
        return nullptr;
    }

    // What soffice and pdftotext said.
    const std::string& log() const { return log_; }

private:
    // The name the program gives the RTF file: the name up to its first ".", upper case.
    static std::string rtf_name(const std::string& document_name) {
        return upper(document_name.substr(0, document_name.find('.'))) + ".RTF";
    }

    fs::path root_;
    std::vector<LaidOut> documents_;
    std::string log_;
};

const Layouts& layouts() {
    static const Layouts instance("");
    return instance;
}

// The same with First Word's layout kept.
const Layouts& kept_layouts() {
    static const Layouts instance("--keep-layout ");
    return instance;
}

// One row a document: its lines and those found, the ruler's width, the text
// width the RTF asks for and the one LibreOffice sets, the PDF's pages, and the
// widest left indent against the RTF's text width.
std::string layout_table(const std::vector<LaidOut>& documents) {
    std::string table = "document        lines matched      %   ruler  RTF text  PDF text  pages blank  widest \\li\n";
    char row[160];
    for (const LaidOut& document : documents) {
        const std::size_t found = found_count(document);
        const double share = document.lines.empty()
                                 ? 0
                                 : 100.0 * static_cast<double>(found) / static_cast<double>(document.lines.size());
        const long width = text_width_twips(document.page);
        std::snprintf(
            row, sizeof row, "%-14s %6zu %7zu %5.1f%% %5.2fin  %6.2fin  %6.2fin %6zu %5zu  %6ld (%3.0f%%)\n",
            document.name.c_str(), document.lines.size(), found, share, ruler_inches(document),
            static_cast<double>(width) / 1440.0, document.extent.widest_points / 72.0, document.extent.pages,
            document.extent.blank_pages, document.page.widest_indent,
            width > 0 ? 100.0 * static_cast<double>(document.page.widest_indent) / static_cast<double>(width) : 0.0);
        table += row;
    }
    return table;
}

// The faithful page: what a reader of old documents sees as First Word showed them.
const Layouts& faithful_layouts() {
    static const Layouts instance("--as-shown ");
    return instance;
}

bool every_line_found(const LaidOut& document) { return found_count(document) == document.lines.size(); }

// One row a document and a row of sums: the lines, those found, those found
// whose first word stands 3 columns or more from First Word's (and those
// whose place the PDF left unknown), the PDF's pages against First Word's,
// the struck and the grey spans of the RTF.
std::string measures_table(const std::vector<LaidOut>& documents) {
    std::string table = "document        lines  as shown  off 3+ (unknown)  pages  First Word  struck  grey\n";
    char row[160];
    std::size_t lines = 0, found = 0, off = 0, unknown = 0, struck = 0, grey = 0, all_found = 0, pages_right = 0;
    for (const LaidOut& document : documents) {
        std::snprintf(row, sizeof row, "%-14s %6zu %9zu %7zu %9zu %6zu %11zu %7zu %5zu%s\n", document.name.c_str(),
                      document.lines.size(), found_count(document), document.columns_off, document.columns_unknown,
                      document.extent.pages, document.first_word_pages, document.struck_spans, document.grey_spans,
                      document.extent.pages == document.first_word_pages ? "" : "  pages differ");
        table += row;
        lines += document.lines.size();
        found += found_count(document);
        off += document.columns_off;
        unknown += document.columns_unknown;
        struck += document.struck_spans;
        grey += document.grey_spans;
        all_found += every_line_found(document);
        pages_right += document.extent.pages == document.first_word_pages;
    }
    for (const LaidOut& document : documents) {
        for (const std::string& line : document.first_lines_off)
            table += "  " + document.name + " column " + line + "\n";
    }
    std::snprintf(row, sizeof row, "%-14s %6zu %9zu %7zu %9zu %6s %11s %7zu %5zu\n", "total", lines, found, off,
                  unknown, "", "", struck, grey);
    table += row;
    std::snprintf(row, sizeof row, "documents: %zu; every line as shown in %zu; First Word's page count in %zu\n",
                  documents.size(), all_found, pages_right);
    table += row;
    return table;
}

#define SKIP_WITHOUT_LAYOUT_TOOLS()                                                                                 \
    do {                                                                                                            \
        if (!fs::is_directory(real_documents_folder()))                                                             \
            GTEST_SKIP() << "the real documents folder " << real_documents_folder() << " is not there: skipped";    \
        if (!program_available("soffice")) GTEST_SKIP() << "LibreOffice (soffice) is not installed: skipped";       \
        if (!program_available("pdftotext")) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed: skipped"; \
    } while (false)

// Line breaks and text widths hold only when Courier New is set with its own widths.
#define SKIP_WITHOUT_COURIER_NEW_WIDTHS()                                                                    \
    do {                                                                                                     \
        if (!courier_new_widths())                                                                           \
            GTEST_SKIP() << "a font with Courier New's widths (fonts-liberation2) is not installed: skipped" \
                         << " (Courier New is set in " << courier_new_family() << ")";                       \
    } while (false)

void print_table_and_check_conversions(const Layouts& set, const std::string& title) {
    const std::vector<LaidOut>& documents = set.documents();
    ASSERT_FALSE(documents.empty()) << real_documents_folder();
    std::cout << title << "\nLibreOffice: " << program_version("soffice")
              << "\npdftotext: " << program_version("pdftotext", "-v")
              << "\nCourier New is set in: " << courier_new_family() << "\n"
              << layout_table(documents) << measures_table(documents);
    for (const LaidOut& document : documents) {
        EXPECT_EQ(document.conversion.status, 0) << document.name << ": " << document.conversion.output;
        EXPECT_TRUE(document.pdf_made) << document.name << ": no PDF\n" << set.log();
    }
}

TEST(Layout, LayoutTable) {
    SKIP_WITHOUT_LAYOUT_TOOLS();
    print_table_and_check_conversions(layouts(), "As converted without options:");
}

TEST(Layout, KeptLayoutTable) {
    SKIP_WITHOUT_LAYOUT_TOOLS();
    print_table_and_check_conversions(kept_layouts(), "As converted with --keep-layout:");
}

TEST(Layout, FaithfulLayoutTable) {
    SKIP_WITHOUT_LAYOUT_TOOLS();
    print_table_and_check_conversions(faithful_layouts(), "As converted for the page as First Word showed it:");
}

// What must hold of every real document.

TEST(Layout, TextColumnNotNarrowerThanRuler) {
    SKIP_WITHOUT_LAYOUT_TOOLS();
    SKIP_WITHOUT_COURIER_NEW_WIDTHS();
    for (const LaidOut& document : layouts().documents()) {
        EXPECT_GT(document.extent.words, 0u) << document.name << " is blank in the PDF";
        // Trailing empty lines may fill a last page of their own; a blank page inside the text may not.
        EXPECT_EQ(document.extent.blank_pages, 0u) << document.name << " has blank pages";
        // An inch of room: a right margin that cannot go below 0 may take some of the ruler.
        EXPECT_GE(document.extent.widest_points / 72.0, ruler_inches(document) - 1.0)
            << document.name << ": the text is set narrower than the first ruler of " << document.ruler.columns
            << " columns at " << document.ruler.pitch << " to the inch";
    }
}

TEST(Layout, NoHugeIndents) {
    SKIP_WITHOUT_LAYOUT_TOOLS();
    for (const std::string name : {"LUIGI.DOC", "cmd.doc", "TVHELL.DOC"}) {
        const LaidOut* document = layouts().document(name);
        if (document == nullptr) continue;
        EXPECT_LE(2 * document->page.widest_indent, text_width_twips(document->page))
            << name << ": \\li" << document->page.widest_indent << " before \"" << document->page.after_widest << "\"";
    }
}

// Every one of the document's lines is a line of the PDF, in order.
void expect_every_line_as_shown(const Layouts& set, const std::string& name) {
    const LaidOut* document = set.document(name);
    if (document == nullptr) return;
    ASSERT_FALSE(document->lines.empty()) << name;
    std::string missing;
    for (std::size_t i = 0; i < document->lines.size(); ++i) {
        if (!document->found[i]) missing += "  " + document->lines[i] + "\n";
    }
    EXPECT_EQ(found_count(*document), document->lines.size())
        << name << ": lines not in the PDF as First Word showed them:\n"
        << missing;
}

TEST(Layout, LuigiAsFirstWordShowedIt) {
    SKIP_WITHOUT_LAYOUT_TOOLS();
    SKIP_WITHOUT_COURIER_NEW_WIDTHS();
    expect_every_line_as_shown(layouts(), "LUIGI.DOC");
}

TEST(Layout, KeptLayoutShowsEveryLineAsFirstWordDid) {
    SKIP_WITHOUT_LAYOUT_TOOLS();
    SKIP_WITHOUT_COURIER_NEW_WIDTHS();
    for (const std::string name : {"LUIGI.DOC", "TEAM.DOC", "BLOBS.DOC", "BINLINER.DOC"}) {
        expect_every_line_as_shown(kept_layouts(), name);
    }
}

// The faithful page for all but a few of the real documents: every line as
// First Word showed it, and the PDF with First Word's page count.
TEST(Layout, AsShownLinesAndPagesAsFirstWordPrintedThem) {
    SKIP_WITHOUT_LAYOUT_TOOLS();
    SKIP_WITHOUT_COURIER_NEW_WIDTHS();
    std::size_t lines_right = 0;
    std::size_t pages_right = 0;
    std::string differ;
    for (const LaidOut& document : faithful_layouts().documents()) {
        if (every_line_found(document)) {
            ++lines_right;
        } else {
            differ += "  " + document.name + ": " + std::to_string(document.lines.size() - found_count(document)) +
                      " lines not as First Word showed them\n";
        }
        if (document.extent.pages == document.first_word_pages) {
            ++pages_right;
        } else {
            differ += "  " + document.name + ": " + std::to_string(document.extent.pages) + " pages, First Word " +
                      std::to_string(document.first_word_pages) + "\n";
        }
    }
    EXPECT_GE(lines_right, 15u) << differ;
    EXPECT_GE(pages_right, 15u) << differ;
}

// The faithful page: every line of these as First Word showed it and where
// it showed it (its first word less than 3 columns away), light text grey
// and nothing struck through anywhere.
TEST(Layout, AsShownSetsLinesAtTheirColumnsAndLightTextGrey) {
    SKIP_WITHOUT_LAYOUT_TOOLS();
    SKIP_WITHOUT_COURIER_NEW_WIDTHS();
    for (const std::string name : {"LUIGI.DOC", "TEAM.DOC", "BLOBS.DOC", "IRC.DOC", "ULTIMATE.DOC"}) {
        expect_every_line_as_shown(faithful_layouts(), name);
        const LaidOut* document = faithful_layouts().document(name);
        if (document == nullptr) continue;
        std::string off;
        for (const std::string& line : document->first_lines_off) off += "  column " + line + "\n";
        EXPECT_EQ(document->columns_off, 0u) << name << ": lines 3 columns or more from First Word's:\n" << off;
        EXPECT_EQ(document->columns_unknown, 0u) << name;
    }
    for (const LaidOut& document : faithful_layouts().documents()) {
        EXPECT_EQ(document.struck_spans, 0u) << document.name;
    }
    // LUIGI.DOC's light paragraph, DANGERCO.DOC's light words.
    for (const std::string name : {"LUIGI.DOC", "DANGERCO.DOC"}) {
        const LaidOut* document = faithful_layouts().document(name);
        if (document != nullptr) {
            EXPECT_GT(document->grey_spans, 0u) << name;
        }
    }
}

// Later rulers of 10 to 300 columns under a first of 64, with the layout
// kept: every word stays on the page, however wide the ruler (a right indent
// past the paper's edge had the reader cut the lines there).
TEST(Layout, KeptLayoutShowsEveryWordUnderLaterRulersOfAnyWidth) {
    if (!program_available("soffice")) GTEST_SKIP() << "LibreOffice (soffice) is not installed: skipped";
    if (!program_available("pdftotext")) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed: skipped";
    ScratchDirectory scratch;
    std::string document =
        "\x1f"
        "06603050503\r\n\x1f"
        "9[" +
        std::string(62, '.') + "]\r\n";
    int words = 0;
    for (const int width : {200, 64, 10, 300, 100, 1}) {
        document +=
            "\x1f"
            "9[" +
            std::string(static_cast<std::size_t>(std::max(width - 2, 0)), '.') + "]\r\n";
        for (int line = 0; line < 3; ++line) {
            std::string text = "w" + std::to_string(words++);
            while (static_cast<int>(text.size()) + 6 <= width) text += " w" + std::to_string(words++);
            document += text + "\r\n";
        }
    }
    write_file(scratch.path() / "WIDE.DOC", document);
    const RunResult conversion = run_brasko(scratch.path(), "--keep-layout WIDE.DOC");
    ASSERT_EQ(conversion.status, 0) << conversion.output;
    const CommandResult pdf = libreoffice_convert({scratch.path() / "WIDE.RTF"}, scratch.path() / "pdf", "pdf");
    const fs::path text_file = scratch.path() / "WIDE.txt";
    const CommandResult text = run_command("pdftotext -raw '" + (scratch.path() / "pdf" / "WIDE.pdf").string() + "' '" +
                                           text_file.string() + "'");
    ASSERT_EQ(text.status, 0) << pdf.output << text.output;
    std::vector<bool> shown(static_cast<std::size_t>(words), false);
    std::string missing;
    std::istringstream words_shown(read_file(text_file));
    for (std::string word; words_shown >> word;) {
        if (word.size() > 1 && word[0] == 'w' && std::isdigit(static_cast<unsigned char>(word[1]))) {
            const int number = std::stoi(word.substr(1));
            if (number < words) shown[static_cast<std::size_t>(number)] = true;
        }
    }
    for (int i = 0; i < words; ++i) {
        if (!shown[static_cast<std::size_t>(i)]) missing += " w" + std::to_string(i);
    }
    EXPECT_EQ(missing, "") << "of " << words << " words, not on the page:" << missing;
}

}  // namespace
