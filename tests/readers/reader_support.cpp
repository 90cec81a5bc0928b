/*
 * Runs LibreOffice, pandoc and other programs through the shell and reduces what they produce to
 * plain text, tags and styles that tests can compare. HTML goes through one scanner, whose runs of
 * text carry the elements open around them; flat ODF is searched as a string. On the other side, a
 * document's own bytes are cut into lines and then into visible words, with a note of how firmly
 * neighbouring words are parted. The last step compares these words with a reader's text, first by
 * characters and then by word boundaries. Failures come back as messages, and an empty message
 * means agreement.
 */
#include "readers/reader_support.h"

#include "console/screen_text.h"

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

namespace brasko::test {

namespace fs = std::filesystem;

namespace {

// Inside single quotes the shell expands nothing, so just the quote itself needs care: it closes
// the string, adds an escaped quote and opens the string again. Thus it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// The lead byte tells the length and the following bytes carry six bits apiece. U+20AC takes the
// three-byte branch: 0x20AC >> 12 is 2, giving E2, then 82 and AC. Surrogates and values above
// U+10FFFF are not checked for.
void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string utf8(char32_t code) {
    std::string out;
    append_utf8(out, code);
    return out;
}

// The no-break space is not among these: in UTF-8 it is the two bytes C2 A0, so it survives
// collapse_blanks as text.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string without_bom(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return std::string(text);
}

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast matters because tolower is undefined for negative values other than EOF, which a
    // signed char gives for bytes from 0x80 up.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Works in one pass, so decoded text is not decoded again: "&amp;lt;" gives "&lt;" and not "<".
// Names it doesn't know stay in the text as they were written.
std::string decode_entities(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const std::size_t semicolon = text.find(';', i);
        // An ampersand with no semicolon within the next ten characters is plain text. It is
        // copied alone, and the scan goes on with the character after it.
        if (semicolon == std::string_view::npos || semicolon - i > 10) {
            out += text[i];
            continue;
        }
        const std::string_view name = text.substr(i + 1, semicolon - i - 1);
        if (name == "amp")
            out += '&';
        else if (name == "lt")
            out += '<';
        else if (name == "gt")
            out += '>';
        else if (name == "quot")
            out += '"';
        else if (name == "apos")
            out += '\'';
        else if (name == "nbsp")
            append_utf8(out, 0xA0);
        else if (!name.empty() && name[0] == '#') {
            // "&#x41;" has the hex mark, so the digits start at index 2 and "41" is read in base
            // 16; "&#65;" starts at index 1 in base 10. Both give "A". stoul throws if no digits
            // follow.
            const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
            const std::string digits(name.substr(hex ? 2 : 1));
            append_utf8(out, static_cast<char32_t>(std::stoul(digits, nullptr, hex ? 16 : 10)));
        } else {
            out += text.substr(i, semicolon - i + 1);
        }
        i = semicolon;
    }
    return out;
}

// Expects the opening bracket at index 0 and steps over a slash after it, so "<P class=x>", "</p>"
// and "<p/>" all give "p". Opening and closing tags can therefore be matched by name.
std::string tag_name(std::string_view tag) {
    std::size_t start = 1;
    if (start < tag.size() && tag[start] == '/') ++start;
    std::size_t end = start;
    while (end < tag.size() && !is_blank(tag[end]) && tag[end] != '>' && tag[end] != '/') ++end;
    return lower(tag.substr(start, end - start));
}

// These elements have no closing tag. If scan_html put them on its stack, they would seem to
// enclose all text up to the end of their parent.
bool is_void_element(const std::string& name) {
    return name == "br" || name == "meta" || name == "link" || name == "img" || name == "hr" || name == "input" ||
           name == "col";
}

// scan_html puts a newline into the text where one of these opens or closes, so that words of
// neighbouring paragraphs or table cells don't run together.
bool is_block_element(const std::string& name) {
    return name == "p" || name == "div" || name == "pre" || name == "li" || name == "br" || name == "tr" ||
           name == "h1" || name == "h2" || name == "h3" || name == "h4" || name == "h5" || name == "h6" ||
           name == "blockquote" || name == "table" || name == "td";
}

// One hidden ancestor is enough, however deep the text lies below it.
bool hidden_text(const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(), [](const std::string& n) {
        return n == "head" || n == "style" || n == "script" || n == "title";
    });
}

