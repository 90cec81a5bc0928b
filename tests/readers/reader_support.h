#pragma once
// Opening converted documents in real RTF readers (LibreOffice, pandoc) and
// reading back what they show: text, styled runs, paragraphs, tab stops. Also
// an extractor of a First Word document's visible words that knows nothing of
// the converter, so that what a reader shows can be held against the document.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.h"

namespace brasko::test {

// Result of a shell command: its exit status and what it wrote (stdout and stderr).
using CommandResult = RunResult;

// Runs `command` with /bin/sh, standard input from /dev/null.
CommandResult run_command(const std::string& command);

// True when the program can be found on PATH.
bool program_available(std::string_view name);

// The first line of `program --version`, or "not installed".
std::string program_version(std::string_view program, std::string_view version_option = "--version");

// Converts every file in one soffice call (the program is slow to start), into
// `out_directory`, to `format` ("txt:Text", "html", "fodt"), with a profile of its own.
CommandResult libreoffice_convert(const std::vector<std::filesystem::path>& files,
                                  const std::filesystem::path& out_directory, const std::string& format);

// pandoc's RTF reader writing `format` ("plain", "html"), no line wrapping.
CommandResult pandoc_convert(const std::filesystem::path& rtf, const std::string& format);

// Runs of whitespace made one blank, none at either end; a byte-order mark dropped.
std::string collapse_blanks(std::string_view text);

// One piece of text in an HTML document and every element that encloses it.
struct HtmlRun {
    std::string text;                     // entities decoded
    std::vector<std::string> open_tags;   // the whole opening tags, outermost first
    std::vector<std::string> open_names;  // their names in lower case
};

// The document's text runs in order.
std::vector<HtmlRun> html_runs(std::string_view html);

// All text of the document, block ends as line ends.
std::string html_text(std::string_view html);

// The text of the runs inside an element named `tag` (collapsed), e.g. "b", "sup".
std::string text_inside(const std::vector<HtmlRun>& runs, std::string_view tag);

// The opening tag of the first element named `tag` whose text (collapsed)
// contains `text`; empty when there is none.
std::string enclosing_tag(std::string_view html, std::string_view text, std::string_view tag);

// The raw HTML between an element that opens with `opening` and its end ("" when absent).
std::string html_element(std::string_view html, std::string_view opening);

// The attributes of the paragraph style a flat ODF document gives the
// paragraph whose text contains `text`: the style's XML, "" when not found.
std::string fodt_paragraph_style(std::string_view fodt, std::string_view text);

// The tab stops of a style's XML, as "position" or "position:type".
std::vector<std::string> fodt_tab_stops(std::string_view style_xml);

// How a reader shows a byte 0x80..0xFF of the document: UTF-8 text.
using ByteShown = std::function<std::string(unsigned char)>;

// Windows-1252, as LibreOffice reads RTF with \ansi and no charset; the five
// bytes that code page leaves undefined come out as U+F100 plus the byte.
std::string libreoffice_ansi_byte(unsigned char byte);

// ISO 8859-1: pandoc reads a file that is not UTF-8 as Latin-1, whatever the RTF says.
std::string latin1_byte(unsigned char byte);

// Code page 437, as LibreOffice reads a font with \fcharset254 or \cpg437.
std::string cp437_byte(unsigned char byte);

// A word of the document's text and how it is parted from the word before it:
// `hard` when a blank, a soft space or a line end stands between them (every
// reader must show a break there); otherwise only fill or control bytes do,
// which may give a tab, a break or nothing.
struct VisibleWord {
    std::string text;
    bool hard_break_before = true;
};

// A First Word document's lines up to its end of data (0x1A): a CR ends a
// line (an LF after it goes with it), but not right after an LF; NUL bytes dropped.
std::vector<std::string> document_lines(std::string_view document);

// The words of a First Word document's text lines, in order: up to its end of
// data (0x1A), without its head lines (page layout, header, footer, the
// extended format's extra line, the first ruler), without every other format
// line (0x1F first, also behind page breaks), style pairs and a line's
// opening 0x0B pair removed, lines of one control byte left out (they are
// written as bare paragraph ends); a word broken by 0x19 at a line's end goes
// on in the next line with a soft hyphen (U+00AD) where it broke.
std::vector<VisibleWord> visible_words(std::string_view document, const ByteShown& shown);

// Empty when `reader_text` shows exactly the words, in order, with a break at
// every hard break and nothing else; otherwise where they part.
std::string compare_words(const std::vector<VisibleWord>& expected, std::string_view reader_text);

}  // namespace brasko::test
