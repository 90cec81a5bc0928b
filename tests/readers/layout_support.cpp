/*
 * Turns a First Word document, the RTF made from it and pdftotext's output for the PDF into lists
 * and measures that can be compared. Document functions split the bytes with document_lines, tell
 * format lines from text lines by their 0x1F and clean the text. PDF functions need the
 * RunningLines from the document's head first, to drop headers and footers from each page. Lists
 * are matched by index: document_line_starts follows document_text_lines, and pdf_body_line_starts
 * follows pdf_body_lines, so each pair is built on one shared walk. The places from
 * lines_matched_in_order index the list passed as `shown`. Nothing is kept between calls.
 */
#include "readers/layout_support.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_map>

namespace brasko::test {

namespace {

constexpr unsigned char page_break = 0x0C;
constexpr unsigned char keep_together = 0x0B;  // First Word's "keep these lines together", with its count behind
constexpr unsigned char style_mark = 0x1B;
constexpr unsigned char line_end_hyphen = 0x19;
constexpr char format_mark = '\x1F';

// Plain char may be signed, so bytes from 0x80 up could compare as negative and would be invalid
// arguments to isdigit and its like.
unsigned char byte_of(char c) { return static_cast<unsigned char>(c); }

bool is_format_line(std::string_view line) {
    // Page breaks may stand in front of the 0x1F. A line that is empty or holds page breaks alone
    // gives npos and counts as a text line.
    const std::size_t first = line.find_first_not_of(static_cast<char>(page_break));
    return first != std::string_view::npos && line[first] == format_mark;
}

std::string shown_text(std::string_view bytes, const ByteShown& shown) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char byte = byte_of(bytes[i]);
        if (byte == style_mark || byte == keep_together) {
            // The second byte can have any value, even that of a letter, so it must go before it
            // is looked at: 0x1B 0x81 "!" gives "!". A pair cut off at the end of the line just
            // ends the loop.
            ++i;  // the byte after it is no text
        } else if (byte == line_end_hyphen) {
            // This case has to come before the control byte test, since 0x19 is below 0x20 and
            // would turn into a blank.
            text += '-';
        } else if (byte < 0x20 || byte == 0x7F) {
            text += ' ';
        } else if (byte < 0x80) {
            text += static_cast<char>(byte);
        } else {
            text += shown(byte);
        }
    }
    return collapse_blanks(text);
}

// The three parts of a header or footer line after its 0x1F and kind byte.
std::string running_text(std::string_view line, const ByteShown& shown) {
    // Needs a line of at least two bytes, which running_lines checks before it calls.
    std::string_view rest = line.substr(2);
    std::string text;
    // After the kind byte, "Head", 0x1F, "#", 0x1F gives "Head" and "#" and leaves nothing for a
    // third part, so the result is "Head #". A last part without a closing 0x1F runs to the end of
    // the line.
    for (int part = 0; part < 3 && !rest.empty(); ++part) {
        const std::size_t end = rest.find(format_mark);
        text += shown_text(rest.substr(0, end), shown) + " ";
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    return collapse_blanks(text);
}

// Every run of digits as one "#": a page number matches the "#" it stands for.
std::string numbers_as_marks(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (std::isdigit(byte_of(text[i])) == 0) {
            out += text[i];
            continue;
        }
        // One mark is written for the run and the loop below skips its other digits, so "Head 7"
        // and "Head 12" both become "Head #".
        out += '#';
        while (i + 1 < text.size() && std::isdigit(byte_of(text[i + 1])) != 0) ++i;
    }
    return out;
}

// Both sides are folded, so a digit in the header's own words also matches any other number.
// Without a header or footer `running` is empty and matches nothing.
bool is_running_line(const std::string& line, const std::string& running) {
    return !running.empty() && numbers_as_marks(line) == numbers_as_marks(running);
}

// Only the first character counts: "111" gives 12. An empty or unlisted code gives 10, the pitch
// also used before any ruler.
int pitch_of_code(std::string_view code) {
    if (code.empty()) return 10;
    switch (code[0]) {
        case '1':
            return 12;
        case '2':
            return 17;
        case '3':
            return 5;
        default:
            return 10;
    }
}

