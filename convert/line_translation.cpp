#include "convert/line_translation.h"

#include "convert/line_rules.h"
#include "convert/picture_paragraph.h"
#include "convert/ruler.h"
#include "convert/text_line.h"

namespace brasko {

void translate_line(ConversionRun& run, PaddedLine line) {
    if (is_text_by_first_bytes(line.text())) {
        translate_text_line(run, line);
        return;
    }
    const LineKind kind = line_kind(line.text());
    switch (kind.kind) {
        case LineKind::paragraph_end:
            // An empty line, or one of a single control byte, is a paragraph end of its own.
            write_line(run.rtf, "\\par ");
            break;
        case LineKind::ruler:
            for (std::size_t i = 0; i < kind.page_breaks; ++i) write_line(run.rtf, "\\page ");
            translate_ruler(run, kind.format_line);
            break;
        case LineKind::other_format:
            // Footnote settings, pictures and the like mean nothing to RTF, and
            // their bytes must never reach the text; a picture is written
            // only when pictures are asked for.
            for (std::size_t i = 0; i < kind.page_breaks; ++i) write_line(run.rtf, "\\page ");
            if (run.options.pictures && kind.format_line[1] == picture_kind) {
                translate_picture_line(run, kind.format_line);
            }
            break;
        case LineKind::text:
            translate_text_line(run, line);
            break;
    }
}

}  // namespace brasko