// The runs with the ids of their open elements, so that one element's text can be gathered.
struct IdentifiedRun {
    HtmlRun run;
    std::vector<std::size_t> open_ids;
};

// Keeps three parallel stacks for the open elements: the whole tag, its lower-case name and a
// number. They must grow and shrink together, since enclosing_tag reads them by the same depth.
// Each run of text gets a copy of the stacks as they stood when it was found.
std::vector<IdentifiedRun> scan_html(std::string_view html) {
    std::vector<IdentifiedRun> runs;
    std::vector<std::string> tags, names;
    std::vector<std::size_t> ids;
    std::size_t next_id = 0;
    auto add_text = [&](std::string text) {
        if (text.empty() || hidden_text(names)) return;
        runs.push_back({{std::move(text), tags, names}, ids});
    };
    std::size_t i = 0;
    while (i < html.size()) {
        // Comments must be caught before tags, because a comment may hold a ">" before its real
        // end. An unclosed comment takes the rest of the input.
        if (html.compare(i, 4, "<!--") == 0) {
            const std::size_t end = html.find("-->", i);
            i = end == std::string_view::npos ? html.size() : end + 3;
        } else if (html[i] == '<' && i + 1 < html.size() &&
                   (std::isalpha(static_cast<unsigned char>(html[i + 1])) || html[i + 1] == '/' ||
                    html[i + 1] == '!')) {
            const std::size_t end = html.find('>', i);
            const std::string_view tag = html.substr(i, end == std::string_view::npos ? html.size() - i : end - i + 1);
            i = end == std::string_view::npos ? html.size() : end + 1;
            if (tag.size() > 1 && tag[1] == '!') continue;
            const std::string name = tag_name(tag);
            if (tag[1] == '/') {
                // The search runs from the innermost element outwards. A closing tag that matches
                // no open element is ignored and leaves the stacks alone.
                const auto found = std::find(names.rbegin(), names.rend(), name);
                if (found == names.rend()) continue;
                // The matched element goes, together with anything still open inside it. With
                // html, body, p, b open, "</p>" is found at reverse position 1, so keep is 4 - 1 -
                // 1 = 2 and html, body remain.
                const std::size_t keep = static_cast<std::size_t>(names.rend() - found) - 1;
                // Added before the stacks shrink, so this newline still belongs to the element
                // being closed. The one for an opening tag comes before the push and so belongs to
                // the parent.
                if (is_block_element(name)) add_text("\n");
                tags.resize(keep);
                names.resize(keep);
                ids.resize(keep);
            } else {
                if (is_block_element(name)) add_text("\n");
                // Comes after the newline is added, so a "br" still parts lines though it never
                // goes on the stacks. Tags ending in "/>" stay off them too.
                if (is_void_element(name) || (tag.size() > 2 && tag[tag.size() - 2] == '/')) continue;
                tags.emplace_back(tag);
                names.push_back(name);
                // Numbers are not used again after an element closes, so two paragraphs with
                // identical tags can still be told apart.
                ids.push_back(next_id++);
            }
        } else {
            // Searching from i + 1 makes sure the scan moves on when the text itself starts with a
            // "<" that opens no tag: "a < b" gives the runs "a " and "< b".
            const std::size_t end = html.find('<', i + 1);
            const std::string_view text = html.substr(i, end == std::string_view::npos ? html.size() - i : end - i);
            i = end == std::string_view::npos ? html.size() : end;
            add_text(decode_entities(text));
        }
    }
    return runs;
}

std::string strip_xml_tags(std::string_view xml) {
    std::string out;
    std::size_t i = 0;
    while (i < xml.size()) {
        if (xml[i] == '<') {
            const std::size_t end = xml.find('>', i);
            const std::string_view tag = xml.substr(i, end - i + 1);
            if (tag.starts_with("<text:tab"))
                out += '\t';
            else if (tag.starts_with("<text:s"))
                out += ' ';
            else if (tag.starts_with("<text:line-break"))
                out += '\n';
            i = end == std::string_view::npos ? xml.size() : end + 1;
        } else {
            out += xml[i++];
        }
    }
    // Entities are decoded after the tags are gone; the other way round, an "&lt;" in the text
    // would turn into a bracket and be taken for a tag.
    return decode_entities(out);
}

