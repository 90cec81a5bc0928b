/*
 * Replaces all six style flags at once: 0x05 leaves bold and italic on, the rest off; 0x40 and
 * 0x80 are ignored.
 */
#include "convert/conversion_state.h"

namespace brasko {

void set_styles(ConversionState& state, unsigned char style) {
    state.bold_on = (style & 0x01u) != 0;
    state.strike_on = (style & 0x02u) != 0;
    state.italic_on = (style & 0x04u) != 0;
    state.underline_on = (style & 0x08u) != 0;
    state.superscript_on = (style & 0x10u) != 0;
    state.subscript_on = (style & 0x20u) != 0;
}

}  // namespace brasko
