// Writes a First Word document of a given size for timing the conversion:
// page layout, running header and footer, a ruler about every 40 lines with
// left and decimal tab stops, paragraphs of soft-space-joined words with
// justification fills, style pairs, tab tables, backslashes, braces and page
// breaks. The same size always gives the same bytes, so outputs can be compared.
//
// Usage: make_document <megabytes> <output file>      (1 MB = 1,048,576 bytes)

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr char format_mark = '\x1F';
constexpr char style_mark = '\x1B';
constexpr char indent_fill = '\x1C';
constexpr char tab_fill = '\x1D';
constexpr char soft_space = '\x1E';
constexpr char page_break = '\x0C';
constexpr std::string_view line_end = "\r\n";
constexpr int ruler_width = 65;
constexpr int lines_between_rulers = 40;
constexpr int lines_per_page = 60;

// Small, fixed and fast: the document must not depend on the library's engines.
struct Random {
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::uint32_t>(state >> 16);
    }
    int below(int limit) { return static_cast<int>(next() % static_cast<std::uint32_t>(limit)); }
    bool one_in(int n) { return below(n) == 0; }
};

constexpr std::array<std::string_view, 48> words = {
    "the",       "of",      "and",      "to",       "a",       "in",        "is",     "it",       "that",    "file",
    "disk",      "program", "screen",   "menu",     "printer", "document",  "ruler",  "page",     "window",  "mouse",
    "click",     "select",  "option",   "text",     "Atari",   "ST",        "drive",  "memory",   "version", "register",
    "copy",      "format",  "C:\\AUTO", "{braces}", "1.5",     "(see",      "below)", "however,", "which",   "should",
    "paragraph", "indent",  "margin",   "header",   "footer",  "shareware", "player", "module",
};

// Style bytes: 0x80 plain, 0x81 bold, 0x84 italic, 0x88 underline, 0x89 bold underline.
constexpr std::array<unsigned char, 4> styles = {0x81, 0x84, 0x88, 0x89};

class Writer {
public:
    explicit Writer(std::FILE* out) : out_(out) { buffer_.reserve(capacity); }
    ~Writer() { flush(); }
    void put(std::string_view bytes) {
        buffer_.append(bytes);
        written_ += bytes.size();
        if (buffer_.size() >= capacity) flush();
    }
    void put(char byte) { put(std::string_view(&byte, 1)); }
    std::uint64_t written() const { return written_; }
    bool flush() {
        const bool ok = std::fwrite(buffer_.data(), 1, buffer_.size(), out_) == buffer_.size();
        buffer_.clear();
        return ok;
    }

private:
    static constexpr std::size_t capacity = 1 << 20;
    std::FILE* out_;
    std::string buffer_;
    std::uint64_t written_ = 0;
};

void write_head(Writer& out) {
    // The extended page layout (more than 20 bytes) brings a footnote line.
    out.put(
        "\x1F"
        "066030003040000132006000006008000\r\n");
    out.put(
        "\x1F"
        "1BENCH REPORT\x1F"
        "First Word\x1F"
        "\\draft {1}\x1F"
        "1\r\n");
    out.put(
        "\x1F"
        "2\x1F"
        "- # -\x1F\x1F"
        "1\r\n");
    out.put(
        "\x1F"
        "F0110030001\r\n");
}

// Left stops (0x7F) every eight columns and two decimal stops ("#").
void write_ruler(Writer& out, Random& random) {
    std::string ruler(1, format_mark);
    ruler += "9[";
    for (int column = 1; column < ruler_width - 1; ++column) {
        if (column == 40 || column == 52) {
            ruler += '#';
        } else {
            ruler += column % 8 == 0 ? '\x7F' : '.';
        }
    }
    ruler += ']';
    // Mostly pica justified, sometimes elite or left-aligned.
    ruler += random.one_in(5) ? "1010" : "0110";
    out.put(ruler);
    out.put(line_end);
}

// One line of a paragraph: words joined by soft spaces, some followed by a
// justification fill, the odd style pair; ends soft unless it ends the paragraph.
void write_paragraph_line(Writer& out, Random& random, bool first, bool last, bool& styled) {
    std::string line;
    if (first && random.one_in(3)) {
        line += tab_fill;
        line.append(3, indent_fill);
    }
    int column = static_cast<int>(line.size());
    const int width = ruler_width - 3 - random.below(8);
    for (bool first_word = true; column < width; first_word = false) {
        if (!first_word) {
            line += soft_space;
            ++column;
            if (random.one_in(6)) {
                line += indent_fill;
                ++column;
            }
        }
        if (random.one_in(12)) {
            line += style_mark;
            line += static_cast<char>(styled ? 0x80 : styles[random.below(static_cast<int>(styles.size()))]);
            styled = !styled;
        }
        const std::string_view word = words[random.below(static_cast<int>(words.size()))];
        line += word;
        column += static_cast<int>(word.size());
    }
    if (!last) line += soft_space;
    out.put(line);
    out.put(line_end);
}

// A row of a table: an item, a left tab, a word, a decimal tab and an amount.
void write_table_line(Writer& out, Random& random) {
    std::string line(words[random.below(static_cast<int>(words.size()))]);
    line += tab_fill;
    line.append(static_cast<std::size_t>(random.below(6)), indent_fill);
    line += words[random.below(static_cast<int>(words.size()))];
    line += tab_fill;
    std::array<char, 16> digits{};
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), random.below(100000));
    (void)error;
    line.append(digits.data(), end);
    line += ".95";
    out.put(line);
    out.put(line_end);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <megabytes> <output file>\n", argv[0]);
        return 2;
    }
    const std::uint64_t megabytes = std::strtoull(argv[1], nullptr, 10);
    std::FILE* file = std::fopen(argv[2], "wb");
    if (megabytes == 0 || file == nullptr) {
        std::fprintf(stderr, "%s: cannot write %s megabytes to %s\n", argv[0], argv[1], argv[2]);
        return 1;
    }
    const std::uint64_t target = megabytes << 20;
    Random random;
    Writer out(file);
    write_head(out);
    write_ruler(out, random);
    bool styled = false;
    int since_ruler = 0;
    int since_page = 0;
    while (out.written() < target) {
        if (since_ruler >= lines_between_rulers) {
            write_ruler(out, random);
            since_ruler = 0;
        }
        if (since_page >= lines_per_page) {
            out.put(page_break);  // First Word puts it in front of the next line
            since_page = 0;
        }
        int rows = 0;
        if (random.one_in(10)) {
            rows = 2 + random.below(4);
            for (int row = 0; row < rows; ++row) write_table_line(out, random);
            out.put(line_end);  // an empty line after the table
            ++rows;
        } else {
            rows = 1 + random.below(8);
            for (int row = 0; row < rows; ++row) write_paragraph_line(out, random, row == 0, row == rows - 1, styled);
        }
        since_ruler += rows;
        since_page += rows;
    }
    const bool written = out.flush();
    if (!written || std::fclose(file) != 0) {
        std::fprintf(stderr, "%s: writing %s failed\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