// Gives the raw value between double quotes, with entities left as they are. A missing attribute
// and an empty one both give "".
std::string attribute(std::string_view tag, std::string_view name) {
    const std::string key = std::string(name) + "=\"";
    const std::size_t start = tag.find(key);
    if (start == std::string_view::npos) return "";
    const std::size_t value = start + key.size();
    return std::string(tag.substr(value, tag.find('"', value) - value));
}

// Indexed by byte - 0x80. The 32 values given cover bytes 0x80 to 0x9F and the rest of the array
// is zero, so callers must not look up bytes from 0xA0 on. Entries such as 0xF181 are private-use
// code points.
constexpr char32_t windows_1252[128] = {
    0x20AC, 0xF181, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xF18D, 0x017D, 0xF18F, 0xF190, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xF19D, 0x017E, 0x0178,
};

// Starts with one empty line, so that back() is valid from the first byte. "ab\r\ncd\r" gives "ab"
// and "cd": the last CR opens an empty line, which is dropped at the end. Just one such line goes,
// so blank lines before it stay.
std::vector<std::string> split_document_lines(std::string_view document) {
    // The end of data is the first Ctrl-Z that is no keep pair's count (the
    // byte after a line's opening 0x0B); a CR ends a line (with an LF after
    // it), but not when it follows an LF or is such a count; NUL bytes are dropped.
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < document.size(); ++i) {
        const char c = document[i];
        if (c == '\x1a' && lines.back() != "\x0b") break;
        if (c == '\r' && (lines.back().empty() || (lines.back().back() != '\n' && lines.back() != "\x0b"))) {
            if (i + 1 < document.size() && document[i + 1] == '\n') ++i;
            lines.emplace_back();
        } else if (c != '\0') {
            lines.back() += c;
        }
    }
    if (lines.back().empty()) lines.pop_back();
    return lines;
}

// The length test comes first, so short and empty lines give false.
bool starts_with_bytes(const std::string& line, char a, char b) {
    return line.size() >= 2 && line[0] == a && line[1] == b;
}

// Form feeds in front of the 0x1F don't hide a format line. A line of nothing but form feeds is
// not one.
bool is_format_line(const std::string& line) {
    const std::size_t first = line.find_first_not_of('\x0c');
    return first != std::string::npos && line[first] == '\x1f';
}

// A reader shows the document's control bytes (0x0B, 0x13, 0x19 ...) as
// control characters or not at all; either way they are no text.
bool parts_words(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
}

// Boundaries are byte offsets into the words joined without blanks, so they don't depend on how
// much space stood between them. "ab cd e" adds 2 and 4. They are appended to what the caller's
// vector already holds.
std::vector<std::string> split_words(std::string_view text, std::vector<std::size_t>& boundaries) {
    std::vector<std::string> words;
    std::size_t offset = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && parts_words(text[i])) ++i;
        if (i >= text.size()) break;
        std::size_t end = i;
        while (end < text.size() && !parts_words(text[end])) ++end;
        if (!words.empty()) boundaries.push_back(offset);
        words.emplace_back(text.substr(i, end - i));
        offset += end - i;
        i = end;
    }
    return words;
}

// Shows up to 30 bytes on either side with a bar at the offset. The offset may equal the text's
// length but not pass it, or substr throws.
std::string around(const std::string& text, std::size_t offset) {
    const std::size_t start = offset > 30 ? offset - 30 : 0;
    return "\"" + text.substr(start, offset - start) + "|" + text.substr(offset, 30) + "\"";
}

}  // namespace

// The parentheses make the redirections hold for the whole command, even a list of several. Empty
// input keeps a program from waiting for the terminal, and error messages land in the same output.
CommandResult run_command(const std::string& command) { return run_shell("(" + command + ") </dev/null 2>&1"); }

bool program_available(std::string_view name) {
    return run_command("command -v " + quoted(std::string(name))).status == 0;
}

std::string program_version(std::string_view program, std::string_view version_option) {
    if (!program_available(program)) return "not installed";
    const CommandResult result = run_command(std::string(program) + " " + std::string(version_option));
    // With no newline in the output, find gives npos and substr takes all of it.
    std::string line = result.output.substr(0, result.output.find('\n'));
    return line;
}

