#include "convert/prologue.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "convert/charset.h"
#include "convert/line_rules.h"
#include "convert/measures.h"
#include "convert/ruler.h"
#include "convert/text_line.h"
#include "frame/extended.h"
#include "frame/number_text.h"
#include "frame/program_exit.h"

namespace brasko {

namespace {

constexpr std::size_t short_layout_length = 20;

// Printer lines of the page-layout line's four two-character fields.
struct PageLayout {
    std::int16_t page_lines = 0;  // the page's length
    std::int16_t header_top_lines = 0;
    std::int16_t header_gap_lines = 0;
    std::int16_t footer_gap_lines = 0;
    std::int16_t footer_bottom_lines = 0;
};

struct MarginTexts {
    std::string margin;
    std::string position;
};

// Counts and columns are 16-bit: a sum outside that range is an overflow.
std::int16_t checked_16(std::int32_t value) {
    if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max()) {
        stop_with_error("Overflow");
    }
    return static_cast<std::int16_t>(value);
}

// The field at a 1-based position; bytes past the line's end count as empty.
std::int16_t layout_field(std::string_view line, std::size_t position) {
    const std::string_view field = position - 1 < line.size() ? line.substr(position - 1, 2) : std::string_view{};
    return round_to_integer(numeric_value(field));
}

PageLayout read_page_layout(std::string_view line) {
    return PageLayout{layout_field(line, 3), layout_field(line, 5), layout_field(line, 7), layout_field(line, 9),
                      layout_field(line, 11)};
}

// First Word's lines of text on a page: the page's length less its four
// margins, or 54 where that leaves none.
std::int32_t body_lines(const PageLayout& layout) {
    const std::int32_t lines = std::int32_t{layout.page_lines} - layout.header_top_lines - layout.header_gap_lines -
                               layout.footer_gap_lines - layout.footer_bottom_lines;
    return lines > 0 ? lines : 54;
}

// The paper as First Word printed on it: the body's lines at six to the inch
// between the top and bottom margins as written.
std::string printed_paper_height(const PageLayout& layout, std::string_view top_margin,
                                 std::string_view bottom_margin) {
    const double twips = body_lines(layout) * 240.0 + numeric_value(top_margin) + numeric_value(bottom_margin);
    return std::to_string(static_cast<std::int64_t>(twips + 0.5));
}

// A header or footer part as RTF text (the one writer's), the first "#" made
// the page number. With a character set the bytes of First Word's own are
// written as a text line writes them: a style pair its style words (`styles`
// the styles standing, from one part to the next), an indent fill nothing, a
// soft space a blank; without one, they stand as they are.
std::string running_part_text(std::string_view part, Charset charset, LightText light, unsigned& styles) {
    std::string text;
    text.reserve(part.size() + 8);
    bool page_number_placed = false;
    const bool as_text = charset != Charset::raw;
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char byte = part[i];
        const auto code = static_cast<unsigned char>(byte);
        if (byte == '#' && !page_number_placed) {
            text += "\\chpgn ";
            page_number_placed = true;
        } else if (as_text && code == style_mark) {
            // A lone 0x1B at the part's end has no style byte and writes nothing.
            if (i + 1 == part.size()) break;
            const auto style = static_cast<unsigned char>(part[++i]);
            text += style_change_words(styles, style, light);
            styles = style & 0x3Fu;
        } else if (as_text && code == indent_fill) {
            // Takes a column in First Word, and is no text.
        } else if (as_text && code == soft_space) {
            text += ' ';
        } else {
            text += rtf_text_of_byte(charset, code);
        }
    }
    return text;
}