// The number after `name="` in a tag; 0 when absent.
double attribute_number(std::string_view tag, std::string_view name) {
    const std::string key = std::string(name) + "=\"";
    const std::size_t at = tag.find(key);
    if (at == std::string_view::npos) return 0;
    // strtod needs a terminated string, which a view is not, so a short piece is copied. Reading
    // stops at the closing quote: xMin="57.5" gives 57.5.
    return std::strtod(std::string(tag.substr(at + key.size(), 32)).c_str(), nullptr);
}

}  // namespace

namespace {

// The column (from 0) of a text line's first shown character: every byte
// takes a column but style pairs, the keep pair and the other control bytes
// below 0x1C; -1 when it shows nothing.
int first_shown_column(std::string_view line) {
    int column = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const unsigned char byte = byte_of(line[i]);
        if (byte == style_mark || byte == keep_together) {
            ++i;
        } else if (byte > ' ' || byte == line_end_hyphen) {
            return column;
        } else if (byte == ' ' || (byte >= 0x1C && byte <= 0x1E)) {
            // Blanks and the bytes 0x1C to 0x1E move the column on without ending the search. In
            // 0x0B 0x02 0x1B 0x81, blank, 0x1E, "c" the two pairs take nothing, the blank and 0x1E
            // take one each, and "c" stands at 2.
            ++column;
        }
    }
    return -1;
}

// Each text line that shows something, with where it starts and at what pitch.
template <typename Take>
void for_each_shown_line(std::string_view document, const ByteShown& shown, Take take) {
    int pitch = 10;
    for (const std::string& line : document_lines(document)) {
        if (is_format_line(line)) {
            // Cuts off page breaks in front, so that a ruler behind a page break sets the pitch as
            // well.
            const std::string_view format = std::string_view(line).substr(line.find(format_mark));
            // Only rulers change the pitch, which then holds for the text lines down to the next
            // ruler. Other format lines leave it as it is.
            if (format.size() >= 2 && format[1] == '9') {
                const std::size_t close = format.rfind(']');
                pitch = close == std::string_view::npos ? 10 : pitch_of_code(format.substr(close + 1));
            }
            continue;
        }
        std::string text = shown_text(line, shown);
        // The column is taken from the raw line, because collapsing the blanks has already lost
        // the indent in `text`. Lines that show nothing are passed over here for both callers,
        // which keeps their lists in step.
        if (!text.empty()) take(std::move(text), LineStart{first_shown_column(line), pitch});
    }
}

}  // namespace

std::vector<std::string> document_text_lines(std::string_view document, const ByteShown& shown) {
    std::vector<std::string> lines;
    for_each_shown_line(document, shown, [&](std::string text, LineStart) { lines.push_back(std::move(text)); });
    return lines;
}

std::vector<LineStart> document_line_starts(std::string_view document) {
    std::vector<LineStart> starts;
    // The text is thrown away; the byte mapping only decides whether a line shows anything. The
    // starts line up with document_text_lines as long as the mapping used there leaves the same
    // lines empty.
    for_each_shown_line(document, libreoffice_ansi_byte,
                        [&](std::string, LineStart start) { starts.push_back(start); });
    return starts;
}

