#include "convert/line_loop.h"

#include <string>

#include "convert/kept_layout.h"
#include "convert/line_rules.h"
#include "convert/line_translation.h"
#include "convert/text_line.h"
#include "frame/program_exit.h"

namespace brasko {

void translate_lines(ConversionRun& run) {
    if (run.options.keep_layout) {
        translate_lines_keeping_layout(run);
        return;
    }
    std::string line_copy;  // for the few lines that cannot be read in place
    while (!at_end(run.document)) {
        const PaddedLine line = read_line_in_place(run.document, line_copy);
        // Most lines are text: straight there, without asking their kind.
        if (is_text_by_first_bytes(line.text())) {
            translate_text_line(run, line);
            // The lines after it are mostly more of the same paragraph.
            if (!run.state.at_paragraph_start && !run.each_line_alone && !run.text_lines_bytewise) {
                translate_open_paragraph(run);
            }
        } else {
            translate_line(run, line);
        }
        check_for_signal();
    }
}

}  // namespace brasko