// The three parts stand between 0x1F separators. A part that lacks its closing
// separator runs to the end of the line (the short format has none for its
// last part), and parts that are not there at all are empty; a fourth part is dropped.
void take_running_parts(std::string_view line, const ConversionOptions& options, std::string& left, std::string& centre,
                        std::string& right) {
    std::string_view rest = line.substr(2);
    unsigned styles = 0;  // the group begins \plain
    for (std::string* part : {&left, &centre, &right}) {
        const std::size_t end = rest.find(static_cast<char>(format_mark));
        *part = running_part_text(rest.substr(0, end), options.charset, options.light, styles);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
}

// Inches from the settings as whole twips, nearest with halves away from zero.
// The product with 1440 is rounded from its exact value: the double product
// plus its exact error (fma) decides the one case where the double lands on a half.
std::string inch_twips_text(double inches) {
    const double product = inches * 1440.0;
    const double error = std::fma(inches, 1440.0, -product);
    double whole = std::round(product);
    if (product - std::floor(product) == 0.5 && error != 0) {
        whole = error > 0 ? std::ceil(product) : std::floor(product);
    }
    if (!(whole >= std::numeric_limits<std::int32_t>::min() && whole <= std::numeric_limits<std::int32_t>::max())) {
        stop_with_error("Overflow");
    }
    return std::to_string(static_cast<std::int32_t>(whole));
}

// A negative setting takes the document's own layout: a negative margin
// hands both texts to it, a negative position only the position.
MarginTexts margin_texts(std::string_view margin_inches, std::string_view position_inches, std::int16_t edge_lines,
                         std::int16_t gap_lines) {
    const double margin = numeric_value(margin_inches);
    if (margin < 0) {
        return {lines_to_twips(checked_16(edge_lines + gap_lines)), lines_to_twips(edge_lines)};
    }
    const double position = numeric_value(position_inches);
    return {inch_twips_text(margin), position < 0 ? lines_to_twips(edge_lines) : inch_twips_text(position)};
}

// A margin or position below 0 puts text off the paper, or leaves readers no
// room to set it: written as 0.
std::string_view not_below_zero(std::string_view twips) { return twips.starts_with('-') ? "0" : twips; }

void write_running_group(OutputFile& rtf, std::string_view group, const std::string& centre_tab,
                         const std::string& right_tab, const ConversionState& state, const std::string& left,
                         const std::string& centre, const std::string& right) {
    write_text(rtf, group);
    write_text(rtf, " \\pard\\plain\\tqc\\tx");
    write_text(rtf, centre_tab);
    write_text(rtf, "\\tqr\\tx");
    write_text(rtf, right_tab);
    write_text(rtf, state.current_font);
    write_text(rtf, left);
    write_text(rtf, "\\tab ");
    write_text(rtf, centre);
    write_text(rtf, "\\tab ");
    write_text(rtf, right);
    write_line(rtf, "\\par }");
}

}  // namespace