std::size_t first_word_pages(std::string_view document) {
    const std::vector<std::string> lines = document_lines(document);
    if (lines.empty()) return 0;
    // Reads two digits of the layout line, counted from its 0x1F at position 0; a line too short
    // for the field gives 0.
    const auto field = [&](std::size_t at) {
        const std::string& layout = lines.front();
        if (at + 2 > layout.size()) return 0;
        return std::atoi(layout.substr(at, 2).c_str());
    };
    // For 0x1F "0060101010100" the length is 06 and each margin 01, so the body is 6 - 4 = 2
    // lines.
    int body = field(2) - field(4) - field(6) - field(8) - field(10);
    if (body <= 0) body = 54;
    std::size_t pages = 1;
    int on_page = 0;
    bool after_first_ruler = false;
    for (const std::string& line : lines) {
        if (!after_first_ruler) {
            // The ruler itself is not counted either, and without a ruler the result stays at one
            // page.
            after_first_ruler = line.size() >= 2 && line[0] == format_mark && line[1] == '9';
            continue;
        }
        // The number of page breaks in front. The min turns npos, for a line of nothing but breaks
        // or an empty one, into the line's length.
        const std::size_t breaks = std::min(line.find_first_not_of(static_cast<char>(page_break)), line.size());
        // Several breaks on one line open one page at most. This comes before the format line test
        // below, since a break in front of a ruler opens a page too.
        if (breaks > 0 && on_page > 0) {
            ++pages;
            on_page = 0;
        }
        const std::string_view rest = std::string_view(line).substr(breaks);
        // Only a line of breaks alone is skipped; an empty line without a break goes on and takes
        // a line of the page.
        if (breaks > 0 && rest.empty()) continue;
        if (!rest.empty() && rest[0] == format_mark) continue;
        // Tested before the line is counted, so a page that is exactly full opens no further page
        // unless another line follows. With a body of 2, the third line opens page 2.
        if (on_page == body) {
            ++pages;
            on_page = 0;
        }
        ++on_page;
    }
    return pages;
}

RunningLines running_lines(std::string_view document, const ByteShown& shown) {
    RunningLines running;
    // Only head lines, those before the first ruler, set the running lines.
    for (const std::string& line : document_lines(document)) {
        // The format and ruler marks are tested at the line's very start, so a text line, or one
        // too short to have a kind byte, also ends the head.
        if (line.size() < 2 || line[0] != format_mark || line[1] == '9') break;
        // The first header with any text wins; one that comes out empty leaves room for a later
        // one.
        if (line[1] == '1' && running.header.empty()) running.header = running_text(line, shown);
        if (line[1] == '2' && running.footer.empty()) running.footer = running_text(line, shown);
    }
    return running;
}

namespace {

// The text of a -bbox word, its entities decoded.
std::string decoded_word(std::string_view text) {
    static constexpr std::pair<std::string_view, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool done = false;
        for (const auto& [name, letter] : entities) {
            if (text.substr(i, name.size()) == name) {
                out += letter;
                // The loop's own step adds the last character. A decoded letter is not read again,
                // so "&amp;lt;" gives "&lt;" and not "<".
                i += name.size() - 1;
                done = true;
                break;
            }
        }
        if (!done) out += text[i];
    }
    return out;
}

struct PdfWord {
    double x_min;
    double y_min;
    std::string text;
};

// The words of each page of `pdftotext -bbox` output, in its order.
std::vector<std::vector<PdfWord>> bbox_pages(std::string_view bbox_html) {
    std::vector<std::vector<PdfWord>> pages;
    for (std::size_t at = bbox_html.find("<page "); at != std::string_view::npos;) {
        const std::size_t next = bbox_html.find("<page ", at + 1);
        const std::string_view page =
            bbox_html.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
        // A page without words gets its empty entry too, so that the index stays the page number
        // that RawLine carries.
        std::vector<PdfWord>& words = pages.emplace_back();
        for (std::size_t word = page.find("<word "); word != std::string_view::npos;
             word = page.find("<word ", word + 1)) {
            const std::size_t tag_end = page.find('>', word);
            const std::size_t text_end = page.find("</word>", tag_end);
            const std::string_view tag = page.substr(word, tag_end - word);
            words.push_back({attribute_number(tag, "xMin"), attribute_number(tag, "yMin"),
                             decoded_word(page.substr(tag_end + 1, text_end - tag_end - 1))});
        }
        at = next;
    }
    return pages;
}

// Each body line of `pdftotext -raw` output (as pdf_body_lines keeps them),
// with its page.
struct RawLine {
    std::string text;
    std::size_t page;
};

