// Runs the conversion examples: every *.txt file in the folder given holds
// examples of document bytes and the RTF they must give. Prints each failing
// example with a diff of expected and actual (escaped), and exits 1 when any fails.
//
// An example:
//   ```````````````````````````````` example
//   % top_margin = 0.33          (optional settings, before the document)
//   <1F>006...                   (document lines, hex escapes; CR LF added)
//   .
//   {\rtf1...                    (expected RTF lines; CR LF added)
//   % stop Overflow              (optional: the run ends with this report)
//   .
// "% charset = atari" (or pc) converts with that character set, and
// "% keep_layout = yes" keeps First Word's layout (--keep-layout), "% light =
// grey" writes light text grey, "% as_shown = yes" gives the page as First
// Word showed it (with the layout kept; letters and light as the example says).
// Lines outside examples are prose. "% document = NAME" converts through the
// whole program in a scratch directory, the document written at NAME and NAME
// given as the command line; "% rtf = NAME" is where its RTF must then appear.
// A line "% head" stands for the standard head: in the document, a page-layout
// line and a ruler of 20 columns; in the RTF, the five head lines they give
// with the default settings.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "convert/memory_conversion.h"
#include "entry/startup.h"
#include "frame/dos_names.h"
#include "frame/program_exit.h"
#include "frame/settings.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace brasko;

namespace {

struct Example {
    fs::path file;
    int line = 0;    // line of its opening fence
    int number = 0;  // its number within the file
    std::vector<std::pair<std::string, std::string>> directives;
    std::string document;
    std::string expected_rtf;
    std::optional<std::string> expected_stop;
};

struct Outcome {
    std::string rtf;
    std::optional<std::string> stop;
    std::string problem;  // a fault of the example itself
};

std::string trimmed(std::string_view text) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return "";
    const std::size_t end = text.find_last_not_of(' ');
    return std::string(text.substr(start, end - start + 1));
}

const std::string standard_rtf_head =
    "{\\rtf1\\ansi \\deff0{\\fonttbl{\\f0\\fmodern Courier New;}{\\f8\\fswiss Arial;}{\\f16\\froman Times New;}}<0D><0A>"
    "\\margt1920\\margb1920\\margl1152\\margr7920\\paperh16805\\paperw11952\\sectd\\headery720\\footery720<0D><0A>"
    "{\\header \\pard\\plain\\tqc\\tx1440\\tqr\\tx2880\\f0 \\fs24 \\tab \\tab \\par }<0D><0A>"
    "{\\footer \\pard\\plain\\tqc\\tx1440\\tqr\\tx2880\\f0 \\fs24 \\tab \\tab \\par }<0D><0A>"
    "\\f0 \\fs24 <0D><0A>";
constexpr std::string_view head_directive = "% head";

bool is_fence(const std::string& line) {
    return line.rfind("```", 0) == 0 && line.find("example") != std::string::npos;
}

std::vector<Example> read_examples(const fs::path& file, std::string& problem) {
    std::vector<Example> examples;
    std::ifstream in(file, std::ios::binary);
    enum class Part { prose, document, rtf } part = Part::prose;
    std::string line;
    int line_number = 0;
    Example current;
    bool document_begun = false;
    while (std::getline(in, line)) {
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (part == Part::prose) {
            if (is_fence(line)) {
                current = Example{file, line_number, static_cast<int>(examples.size()) + 1, {}, {}, {}, {}};
                document_begun = false;
                part = Part::document;
            }
        } else if (line == ".") {
            if (part == Part::document) {
                part = Part::rtf;
            } else {
                examples.push_back(current);
                part = Part::prose;
            }
        } else if (part == Part::document && line == head_directive) {
            document_begun = true;
            current.document += test::document_head;
        } else if (part == Part::rtf && line == head_directive) {
            current.expected_rtf += test::unescape(standard_rtf_head);
        } else if (part == Part::document) {
            if (!document_begun && line.rfind("% ", 0) == 0) {
                const std::size_t equals = line.find('=');
                if (equals == std::string::npos) {
                    problem = file.string() + ":" + std::to_string(line_number) + ": a setting needs \"name = value\"";
                    return {};
                }
                current.directives.emplace_back(trimmed(line.substr(2, equals - 2)),
                                                test::unescape(trimmed(line.substr(equals + 1))));
            } else {
                document_begun = true;
                current.document += test::unescape(line);
                current.document += "\r\n";
            }
        } else if (line.rfind("% stop ", 0) == 0) {
            current.expected_stop = line.substr(7);
        } else {
            current.expected_rtf += test::unescape(line);
            current.expected_rtf += "\r\n";
        }
    }
    if (part != Part::prose) {
        problem = file.string() + ":" + std::to_string(current.line) + ": example not closed with \".\"";
    }
    return examples;
}

bool apply_setting(Settings& settings, const std::string& name, const std::string& value) {
    static const std::vector<std::pair<std::string_view, std::string Settings::*>> fields = {
        {"font_table", &Settings::font_table},       {"pica_font", &Settings::pica_font},
        {"elite_font", &Settings::elite_font},       {"condensed_font", &Settings::condensed_font},
        {"expanded_font", &Settings::expanded_font}, {"left_margin", &Settings::left_margin},
        {"top_margin", &Settings::top_margin},       {"bottom_margin", &Settings::bottom_margin},
        {"header_margin", &Settings::header_margin}, {"footer_margin", &Settings::footer_margin},
        {"force_plain", &Settings::force_plain},
    };
    for (const auto& [field_name, field] : fields) {
        if (field_name == name) {
            settings.*field = value;
            return true;
        }
    }
    return false;
}

