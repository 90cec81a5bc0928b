#pragma once
// Holding a document's own lines against the lines of the PDF a reader sets
// from its RTF: the document's text lines as First Word shows them, the PDF's
// lines without the running header and footer, which of the first come out as
// one of the second, in order; and the measures of the page that decide it.
// Nothing here knows the converter.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "readers/reader_support.h"

namespace brasko::test {

// The document's non-empty text lines as First Word shows them: up to its end
// of data, format lines (0x1F first, also behind page breaks) left out, and so
// the head lines; style pairs (0x1B and its byte) and 0x0B with the byte after
// it dropped; 0x19 as "-"; fill bytes, soft spaces and the other control bytes
// as blanks; blanks collapsed.
std::vector<std::string> document_text_lines(std::string_view document, const ByteShown& shown);

// Where First Word shows a text line's first character: its column from the
// line's left end (fills, soft spaces and blanks take one each; style pairs,
// the keep pair and other control bytes none; -1 when it shows nothing), and
// the pitch of the ruler above it.
struct LineStart {
    int column;
    int pitch;
};

// For each line of document_text_lines, in order, where it starts.
std::vector<LineStart> document_line_starts(std::string_view document);

// The pages First Word prints the document on: the lines after the first
// ruler, format lines not counted, a page break opening a new page (none on
// a page still empty; a line of page breaks alone takes no line), over a page
// body of the page length less the four margins of the page-layout line (its
// fields at positions 3 to 12), or 54 lines where that is not positive.
std::size_t first_word_pages(std::string_view document);

// The running header and footer as a reader shows them on one line: the three
// parts between blanks, collapsed, "#" where the page number stands. Empty
// when the document has none.
struct RunningLines {
    std::string header;
    std::string footer;
};

// The header and footer lines of the document's head (a view of nothing: copies).
RunningLines running_lines(std::string_view document, const ByteShown& shown);

// The lines of `pdftotext -raw` output, blanks collapsed, empty ones left out,
// with each page's first line dropped when it is the header and its last when
// it is the footer (any number standing for the page number).
std::vector<std::string> pdf_body_lines(std::string_view raw_text, const RunningLines& running);

// For each line of pdf_body_lines, the left end in points of the line of
// `pdftotext -bbox` output of the same PDF that starts with its first word
// (the words of a page at one height make a line); NaN where there is none.
std::vector<double> pdf_body_line_starts(std::string_view raw_text, std::string_view bbox_html,
                                         const RunningLines& running);

// How often the RTF control word (with its backslash, as "\\strike") stands
// in the RTF: not escaped, not the start of a longer word or of one with a number.
std::size_t rtf_word_count(std::string_view rtf, std::string_view word);

// For each wanted line, whether it is one of the most wanted lines that
// appear among `shown` in the same order, each shown line used once.
std::vector<bool> lines_found_in_order(const std::vector<std::string>& wanted, const std::vector<std::string>& shown);

// The same, with the place in `shown` of each wanted line found (npos for one not found).
std::vector<std::size_t> lines_matched_in_order(const std::vector<std::string>& wanted,
                                                const std::vector<std::string>& shown);

// The first ruler as First Word sets the text column by it.
struct FirstRuler {
    std::size_t columns = 0;  // the bytes after 0x1F "9" up to its last "]", or all of them
    int pitch = 10;           // characters to the inch, from the code behind that "]"
};

// The document's first ruler line (0x1F "9" first); zero columns when there is none.
FirstRuler first_ruler(std::string_view document);

// The page an RTF document asks for, in twips.
struct RtfPage {
    long paper_width = 0;
    long left_margin = 0;
    long right_margin = 0;
    long widest_indent = 0;    // the largest \li anywhere
    std::string after_widest;  // the RTF bytes just after that \li, to name its paragraph
};

// The page words (\paperw, \margl, \margr: their first values) and the
// widest left indent of an RTF document.
RtfPage rtf_page(std::string_view rtf);

// Where text stands in a PDF, from `pdftotext -bbox` output.
struct PdfExtent {
    std::size_t pages = 0;
    std::size_t blank_pages = 0;           // pages without a word before a page with words
    std::size_t trailing_blank_pages = 0;  // pages without a word after the last page with words
    std::size_t words = 0;
    double widest_points = 0;  // on the page where it is largest: rightmost word end less leftmost word start
};

// The pages and word boxes of `pdftotext -bbox` output.
PdfExtent pdf_extent(std::string_view bbox_html);

}  // namespace brasko::test