// With `running_dropped`, for each page whether its header and its footer were dropped.
std::vector<RawLine> raw_body_lines(std::string_view raw_text, const RunningLines& running,
                                    std::vector<std::pair<bool, bool>>* running_dropped = nullptr) {
    std::vector<RawLine> body;
    std::size_t page_start = 0;
    for (std::size_t page_number = 0; page_start < raw_text.size(); ++page_number) {
        // A form feed ends a page. One at the very end leaves page_start at the text's size, so no
        // empty page is added after it.
        const std::size_t page_end = std::min(raw_text.find('\f', page_start), raw_text.size());
        std::vector<RawLine> page;
        std::size_t line_start = page_start;
        while (line_start < page_end) {
            const std::size_t line_end = std::min(raw_text.find('\n', line_start), page_end);
            std::string line = collapse_blanks(raw_text.substr(line_start, line_end - line_start));
            // Empty lines go before the first and last lines are looked at, so blank lines around
            // a header or footer don't hide it.
            if (!line.empty()) page.push_back({std::move(line), page_number});
            line_start = line_end + 1;
        }
        auto first = page.begin();
        auto last = page.end();
        const bool header = first != last && is_running_line(first->text, running.header);
        // Stepping past the header first means that a page's only line can't be dropped as header
        // and footer both.
        if (header) ++first;
        const bool footer = first != last && is_running_line((last - 1)->text, running.footer);
        if (footer) --last;
        // One entry for each page, even one without lines, so that it can be indexed by page
        // number.
        if (running_dropped != nullptr) running_dropped->emplace_back(header, footer);
        body.insert(body.end(), std::make_move_iterator(first), std::make_move_iterator(last));
        page_start = page_end + 1;
    }
    return body;
}

}  // namespace

std::vector<std::string> pdf_body_lines(std::string_view raw_text, const RunningLines& running) {
    std::vector<std::string> body;
    for (RawLine& line : raw_body_lines(raw_text, running)) body.push_back(std::move(line.text));
    return body;
}

std::vector<double> pdf_body_line_starts(std::string_view raw_text, std::string_view bbox_html,
                                         const RunningLines& running) {
    // The words of a page that stand at one height make a line, whose start
    // is its leftmost word. The raw text's lines need not come in the same
    // order (a number behind tab fills may come last): each takes the first
    // line of its page, top down, not yet taken, that starts with its first word.
    struct PlacedLine {
        double y;
        double x;
        std::string first_word;
        bool taken = false;
    };
    std::vector<std::vector<PlacedLine>> pages;
    for (const std::vector<PdfWord>& words : bbox_pages(bbox_html)) {
        std::vector<PlacedLine>& lines = pages.emplace_back();
        for (const PdfWord& word : words) {
            auto line = std::find_if(lines.begin(), lines.end(),
                                     [&](const PlacedLine& placed) { return std::abs(placed.y - word.y_min) < 1.0; });
            if (line == lines.end()) {
                lines.push_back({word.y_min, word.x_min, word.text});
            } else if (word.x_min < line->x) {
                line->x = word.x_min;
                // The word has to change along with the position, since lines are later matched by
                // the word at their left end.
                line->first_word = word.text;
            }
        }
        // The matching below takes lines top down, and front() and back() must be the page's top
        // and bottom lines for the running lines to be marked.
        std::sort(lines.begin(), lines.end(), [](const PlacedLine& a, const PlacedLine& b) { return a.y < b.y; });
    }
    // The running lines dropped from the text are no body lines here either.
    std::vector<std::pair<bool, bool>> running_dropped;
    const std::vector<RawLine> body = raw_body_lines(raw_text, running, &running_dropped);
    // Bounded by both lists, as the two outputs are parsed separately and may differ in their
    // number of pages.
    for (std::size_t page = 0; page < pages.size() && page < running_dropped.size(); ++page) {
        if (pages[page].empty()) continue;
        // Marked as taken, so that a body line starting with the same word as the header can't be
        // given the header's position.
        if (running_dropped[page].first) pages[page].front().taken = true;
        if (running_dropped[page].second) pages[page].back().taken = true;
    }
    std::vector<double> starts;
    for (const RawLine& line : body) {
        // A line without a match still gets an entry, which keeps the result in step with
        // pdf_body_lines.
        double start = std::numeric_limits<double>::quiet_NaN();
        const std::string first_word = line.text.substr(0, line.text.find(' '));
        if (line.page < pages.size()) {
            for (PlacedLine& placed : pages[line.page]) {
                if (placed.taken || placed.first_word != first_word) continue;
                // Each placed line is used once. With "Title" at heights 20 and 40, the first raw
                // line starting with "Title" gets the upper one's x and the second the lower
                // one's.
                placed.taken = true;
                start = placed.x;
                break;
            }
        }
        starts.push_back(start);
    }
    return starts;
}