CommandResult libreoffice_convert(const std::vector<fs::path>& files, const fs::path& out_directory,
                                  const std::string& format) {
    fs::create_directories(out_directory);
    // The profile is part of a file URL, which needs an absolute path. A profile of its own keeps
    // the run apart from a LibreOffice the user has open, which would otherwise share its settings
    // and lock.
    const fs::path profile = fs::absolute(out_directory) / "profile";
    std::string command = "soffice --headless --norestore -env:UserInstallation=file://" + profile.string() +
                          " --convert-to " + quoted(format) + " --outdir " + quoted(out_directory.string());
    // All files go to one soffice process, which saves starting it for each document.
    for (const fs::path& file : files) command += " " + quoted(file.string());
    return run_command(command);
}

CommandResult pandoc_convert(const fs::path& rtf, const std::string& format) {
    // stderr is left out: pandoc warns that the file is not UTF-8.
    CommandResult result;
    // Works on a copy, since concat changes the path in place. X.RTF converted to plain is written
    // to X.RTF.plain.out beside it.
    const fs::path out = fs::path(rtf).concat("." + format + ".out");
    const CommandResult run = run_command("pandoc -f rtf -t " + format + " --wrap=none -o " + quoted(out.string()) +
                                          " " + quoted(rtf.string()));
    result.status = run.status;
    std::ifstream in(out, std::ios::binary);
    result.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // On failure the messages replace whatever the output file held, so a caller can print the
    // output as the reason.
    if (run.status != 0) result.output = run.output;
    return result;
}

std::string collapse_blanks(std::string_view text) {
    const std::string clean = without_bom(text);
    std::string out;
    bool blank = false;
    for (char c : clean) {
        if (is_blank(c)) {
            // A blank is just remembered here and written before the next visible character.
            // Leading blanks are therefore dropped, trailing ones are never written, and " a \n b
            // " gives "a b".
            blank = !out.empty();
        } else {
            if (blank) out += ' ';
            blank = false;
            out += c;
        }
    }
    return out;
}

std::vector<HtmlRun> html_runs(std::string_view html) {
    std::vector<HtmlRun> runs;
    for (IdentifiedRun& run : scan_html(html)) runs.push_back(std::move(run.run));
    return runs;
}

std::string html_text(std::string_view html) {
    std::string text;
    for (const IdentifiedRun& run : scan_html(html)) text += run.run.text;
    return text;
}

// Element names are matched in the lower case that scan_html stores, so the tag must be given as
// "b" and not "B" or "<b>".
std::string text_inside(const std::vector<HtmlRun>& runs, std::string_view tag) {
    std::string text;
    for (const HtmlRun& run : runs) {
        if (std::find(run.open_names.begin(), run.open_names.end(), tag) != run.open_names.end()) {
            text += run.text;
        } else {
            text += ' ';  // a run outside the element parts the styled pieces
        }
    }
    return collapse_blanks(text);
}

std::string enclosing_tag(std::string_view html, std::string_view text, std::string_view tag) {
    // Each element's text, gathered by the id it got when it opened.
    std::vector<std::pair<std::string, std::string>> elements;  // opening tag, text
    // Maps an element's number to its place in elements, with SIZE_MAX for those not yet seen. It
    // grows on demand, as numbers of elements with other names leave gaps.
    std::vector<std::size_t> element_of_id;
    for (const IdentifiedRun& run : scan_html(html)) {
        for (std::size_t depth = 0; depth < run.open_ids.size(); ++depth) {
            if (run.run.open_names[depth] != tag) continue;
            const std::size_t id = run.open_ids[depth];
            if (element_of_id.size() <= id) element_of_id.resize(id + 1, SIZE_MAX);
            if (element_of_id[id] == SIZE_MAX) {
                element_of_id[id] = elements.size();
                elements.emplace_back(run.run.open_tags[depth], "");
            }
            elements[element_of_id[id]].second += run.run.text;
        }
    }
    // Elements stand in the order their first text was met, outer before inner. For nested
    // elements of the same name the outermost one that holds the text wins. The text sought must
    // have single blanks, as it is compared with collapsed text.
    for (const auto& [opening, element_text] : elements) {
        if (collapse_blanks(element_text).find(text) != std::string::npos) return opening;
    }
    return "";
}

