#include "readers/layout_support.h"

#include <algorithm>
#include <cctype>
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

unsigned char byte_of(char c) { return static_cast<unsigned char>(c); }

bool is_format_line(std::string_view line) {
    const std::size_t first = line.find_first_not_of(static_cast<char>(page_break));
    return first != std::string_view::npos && line[first] == format_mark;
}

std::string shown_text(std::string_view bytes, const ByteShown& shown) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char byte = byte_of(bytes[i]);
        if (byte == style_mark || byte == keep_together) {
            ++i;  // the byte after it is no text
        } else if (byte == line_end_hyphen) {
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
    std::string_view rest = line.substr(2);
    std::string text;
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
        out += '#';
        while (i + 1 < text.size() && std::isdigit(byte_of(text[i + 1])) != 0) ++i;
    }
    return out;
}

bool is_running_line(const std::string& line, const std::string& running) {
    return !running.empty() && numbers_as_marks(line) == numbers_as_marks(running);
}

int pitch_of_code(std::string_view code) {
    if (code.empty()) return 10;
    switch (code[0]) {
        case '1': return 12;
        case '2': return 17;
        case '3': return 5;
        default: return 10;
    }
}

// The number after `name="` in a tag; 0 when absent.
double attribute_number(std::string_view tag, std::string_view name) {
    const std::string key = std::string(name) + "=\"";
    const std::size_t at = tag.find(key);
    if (at == std::string_view::npos) return 0;
    return std::strtod(std::string(tag.substr(at + key.size(), 32)).c_str(), nullptr);
}

}  // namespace

std::vector<std::string> document_text_lines(std::string_view document, const ByteShown& shown) {
    std::vector<std::string> lines;
    for (const std::string& line : document_lines(document)) {
        if (is_format_line(line)) continue;
        std::string text = shown_text(line, shown);
        if (!text.empty()) lines.push_back(std::move(text));
    }
    return lines;
}

RunningLines running_lines(std::string_view document, const ByteShown& shown) {
    RunningLines running;
    // Only head lines, those before the first ruler, set the running lines.
    for (const std::string& line : document_lines(document)) {
        if (line.size() < 2 || line[0] != format_mark || line[1] == '9') break;
        if (line[1] == '1' && running.header.empty()) running.header = running_text(line, shown);
        if (line[1] == '2' && running.footer.empty()) running.footer = running_text(line, shown);
    }
    return running;
}

std::vector<std::string> pdf_body_lines(std::string_view raw_text, const RunningLines& running) {
    std::vector<std::string> body;
    std::size_t page_start = 0;
    while (page_start < raw_text.size()) {
        const std::size_t page_end = std::min(raw_text.find('\f', page_start), raw_text.size());
        std::vector<std::string> page;
        std::size_t line_start = page_start;
        while (line_start < page_end) {
            const std::size_t line_end = std::min(raw_text.find('\n', line_start), page_end);
            std::string line = collapse_blanks(raw_text.substr(line_start, line_end - line_start));
            if (!line.empty()) page.push_back(std::move(line));
            line_start = line_end + 1;
        }
        auto first = page.begin();
        auto last = page.end();
        if (first != last && is_running_line(*first, running.header)) ++first;
        if (first != last && is_running_line(*(last - 1), running.footer)) --last;
        body.insert(body.end(), first, last);
        page_start = page_end + 1;
    }
    return body;
}

std::vector<bool> lines_found_in_order(const std::vector<std::string>& wanted, const std::vector<std::string>& shown) {
    // The longest common subsequence as the longest rising run of the places
    // where a wanted line is shown (Hunt and Szymanski): one wanted line's
    // places are taken from the last back, so that a run holds one of them at most.
    std::unordered_map<std::string_view, std::vector<std::size_t>> places;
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
        for (auto place = found->second.rbegin(); place != found->second.rend(); ++place) {
            const auto longer = std::lower_bound(run_ends.begin(), run_ends.end(), *place,
                                                 [&](std::size_t step, std::size_t at) { return steps[step].shown < at; });
            const std::size_t before = longer == run_ends.begin() ? std::string_view::npos : *(longer - 1);
            steps.push_back({i, *place, before});
            if (longer == run_ends.end()) {
                run_ends.push_back(steps.size() - 1);
            } else {
                *longer = steps.size() - 1;
            }
        }
    }
    std::vector<bool> result(wanted.size(), false);
    for (std::size_t step = run_ends.empty() ? std::string_view::npos : run_ends.back(); step != std::string_view::npos;
         step = steps[step].before) {
        result[steps[step].wanted] = true;
    }
    return result;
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
            i += rtf[i] == '\'' ? std::size_t{3} : std::size_t{1};  // a hex byte or a control symbol such as an escaped brace
            continue;
        }
        const std::size_t word_start = i;
        while (i < rtf.size() && std::isalpha(byte_of(rtf[i])) != 0) ++i;
        const std::string_view word = rtf.substr(word_start, i - word_start);
        const std::size_t number_start = i;
        if (i < rtf.size() && rtf[i] == '-') ++i;
        while (i < rtf.size() && std::isdigit(byte_of(rtf[i])) != 0) ++i;
        if (i == number_start) continue;
        const long value = std::strtol(std::string(rtf.substr(number_start, i - number_start)).c_str(), nullptr, 10);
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
        const std::string_view page = bbox_html.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
        ++extent.pages;
        double left = std::numeric_limits<double>::max();
        double right = std::numeric_limits<double>::lowest();
        std::size_t words = 0;
        for (std::size_t word = page.find("<word "); word != std::string_view::npos; word = page.find("<word ", word + 1)) {
            const std::string_view tag = page.substr(word, page.find('>', word) - word);
            left = std::min(left, attribute_number(tag, "xMin"));
            right = std::max(right, attribute_number(tag, "xMax"));
            ++words;
        }
        if (words == 0) {
            ++extent.trailing_blank_pages;
        } else {
            // Blank pages followed by text are blank inside the document.
            extent.blank_pages += extent.trailing_blank_pages;
            extent.trailing_blank_pages = 0;
            extent.widest_points = std::max(extent.widest_points, right - left);
        }
        extent.words += words;
        at = next;
    }
    return extent;
}

}  // namespace brasko::test