void write_prologue(ConversionRun& run) {
    ConversionState& state = run.state;
    const Settings& settings = run.settings;
    std::string line;

    read_line(run.document, line);
    const bool layout_line = is_page_layout_line(line);
    if (!layout_line) run.observer.warning(no_page_layout_warning);
    const PageLayout layout = read_page_layout(line);
    bool extended_format = line.size() > short_layout_length;

    read_line(run.document, line);
    if (is_running_line(line, header_kind)) {
        take_running_parts(line, run.options, state.header_left, state.header_centre, state.header_right);
        read_line(run.document, line);
    }
    if (is_running_line(line, footer_kind)) {
        take_running_parts(line, run.options, state.footer_left, state.footer_centre, state.footer_right);
        read_line(run.document, line);
    }
    // The extended format has one more line here (the footnote settings),
    // dropped unseen whatever it holds.
    if (extended_format) {
        read_line(run.document, line);
    }
    // Other format lines (footnote ruler, pictures) before the first ruler are
    // not rulers: taken as one they would set the page from the wrong columns.
    // Nor is a line of style pairs alone, which would give a page no columns wide.
    while (is_other_format_line(line) || holds_only_style_pairs(line)) {
        read_line(run.document, line);
    }

    // One warning is enough: a document with no page layout has no ruler either.
    if (layout_line && !is_ruler_line(line)) run.observer.warning(no_first_ruler_warning);
    // The extended layout's first ruler gives up its code even behind a "]".
    const RulerParts ruler = split_ruler(line, extended_format);
    const std::string_view body = ruler.body;
    const std::string_view code = ruler.code;
    state.ruler_width = static_cast<std::int16_t>(body.size());
    select_pitch(state, settings, code[0]);

    // The page is 8.27 inches (A4) as a single-precision constant; the product
    // with a pitch is exact in a double.
    const std::int16_t page_columns = round_to_integer(static_cast<double>(state.pitch) * static_cast<double>(8.27f));

    write_text(run.rtf, "{\\rtf1\\ansi \\deff0{\\fonttbl");
    write_text(run.rtf, settings.font_table);
    // Light text's grey is the colour table's one entry.
    write_line(run.rtf, run.options.light == LightText::grey ? "}{\\colortbl;\\red128\\green128\\blue128;}" : "}");

    // Ten columns to the inch whatever the pitch; the product is exact before
    // the rounding, so "0.35" gives 3 and "0.45" gives 5.
    const std::int16_t left_columns = round_to_integer(
        extended_multiply(extended_from_double(numeric_value(settings.left_margin)), extended_from_integer(10)));
    const std::int16_t right_columns = checked_16(page_columns - state.ruler_width - left_columns);
    const std::int16_t text_columns = checked_16(page_columns - right_columns - left_columns);

    const MarginTexts top =
        margin_texts(settings.top_margin, settings.header_margin, layout.header_top_lines, layout.header_gap_lines);
    const MarginTexts bottom = margin_texts(settings.bottom_margin, settings.footer_margin, layout.footer_bottom_lines,
                                            layout.footer_gap_lines);

    write_text(run.rtf, "\\margt");
    write_text(run.rtf, not_below_zero(top.margin));
    write_text(run.rtf, "\\margb");
    write_text(run.rtf, not_below_zero(bottom.margin));
    const std::string left_margin(not_below_zero(columns_to_twips(left_columns, state.pitch)));
    const std::string right_margin(not_below_zero(columns_to_twips(right_columns, state.pitch)));
    write_text(run.rtf, "\\margl");
    write_text(run.rtf, left_margin);
    write_text(run.rtf, "\\margr");
    write_text(run.rtf, right_margin);
    state.first_ruler_width = state.ruler_width;
    state.page_left_margin = twips_value(left_margin);
    state.page_right_margin = twips_value(right_margin);
    // The paper is always the same, but on the page as First Word showed it.
    if (run.options.as_shown) {
        write_text(run.rtf, "\\paperh");
        write_text(run.rtf, printed_paper_height(layout, not_below_zero(top.margin), not_below_zero(bottom.margin)));
        write_text(run.rtf, "\\paperw");
    } else {
        write_text(run.rtf, "\\paperh16805\\paperw");
    }
    write_text(run.rtf, columns_to_twips(page_columns, state.pitch));
    write_text(run.rtf, "\\sectd\\headery");
    write_text(run.rtf, not_below_zero(top.position));
    write_text(run.rtf, "\\footery");
    write_line(run.rtf, not_below_zero(bottom.position));

    const std::string centre_tab = columns_to_twips(round_to_integer(text_columns / 2.0), state.pitch);
    const std::string right_tab = columns_to_twips(text_columns, state.pitch);
    write_running_group(run.rtf, "{\\header", centre_tab, right_tab, state, state.header_left, state.header_centre,
                        state.header_right);
    write_running_group(run.rtf, "{\\footer", centre_tab, right_tab, state, state.footer_left, state.footer_centre,
                        state.footer_right);
    write_line(run.rtf, state.current_font);

    std::string first_ruler = "  ";
    first_ruler.append(body).append(code);
    translate_ruler(run, first_ruler);
}

}  // namespace brasko