std::size_t rtf_word_count(std::string_view rtf, std::string_view word) {
    std::size_t count = 0;
    for (std::size_t at = rtf.find(word); at != std::string_view::npos; at = rtf.find(word, at + 1)) {
        // A control word: after a backslash that is not itself escaped, and not a longer word.
        std::size_t backslashes = 0;
        // `word` brings its own backslash, so an even number in front means that it starts a
        // control word. In \\strike, the match at the second backslash has one in front and is not
        // counted.
        for (std::size_t i = at; i > 0 && rtf[i - 1] == '\\'; --i) ++backslashes;
        const std::size_t end = at + word.size();
        // A digit or minus also makes it another word: \strike0 is not \strike, and \cf10 is not
        // \cf1.
        const bool longer = end < rtf.size() && (std::isalnum(byte_of(rtf[end])) != 0 || rtf[end] == '-');
        if (backslashes % 2 == 0 && !longer) ++count;
    }
    return count;
}

std::vector<std::size_t> lines_matched_in_order(const std::vector<std::string>& wanted,
                                                const std::vector<std::string>& shown) {
    // The longest common subsequence as the longest rising run of the places
    // where a wanted line is shown (Hunt and Szymanski): one wanted line's
    // places are taken from the last back, so that a run holds one of them at most.
    std::unordered_map<std::string_view, std::vector<std::size_t>> places;
    // The places of equal lines come out in rising order. The keys are views into `shown`, which
    // must stay unchanged while the map is in use.
    for (std::size_t j = 0; j < shown.size(); ++j) places[shown[j]].push_back(j);
    struct Step {
        std::size_t wanted;
        std::size_t shown;
        std::size_t before;  // the step in front of it in its run; npos at a run's start
    };
    std::vector<Step> steps;
    std::vector<std::size_t> run_ends;  // run_ends[k]: the step ending the run of k + 1 with the lowest place
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const auto found = places.find(wanted[i]);
        if (found == places.end()) continue;
        // Taken forwards, a single wanted "a" shown at 0 and 1 would make a run of two; backwards,
        // 0 replaces 1 as the end of a run of one.
        for (auto place = found->second.rbegin(); place != found->second.rend(); ++place) {
            // The places in run_ends rise strictly, so a binary search works. It finds the first
            // run that ends at this place or later; the run just before it is the longest one this
            // step can extend.
            const auto longer =
                std::lower_bound(run_ends.begin(), run_ends.end(), *place,
                                 [&](std::size_t step, std::size_t at) { return steps[step].shown < at; });
            const std::size_t before = longer == run_ends.begin() ? std::string_view::npos : *(longer - 1);
            steps.push_back({i, *place, before});
            // Wanting a, b, c, d with c, d, a shown: "a" at 2 ends a run of one, "c" at 0 replaces
            // it, and "d" at 1 makes a run of two. So c and d are matched, a and b are not.
            if (longer == run_ends.end()) {
                run_ends.push_back(steps.size() - 1);
            } else {
                *longer = steps.size() - 1;
            }
        }
    }
    std::vector<std::size_t> result(wanted.size(), std::string_view::npos);
    // Goes back from the end of the longest run. Steps replaced in run_ends are still in `steps`,
    // so the links through `before` stay valid.
    for (std::size_t step = run_ends.empty() ? std::string_view::npos : run_ends.back(); step != std::string_view::npos;
         step = steps[step].before) {
        result[steps[step].wanted] = steps[step].shown;
    }
    return result;
}

std::vector<bool> lines_found_in_order(const std::vector<std::string>& wanted, const std::vector<std::string>& shown) {
    std::vector<bool> found;
    for (const std::size_t place : lines_matched_in_order(wanted, shown))
        found.push_back(place != std::string_view::npos);
    return found;
}

