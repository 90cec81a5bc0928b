#pragma once
// A well-formedness check for converted documents, independent of the
// converter: braces balance outside escapes, the document is one group that
// ends the file (a CR LF may follow), and every control word's parameter is a
// whole number. Header-only so that any test program can include it.

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

namespace brasko::test {

namespace rtf_check_detail {

inline bool is_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// What the scan found: the group depth where it stopped, where the outermost
// group closed, and the first problem (empty when none).
struct Scan {
    long depth = 0;
    std::size_t outer_close = std::string_view::npos;
    std::string problem;
};

inline std::string at(std::size_t offset) { return " at byte " + std::to_string(offset); }

// A number glued to a control word that goes on as a decimal or exponent
// form: readers take only the digits and show the rest as text.
inline bool number_goes_on(std::string_view rtf, std::size_t i) {
    if (i >= rtf.size()) return false;
    if (rtf[i] == '.') return i + 1 < rtf.size() && is_digit(rtf[i + 1]);
    if (rtf[i] == 'E' || rtf[i] == 'e' || rtf[i] == 'D' || rtf[i] == 'd') {
        std::size_t j = i + 1;
        if (j < rtf.size() && (rtf[j] == '+' || rtf[j] == '-')) ++j;
        return j < rtf.size() && is_digit(rtf[j]);
    }
    return false;
}

// Walks the text once, stopping at the first problem; parameters are judged
// only when asked.
inline Scan scan(std::string_view rtf, bool judge_parameters) {
    Scan result;
    std::size_t i = 0;
    while (i < rtf.size() && result.problem.empty()) {
        const char c = rtf[i];
        if (c == '{') {
            ++result.depth;
            ++i;
        } else if (c == '}') {
            if (result.depth == 0) {
                result.problem = "a \"}\" with no open group" + at(i);
                break;
            }
            if (--result.depth == 0 && result.outer_close == std::string_view::npos) result.outer_close = i;
            ++i;
        } else if (c == '\\') {
            const std::size_t start = i;
            ++i;
            if (i >= rtf.size()) {
                result.problem = "a lone \"\\\" at the end" + at(start);
                break;
            }
            if (is_letter(rtf[i])) {
                while (i < rtf.size() && is_letter(rtf[i])) ++i;
                const std::size_t word_end = i;
                if (judge_parameters && i < rtf.size() && rtf[i] == '-') {
                    ++i;
                    if (i >= rtf.size() || !is_digit(rtf[i])) {
                        result.problem = "a \"-\" with no digits after control word \"" +
                                         std::string(rtf.substr(start, word_end - start)) + "\"" + at(start);
                        break;
                    }
                }
                while (i < rtf.size() && is_digit(rtf[i])) ++i;
                if (judge_parameters && number_goes_on(rtf, i)) {
                    std::size_t end = i + 1;
                    while (end < rtf.size() && (is_digit(rtf[end]) || rtf[end] == '+' || rtf[end] == '-')) ++end;
                    result.problem = "a parameter that is not a whole number: \"" +
                                     std::string(rtf.substr(start, end - start)) + "\"" + at(start);
                    break;
                }
                if (i < rtf.size() && rtf[i] == ' ') ++i;  // the delimiter belongs to the word
            } else if (rtf[i] == '\'') {
                if (i + 2 >= rtf.size() || !is_hex(rtf[i + 1]) || !is_hex(rtf[i + 2])) {
                    result.problem = "a \"\\'\" without two hex digits" + at(start);
                    break;
                }
                i += 3;
            } else {
                ++i;  // a control symbol: \\ \{ \} \~ \- \* and the like take one byte
            }
        } else {
            ++i;
        }
    }
    return result;
}

}  // namespace rtf_check_detail

// Empty when `rtf` is a well-formed converted document, else what is wrong;
// with `judge_parameters` false only the braces and the document's end count.
inline std::string rtf_problems(std::string_view rtf, bool judge_parameters = true) {
    using namespace rtf_check_detail;
    if (rtf.empty() || rtf.front() != '{') return "the document does not begin with \"{\"";
    const Scan result = scan(rtf, judge_parameters);
    if (!result.problem.empty()) return result.problem;
    if (result.outer_close == std::string_view::npos) {
        return std::to_string(result.depth) + " group(s) still open at the end";
    }
    const std::string_view rest = rtf.substr(result.outer_close + 1);
    if (!rest.empty() && rest != "\r\n") {
        return "bytes after the document's closing \"}\"" + at(result.outer_close + 1);
    }
    return "";
}

// True when a piece of RTF text is balanced by itself and ends outside any
// escape, so that gluing it between other well-formed pieces keeps them well-formed.
inline bool rtf_fragment_is_closed(std::string_view text) {
    using namespace rtf_check_detail;
    const Scan result = scan(text, false);
    return result.problem.empty() && result.depth == 0;
}

}  // namespace brasko::test