// In-process, with the document and the RTF file in memory.
Outcome convert_example_in_memory(const Example& example, const Settings& settings, const ConversionOptions& options) {
    test::TestScreen screen;
    MemoryConversionOptions memory;
    memory.conversion = options;
    const MemoryConversion conversion = convert_in_memory(example.document, settings, memory);
    Outcome outcome;
    outcome.rtf = conversion.rtf;
    if (conversion.ending) outcome.stop = conversion.ending->message;
    return outcome;
}

// The whole program in a scratch directory, for what only file names show.
Outcome convert_as_program(const Example& example, const Settings& settings, const std::string& document_name,
                           const std::string& rtf_name) {
    Outcome outcome;
    if (rtf_name.empty()) {
        outcome.problem = "\"% document\" needs \"% rtf\" too";
        return outcome;
    }
    test::ScratchDirectory scratch;
    test::TestScreen screen;
    const fs::path work = scratch.path() / "work";  // room for ".." in names
    fs::create_directories(work);
    fs::current_path(work);
    const fs::path document_path = work / posix_path(document_name);
    fs::create_directories(document_path.parent_path());
    test::write_file(document_path, example.document);
    if (!example.directives.empty()) save_settings(settings);
    const int status = run_program(document_name);
    if (status != exit_normal) outcome.stop = "exit status " + std::to_string(status);
    const fs::path rtf_path = work / posix_path(rtf_name);
    if (fs::exists(rtf_path)) {
        outcome.rtf = test::read_file(rtf_path);
    } else {
        outcome.problem = "no RTF file at " + rtf_name;
    }
    return outcome;
}

std::vector<std::string> escaped_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(test::escape(bytes.substr(start)) + "   (no line end)");
            break;
        }
        lines.push_back(test::escape(bytes.substr(start, end - start)));
        start = end + 2;
    }
    return lines;
}

// A line diff by longest common subsequence: the texts are small.
void print_diff(const std::string& expected, const std::string& actual) {
    const std::vector<std::string> a = escaped_lines(expected);
    const std::vector<std::string> b = escaped_lines(actual);
    std::vector<std::vector<int>> common(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    for (std::size_t i = a.size(); i-- > 0;) {
        for (std::size_t j = b.size(); j-- > 0;) {
            common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
        }
    }
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && a[i] == b[j]) {
            std::cout << "    " << a[i++] << "\n";
            ++j;
        } else if (i < a.size() && (j == b.size() || common[i + 1][j] >= common[i][j + 1])) {
            std::cout << "  - " << a[i++] << "\n";
        } else {
            std::cout << "  + " << b[j++] << "\n";
        }
    }
}

bool run_example(const Example& example) {
    Settings settings;
    ConversionOptions options;
    std::string document_name, rtf_name, problem;
    for (const auto& [name, value] : example.directives) {
        if (name == "charset") {
            const std::optional<CharsetChoice> choice = charset_choice_named(value);
            if (!choice || *choice == CharsetChoice::automatic) problem = "unknown character set \"" + value + "\"";
            if (choice == CharsetChoice::atari) options.charset = Charset::atari;
            if (choice == CharsetChoice::pc) options.charset = Charset::pc;
        } else if (name == "keep_layout") {
            if (value != "yes" && value != "no") problem = "keep_layout is \"yes\" or \"no\", not \"" + value + "\"";
            options.keep_layout = value == "yes";
        } else if (name == "light") {
            if (value != "grey" && value != "strike")
                problem = "light is \"grey\" or \"strike\", not \"" + value + "\"";
            options.light = value == "grey" ? LightText::grey : LightText::strike;
        } else if (name == "as_shown") {
            // The faithful page goes with the layout kept, as the command line gives them.
            if (value != "yes" && value != "no") problem = "as_shown is \"yes\" or \"no\", not \"" + value + "\"";
            options.as_shown = value == "yes";
            options.keep_layout = options.keep_layout || options.as_shown;
        } else if (name == "document") {
            document_name = value;
        } else if (name == "rtf") {
            rtf_name = value;
        } else if (!apply_setting(settings, name, value)) {
            problem = "unknown setting \"" + name + "\"";
        }
    }
    Outcome outcome;
    if (problem.empty()) {
        outcome = document_name.empty() ? convert_example_in_memory(example, settings, options)
                                        : convert_as_program(example, settings, document_name, rtf_name);
        problem = outcome.problem;
    }
    const bool passed = problem.empty() && outcome.rtf == example.expected_rtf && outcome.stop == example.expected_stop;
    if (passed) return true;
    std::cout << example.file.string() << ":" << example.line << ": example " << example.number << " failed\n";
    if (!problem.empty()) std::cout << "  " << problem << "\n";
    if (outcome.stop != example.expected_stop) {
        std::cout << "  expected end: " << example.expected_stop.value_or("normal")
                  << ", actual end: " << outcome.stop.value_or("normal") << "\n";
    }
    if (outcome.rtf != example.expected_rtf) {
        std::cout << "  RTF (- expected, + actual):\n";
        print_diff(example.expected_rtf, outcome.rtf);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : test::source_dir() / "tests" / "cases";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".txt") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    int total = 0, failed = 0;
    for (const fs::path& file : files) {
        std::string problem;
        const std::vector<Example> examples = read_examples(file, problem);
        if (!problem.empty()) {
            std::cout << problem << "\n";
            ++failed;
        }
        for (const Example& example : examples) {
            ++total;
            if (!run_example(example)) ++failed;
        }
    }
    std::cout << total << " examples in " << files.size() << " files, " << failed << " failed\n";
    return failed == 0 && total > 0 ? 0 : 1;
}