// Counts nested elements of the same name. For "<div><div>x</div>y</div>" the depth goes 1, 2, 1,
// 0, and the result ends just before the last closing tag. An element that is not closed runs to
// the end of the input.
std::string html_element(std::string_view html, std::string_view opening) {
    const std::size_t start = html.find(opening);
    if (start == std::string_view::npos) return "";
    const std::string name = tag_name(opening);
    std::size_t depth = 1;
    std::size_t i = start + opening.size();
    while (i < html.size() && depth > 0) {
        const std::size_t next = html.find('<', i);
        if (next == std::string_view::npos) break;
        // Forty characters are enough to read the name without copying the rest of the document
        // for each bracket.
        if (tag_name(html.substr(next, 40)) == name) depth += html[next + 1] == '/' ? -1 : 1;
        i = next + 1;
        if (depth == 0) return std::string(html.substr(start, next - start));
    }
    return std::string(html.substr(start));
}

std::string fodt_paragraph_style(std::string_view fodt, std::string_view text) {
    std::size_t i = 0;
    // The blank after the name keeps longer element names that start the same way from matching.
    while ((i = fodt.find("<text:p ", i)) != std::string_view::npos) {
        const std::size_t tag_end = fodt.find('>', i);
        const std::string_view opening = fodt.substr(i, tag_end - i + 1);
        const std::size_t end = fodt.find("</text:p>", tag_end);
        // An empty paragraph has no closing tag of its own; without this test it would swallow the
        // text of the next one.
        if (opening.ends_with("/>") || end == std::string_view::npos) {
            i = tag_end;
            continue;
        }
        const std::string content = collapse_blanks(strip_xml_tags(fodt.substr(tag_end + 1, end - tag_end - 1)));
        if (content.find(text) != std::string::npos) {
            const std::string style = attribute(opening, "text:style-name");
            // The closing quote is part of the search, so a style "P1" is not found in "P10".
            const std::size_t style_start = fodt.find("<style:style style:name=\"" + style + "\"");
            if (style_start == std::string_view::npos) return "";
            const std::size_t style_end = fodt.find("</style:style>", style_start);
            return std::string(fodt.substr(style_start, style_end - style_start));
        }
        i = end;
    }
    return "";
}

std::vector<std::string> fodt_tab_stops(std::string_view style_xml) {
    std::vector<std::string> stops;
    std::size_t i = 0;
    // The blank at the end keeps the surrounding "style:tab-stops" element out.
    while ((i = style_xml.find("<style:tab-stop ", i)) != std::string_view::npos) {
        const std::size_t end = style_xml.find('>', i);
        const std::string_view tag = style_xml.substr(i, end - i + 1);
        std::string stop = attribute(tag, "style:position");
        const std::string type = attribute(tag, "style:type");
        // A stop at 2cm with type right is given as "2cm:right"; one without a type is just "2cm".
        if (!type.empty()) stop += ":" + type;
        stops.push_back(stop);
        i = end;
    }
    return stops;
}

std::string libreoffice_ansi_byte(unsigned char byte) {
    if (byte < 0x80) return std::string(1, static_cast<char>(byte));
    // From 0xA0 on, Windows-1252 agrees with Latin-1, so the byte is its own code point.
    return utf8(byte < 0xA0 ? windows_1252[byte - 0x80] : static_cast<char32_t>(byte));
}

std::string latin1_byte(unsigned char byte) { return utf8(byte); }

std::string cp437_byte(unsigned char byte) {
    if (byte < 0x80) return std::string(1, static_cast<char>(byte));
    return utf8(cp437_to_unicode(byte));
}

std::vector<std::string> document_lines(std::string_view document) { return split_document_lines(document); }

