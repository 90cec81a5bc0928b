/*
 * Runs a whole conversion from a byte string into a string, with an observer that records what it
 * is told and plays back prepared keys. convert_in_memory opens both ends in memory, sets up the
 * run and passes it to translate, which picks the whole-document, prologue-only or block route. A
 * ProgramExit thrown on the way is caught and becomes part of the result.
 */
#include "convert/memory_conversion.h"

#include "convert/conversion.h"
#include "convert/prologue.h"
#include "frame/document_reader.h"
#include "frame/output_file.h"

namespace brasko {

namespace {

// Tells the figures to a list and takes a typed key at every tab fill.
class MemoryObserver : public ConversionObserver {
public:
    MemoryObserver(MemoryConversion& result, std::string_view keys, std::int64_t quiet_after_tab_fill)
            : result_(result), keys_(keys), quiet_after_tab_fill_(quiet_after_tab_fill) {}
    void progress_changed(std::int64_t, std::int64_t, std::int64_t, std::string_view figure) override {
        result_.figures.emplace_back(figure);
    }
    AtTabFill at_tab_fill(std::int64_t document_consumed, std::int64_t) override {
        // With 100 quiet bytes and a tab fill at 250, the quiet stretch runs until 350.
        if (quiet_after_tab_fill_ > 0) tab_fills_quiet_until = document_consumed + quiet_after_tab_fill_;
        return AtTabFill::look_now;
    }
    bool stop_requested() override {
        // The look is counted before the keys are checked, so looks with no key left count as
        // well.
        ++result_.key_looks;
        if (keys_.empty()) return false;
        const char key = keys_.front();
        keys_.remove_prefix(1);
        // Any other key is used up without effect: with "x " the first look goes on and the second
        // stops the run.
        return key == ' ';
    }
    void warning(std::string_view message) override { result_.warnings.emplace_back(message); }

private:
    MemoryConversion& result_;
    std::string_view keys_;
    std::int64_t quiet_after_tab_fill_;
};

void translate(ConversionRun& run, const MemoryConversionOptions& options) {
    // When both are asked for, prologue_only wins and no block is translated.
    if (!options.prologue_only && !options.blocks) {
        translate_document(run);
        return;
    }
    run.state.at_paragraph_start = true;
    write_prologue(run);
    if (options.prologue_only) return;
    translate_lines_by_blocks(run, *options.blocks);
    write_line(run.rtf, "}");
}

}  // namespace

MemoryConversion convert_in_memory(std::string_view document, const Settings& settings,
                                   const MemoryConversionOptions& options) {
    // Declared first because the observer keeps a reference to it and the output writes into its
    // rtf.
    MemoryConversion result;
    MemoryObserver observer(result, options.keys, options.quiet_after_tab_fill);
    DocumentReader input;
    OutputFile output;
    try {
        open_memory_for_reading(input, document, "MEMORY.DOC");
        read_with_line_ends_held(input, observer);
        // The division is in whole numbers, so 300 bytes give 2 and fewer than 128 give 0.
        result.state.progress_total = static_cast<float>(file_length(input) / 128);
        open_memory_for_writing(output, result.rtf, "MEMORY.RTF");
        ConversionRun run{result.state, settings, input, output, observer, options.conversion};
        run.each_line_alone = options.each_line_alone;
        run.text_lines_bytewise = options.text_lines_bytewise;
        translate(run, options);
        close_file(output);
        close_file(input);
    } catch (const ProgramExit& exit) {
        result.ending = exit;
    }
    return result;
}

}  // namespace brasko