FirstRuler first_ruler(std::string_view document) {
    FirstRuler ruler;
    for (const std::string& line : document_lines(document)) {
        if (line.size() < 2 || line[0] != format_mark || line[1] != '9') continue;
        const std::string_view body = std::string_view(line).substr(2);
        const std::size_t close = body.rfind(']');
        if (close == std::string_view::npos) {
            ruler.columns = body.size();
        } else {
            // For "[....]111" the last "]" is at 5, which gives 6 columns, and the code "111"
            // behind it gives pitch 12.
            ruler.columns = close + 1;
            ruler.pitch = pitch_of_code(body.substr(close + 1));
        }
        break;
    }
    return ruler;
}

RtfPage rtf_page(std::string_view rtf) {
    RtfPage page;
    bool paper_seen = false, left_seen = false, right_seen = false;
    std::size_t i = 0;
    while (i < rtf.size()) {
        if (rtf[i++] != '\\' || i == rtf.size()) continue;
        if (std::isalpha(byte_of(rtf[i])) == 0) {
            // Skipping the character after the backslash keeps an escaped backslash from starting
            // a word: in \\li9000 the rest is plain text.
            i += rtf[i] == '\'' ? std::size_t{3}
                                : std::size_t{1};  // a hex byte or a control symbol such as an escaped brace
            continue;
        }
        const std::size_t word_start = i;
        while (i < rtf.size() && std::isalpha(byte_of(rtf[i])) != 0) ++i;
        const std::string_view word = rtf.substr(word_start, i - word_start);
        const std::size_t number_start = i;
        if (i < rtf.size() && rtf[i] == '-') ++i;
        while (i < rtf.size() && std::isdigit(byte_of(rtf[i])) != 0) ++i;
        // A word without a number sets nothing here.
        if (i == number_start) continue;
        const long value = std::strtol(std::string(rtf.substr(number_start, i - number_start)).c_str(), nullptr, 10);
        // A flag marks the first value, since 0 can be a real value and could not show that none
        // was read yet.
        if (word == "paperw" && !paper_seen) {
            page.paper_width = value;
            paper_seen = true;
        } else if (word == "margl" && !left_seen) {
            page.left_margin = value;
            left_seen = true;
        } else if (word == "margr" && !right_seen) {
            page.right_margin = value;
            right_seen = true;
        } else if (word == "li" && value > page.widest_indent) {
            page.widest_indent = value;
            page.after_widest = std::string(rtf.substr(i, 70));
        }
    }
    return page;
}

PdfExtent pdf_extent(std::string_view bbox_html) {
    PdfExtent extent;
    std::size_t at = bbox_html.find("<page ");
    while (at != std::string_view::npos) {
        const std::size_t next = bbox_html.find("<page ", at + 1);
        const std::string_view page =
            bbox_html.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
        ++extent.pages;
        // Starting from the opposite extremes lets the page's first word set both ends.
        double left = std::numeric_limits<double>::max();
        double right = std::numeric_limits<double>::lowest();
        std::size_t words = 0;
        for (std::size_t word = page.find("<word "); word != std::string_view::npos;
             word = page.find("<word ", word + 1)) {
            const std::string_view tag = page.substr(word, page.find('>', word) - word);
            left = std::min(left, attribute_number(tag, "xMin"));
            right = std::max(right, attribute_number(tag, "xMax"));
            ++words;
        }
        if (words == 0) {
            // Counted as trailing until a later page has words. For pages with words, none, words,
            // none, the second moves to blank_pages at the third and the fourth stays trailing.
            ++extent.trailing_blank_pages;
        } else {
            // Blank pages followed by text are blank inside the document.
            extent.blank_pages += extent.trailing_blank_pages;
            extent.trailing_blank_pages = 0;
            // Runs only for a page with words, as the starting extremes would otherwise be
            // subtracted. Word ends at 138 and starts at 57.5 give 80.5.
            extent.widest_points = std::max(extent.widest_points, right - left);
        }
        extent.words += words;
        at = next;
    }
    return extent;
}

}  // namespace brasko::test
