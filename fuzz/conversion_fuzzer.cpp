// libFuzzer target: arbitrary settings files and documents through the whole
// conversion core, in memory, with a screen model and no terminal.
//
// Input: two bytes (little endian) give the length of the settings part, which
// follows them and becomes BRASKO.inf (none when the length is 0); the rest is
// the document. The program's way out on a failure, ProgramExit, is a normal
// end here; anything else (a crash, a leak, undefined behaviour, or one of
// the checks below, among them the line loop and the block loop writing
// different bytes, with the layout kept or not) is a finding.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen_model.h"
#include "convert/charset.h"
#include "convert/memory_conversion.h"
#include "convert/processor_paths.h"
#include "frame/console_port.h"
#include "frame/program_exit.h"
#include "frame/settings.h"
#include "support/rtf_check.h"

namespace {

namespace fs = std::filesystem;
using namespace brasko;

constexpr std::string_view rtf_head = "{\\rtf1\\ansi \\deff0{\\fonttbl";

ScreenModel* screen = nullptr;
ScriptedKeys* keys = nullptr;
std::string own_directory;

void remove_own_directory() {
    std::error_code ignored;
    fs::remove_all(own_directory, ignored);
}

[[noreturn]] void finding(const char* what, std::string_view rtf) {
    std::fprintf(stderr, "FINDING: %s\n--- RTF (%zu bytes) ---\n%.*s\n", what, rtf.size(),
                 static_cast<int>(rtf.size() > 4000 ? 4000 : rtf.size()), rtf.data());
    std::abort();
}

void use_settings_file(std::string_view bytes) {
    if (bytes.empty()) {
        std::error_code ignored;
        fs::remove(std::string(settings_file_name), ignored);
        return;
    }
    std::ofstream out{std::string(settings_file_name), std::ios::binary | std::ios::trunc};
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Text from the settings that the RTF holds as it stands: balanced by itself
// and not ending in an escape, so it cannot open or close a group of the document.
bool closed(const Settings& s) {
    using test::rtf_fragment_is_closed;
    return rtf_fragment_is_closed(s.font_table) && rtf_fragment_is_closed(s.pica_font) &&
           rtf_fragment_is_closed(s.elite_font) && rtf_fragment_is_closed(s.condensed_font) &&
           rtf_fragment_is_closed(s.expanded_font);
}

// A byte that would go on with a control word standing right in front of it.
bool continues_control_word(char byte) { return std::isalnum(static_cast<unsigned char>(byte)) != 0 || byte == '-'; }

// Font words that are well-formed alone, cannot lengthen the control word in
// front of them ("\fonttbl", "\tx5616") and end where a control word must end,
// so that the document's text behind them cannot lengthen a parameter either.
bool sound_words(const std::string& words) {
    if (words.empty()) return true;
    return test::rtf_problems("{" + words + "}\r\n") == "" && !continues_control_word(words.front()) &&
           (words.back() == ' ' || words.back() == '}');
}

bool sound(const Settings& s) {
    return sound_words(s.font_table) && sound_words(s.pica_font) && sound_words(s.elite_font) &&
           sound_words(s.condensed_font) && sound_words(s.expanded_font);
}

// What a conversion in memory wrote, and how the program's way out ended it
// ("" when it completed; the error report closed its files then).
struct MemoryRun {
    std::string rtf;
    bool ended = false;
    std::string ending;
    std::vector<std::string> figures;
    int key_looks = 0;
};

MemoryRun run_in_memory(const Settings& settings, std::string_view document, const MemoryConversionOptions& options) {
    const MemoryConversion conversion = convert_in_memory(document, settings, options);
    MemoryRun result{conversion.rtf, conversion.ending.has_value(), "", conversion.figures, conversion.key_looks};
    if (conversion.ending) result.ending = std::to_string(conversion.ending->status) + " " + conversion.ending->message;
    return result;
}

// The prologue alone: when it returns, the RTF file begins with the head.
void check_prologue(const Settings& settings, std::string_view document) {
    const MemoryRun run = run_in_memory(settings, document, {std::nullopt, true, ""});
    if (!run.ended && !run.rtf.starts_with(rtf_head)) finding("the prologue completed without the RTF head", run.rtf);
}

// The whole translation (with the layout kept or not): when it completes,
// the document is one balanced group.
void check_translation(const Settings& settings, std::string_view document, bool default_settings,
                       const ConversionOptions& conversion) {
    MemoryConversionOptions options;
    options.conversion = conversion;
    const MemoryRun run = run_in_memory(settings, document, options);
    if (run.ended) return;
    const std::string& rtf = run.rtf;
    if (!rtf.starts_with(rtf_head)) finding("the translation completed without the RTF head", rtf);
    if (closed(settings) && test::rtf_problems(rtf, false) != "") {
        finding(("braces out of balance: " + test::rtf_problems(rtf, false)).c_str(), rtf);
    }
    if ((default_settings || sound(settings)) && test::rtf_problems(rtf) != "") {
        finding(("malformed RTF: " + test::rtf_problems(rtf)).c_str(), rtf);
    }
}

// The lines after the prologue, one after another or by blocks on helper
// threads: small blocks, so that a short input is cut in many places, and
// no more than about eight, so that a long one does not slow the fuzzing.
MemoryRun translate_lines_once(const Settings& settings, std::string_view document, bool by_blocks,
                               const ConversionOptions& conversion, bool each_line_alone = false,
                               bool bytewise = false) {
    MemoryConversionOptions options;
    options.conversion = conversion;
    options.each_line_alone = each_line_alone;
    options.text_lines_bytewise = bytewise;
    if (by_blocks) options.blocks = BlockPlan{std::max<std::size_t>(97, document.size() / 8), 2, 3};
    return run_in_memory(settings, document, options);
}

void check_blocks_agree(const Settings& settings, std::string_view document, const ConversionOptions& conversion,
                        std::string_view options_named) {
    const MemoryRun lines = translate_lines_once(settings, document, false, conversion);
    const MemoryRun blocks = translate_lines_once(settings, document, true, conversion);
    if (lines.rtf != blocks.rtf || lines.ending != blocks.ending) {
        finding(
            (std::string(options_named) +
             std::string("the block loop wrote other bytes or ended otherwise than the line loop: ") + blocks.ending)
                .c_str(),
            blocks.rtf);
    }
    // The lines of an open paragraph taken together write what each line alone writes.
    const MemoryRun alone = translate_lines_once(settings, document, false, conversion, true);
    if (lines.rtf != alone.rtf || lines.ending != alone.ending || lines.figures != alone.figures ||
        lines.key_looks != alone.key_looks) {
        finding("a paragraph's lines taken together wrote or told otherwise than each line alone", alone.rtf);
    }
    // The fast text translator against the plain byte-by-byte loop, in a set
    // the input picks (raw as often as the other two together).
    const int pick = document.empty() ? 0 : static_cast<unsigned char>(document.back()) % 4;
    ConversionOptions in_set = conversion;
    in_set.charset = pick == 1 ? Charset::atari : pick == 2 ? Charset::pc : conversion.charset;
    const MemoryRun fast =
        in_set.charset == conversion.charset ? lines : translate_lines_once(settings, document, false, in_set);
    const MemoryRun bytewise = translate_lines_once(settings, document, false, in_set, false, true);
    if (fast.rtf != bytewise.rtf || fast.ending != bytewise.ending || fast.figures != bytewise.figures) {
        finding((std::string(options_named) + "the text translator wrote or told otherwise than the byte-by-byte loop")
                    .c_str(),
                bytewise.rtf);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A directory of our own for BRASKO.inf, which the settings are read from.
    std::string pattern = (fs::temp_directory_path() / "brasko-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) std::abort();
    own_directory = pattern;
    std::atexit(remove_own_directory);
    screen = new ScreenModel;
    keys = new ScriptedKeys;
    keys->set_redirected(true);  // no "Hit any key" wait after an error report
    screen->set_keys(keys);
    install_console(*screen);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t settings_length = 0;
    if (input.size() >= 2) {
        settings_length = static_cast<unsigned char>(input[0]) | (static_cast<unsigned char>(input[1]) << 8);
    }
    const std::string_view rest = input.substr(input.size() >= 2 ? 2 : input.size());
    if (settings_length > rest.size()) settings_length = rest.size();
    const std::string_view settings_bytes = rest.substr(0, settings_length);
    const std::string_view document = rest.substr(settings_length);

    Settings settings;
    use_settings_file(settings_bytes);
    try {
        load_settings(settings);
    } catch (const ProgramExit&) {
        return 0;  // a short settings file ends the program before any conversion
    }
    // The processor's own paths or the portable ones, as the input picks:
    // both are held to the byte-by-byte loop below.
    hold_to_portable_paths(document.size() % 2 == 1);
    check_prologue(settings, document);
    ConversionOptions kept;
    kept.keep_layout = true;
    // Every option that changes the bytes, as the faithful page sets them.
    ConversionOptions faithful = kept;
    faithful.as_shown = true;
    faithful.light = LightText::grey;
    faithful.pictures = true;
    const std::pair<std::string_view, ConversionOptions> option_sets[] = {
        {"", {}}, {"with the layout kept, ", kept}, {"with the faithful page, ", faithful}};
    for (const auto& [named, conversion] : option_sets) {
        check_translation(settings, document, settings_bytes.empty(), conversion);
        check_blocks_agree(settings, document, conversion, named);
    }
    return 0;
}