// The caller's function says how a given reader shows bytes from 0x80 up, so the same document can
// be checked against readers that take different character sets.
std::vector<VisibleWord> visible_words(std::string_view document, const ByteShown& shown) {
    const std::vector<std::string> lines = split_document_lines(document);
    std::size_t index = 1;  // the page-layout line
    // A first line of more than 20 bytes means one more line to skip. With both 0x1F lines present
    // as well, the text starts at index 5; with none of these it starts at index 2.
    const bool extended = !lines.empty() && lines[0].size() > 20;
    if (index < lines.size() && starts_with_bytes(lines[index], '\x1f', '1')) ++index;
    if (index < lines.size() && starts_with_bytes(lines[index], '\x1f', '2')) ++index;
    if (extended) ++index;
    ++index;  // the first ruler

    // The order of the values matters: part compares them and keeps the strongest gap since the
    // last word, so a soft byte next to a space doesn't weaken it.
    enum class Gap { none, soft, hard };
    std::vector<VisibleWord> words;
    Gap gap = Gap::hard;
    bool in_word = false;
    auto part = [&](Gap kind) {
        in_word = false;
        if (kind > gap) gap = kind;
    };
    for (; index < lines.size(); ++index) {
        const std::string& line = lines[index];
        if (is_format_line(line) || line.empty()) continue;
        if (line.size() == 1 && static_cast<unsigned char>(line[0]) < 0x20) continue;
        // First Word's keep-together mark and its count open a line as no text.
        const std::size_t from = line.size() >= 2 && line[0] == '\x0b' ? 2 : 0;
        // A 0x19 last, not a style byte (an odd run of 0x1B in front), breaks a word.
        std::size_t marks = 0;
        while (line.size() >= from + 2 + marks && line[line.size() - 2 - marks] == '\x1b') ++marks;
        // An even run of 0x1B pairs up as marks with their style bytes, leaving the 0x19 to stand
        // for itself. After an odd run, the last 0x1B takes the 0x19 as its style byte.
        const bool hyphen = line.size() > from && line.back() == '\x19' && marks % 2 == 0;
        for (std::size_t i = from; i < line.size() - (hyphen ? 1 : 0); ++i) {
            const unsigned char byte = static_cast<unsigned char>(line[i]);
            if (byte == 0x1B) {
                ++i;  // the style byte is not text
            } else if (byte == 0x20 || byte == 0x1E) {
                part(Gap::hard);
            } else if (byte < 0x20 || byte == 0x7F) {
                part(Gap::soft);  // fill, page break and other control bytes
            } else {
                if (!in_word) {
                    // The first word counts as having a hard break before it, whatever came
                    // earlier.
                    words.push_back({"", gap == Gap::hard || words.empty()});
                    in_word = true;
                    gap = Gap::none;
                }
                words.back().text += byte < 0x80 ? std::string(1, static_cast<char>(byte)) : shown(byte);
            }
        }
        if (hyphen && in_word) {
            // Skipping part leaves in_word set, so "sil" with a closing 0x19 and "ver" on the next
            // text line become one word with a soft hyphen inside. Format lines between them don't
            // break it.
            words.back().text += "\u00AD";  // an optional hyphen: the word goes on in the next line
            continue;
        }
        part(Gap::hard);  // a line ends in a blank or a paragraph end
    }
    return words;
}

// Offsets count bytes in the joined words. For "ab", "cd" after a soft gap and "ef" after a hard
// one, the boundaries are 2 and 4, and just 4 is hard. A reader's "abcd ef" agrees, "a bcd ef"
// splits a word and "ab cdef" joins two.
std::string compare_words(const std::vector<VisibleWord>& expected, std::string_view reader_text) {
    std::string expected_all;
    std::set<std::size_t> expected_boundaries, hard_boundaries;
    for (std::size_t w = 0; w < expected.size(); ++w) {
        if (w > 0) {
            expected_boundaries.insert(expected_all.size());
            if (expected[w].hard_break_before) hard_boundaries.insert(expected_all.size());
        }
        expected_all += expected[w].text;
    }
    std::vector<std::size_t> boundaries;
    const std::string clean = without_bom(reader_text);
    std::string reader_all;
    for (const std::string& word : split_words(clean, boundaries)) reader_all += word;

    // The characters must agree first: the boundary checks below compare offsets, which mean the
    // same place just when both joined texts are equal.
    if (reader_all != expected_all) {
        std::size_t at = 0;
        while (at < reader_all.size() && at < expected_all.size() && reader_all[at] == expected_all[at]) ++at;
        return "the text parts at character " + std::to_string(at) + ": document " + around(expected_all, at) +
               ", reader " + around(reader_all, at) + " (" + std::to_string(expected.size()) + " words expected)";
    }
    const std::set<std::size_t> reader_boundaries(boundaries.begin(), boundaries.end());
    for (std::size_t at : reader_boundaries) {
        if (!expected_boundaries.count(at)) return "the reader splits a word: " + around(expected_all, at);
    }
    // Soft gaps are not asked for here, so a reader may show them as a blank or not at all.
    for (std::size_t at : hard_boundaries) {
        if (!reader_boundaries.count(at)) return "the reader joins two words: " + around(expected_all, at);
    }
    return "";
}

}  // namespace brasko::test
