#pragma once
// The translator's running state, shared by the prologue, the rulers and the
// text lines of one document.

#include <cstdint>
#include <string>

namespace brasko {

struct ConversionState {
    std::int16_t pitch = 10;         // characters per inch of the current ruler
    std::string current_font;        // the Settings' font words for that pitch
    std::string current_ruler;       // the last ruler's body, without prefix and code
    std::int16_t ruler_width = 0;    // its length in columns
    std::string alignment;           // "\ql " or "\qj ", written behind each paragraph end
    bool at_paragraph_start = true;  // the next text line opens a paragraph
    bool bold_on = false;
    bool strike_on = false;
    bool italic_on = false;
    bool underline_on = false;
    bool superscript_on = false;
    bool subscript_on = false;
    float progress_total = 0;  // the document's length in whole 128-byte steps
    // Set by the prologue: the page's text column, which the option to keep
    // the layout measures paragraphs and later rulers against.
    std::int16_t first_ruler_width = 0;
    std::int32_t page_left_margin = 0;   // twips, as \margl gives it
    std::int32_t page_right_margin = 0;  // twips, as \margr gives it
    std::string header_left, header_centre, header_right;
    std::string footer_left, footer_centre, footer_right;

    // Every field compared: a field added is compared too.
    friend bool operator==(const ConversionState&, const ConversionState&) = default;
};

// Sets the six style flags from a style byte's bits 0x01 to 0x20 (bold,
// strike, italic, underline, superscript, subscript), as its pair does.
inline void set_styles(ConversionState& state, unsigned char style) {
    state.bold_on = (style & 0x01u) != 0;
    state.strike_on = (style & 0x02u) != 0;
    state.italic_on = (style & 0x04u) != 0;
    state.underline_on = (style & 0x08u) != 0;
    state.superscript_on = (style & 0x10u) != 0;
    state.subscript_on = (style & 0x20u) != 0;
}

}  // namespace brasko
