#include "entry/command_line.h"

#include <array>

#include "frame/number_text.h"

#ifndef BRASKO_VERSION
#error "the build gives the program's version as BRASKO_VERSION"
#endif

namespace brasko {

namespace {

enum class OptionName { yes, no, output_dir, charset, pictures, keep_layout, help, version };

struct OptionSpelling {
    OptionName name;
    std::string_view long_form;  // without its "--"
    char short_form;             // 0 when it has none
    bool takes_argument;
};

constexpr std::array<OptionSpelling, 8> option_spellings = {{
    {OptionName::yes, "yes", 'y', false},
    {OptionName::no, "no", 'n', false},
    {OptionName::output_dir, "output-dir", 'o', true},
    {OptionName::charset, "charset", 0, true},
    {OptionName::pictures, "pictures", 0, false},
    {OptionName::keep_layout, "keep-layout", 0, false},
    {OptionName::help, "help", 'h', false},
    {OptionName::version, "version", 'V', false},
}};

const OptionSpelling* spelling_of_long(std::string_view long_form) {
    for (const OptionSpelling& spelling : option_spellings) {
        if (spelling.long_form == long_form) return &spelling;
    }
    return nullptr;
}

const OptionSpelling* spelling_of_short(char short_form) {
    for (const OptionSpelling& spelling : option_spellings) {
        if (spelling.short_form != 0 && spelling.short_form == short_form) return &spelling;
    }
    return nullptr;
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Walks the arguments once, left to right; stops at the first fault or at
// --help or --version.
class Parser {
public:
    Parser(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

    CommandLine parse() {
        bool names_begun = false;
        while (next_ < argc_ && result_.action == CommandAction::run) {
            const std::string_view argument = argv_[next_++];
            if (names_begun) {
                take_name(argument);
            } else if (argument == "--") {
                names_begun = true;
            } else if (argument.starts_with("--")) {
                take_long_option(argument);
            } else if (argument.size() > 1 && argument.front() == '-') {
                take_short_options(argument);
            } else {
                // "-" alone is a name, as in every tool that reads names.
                names_begun = true;
                take_name(argument);
            }
        }
        if (result_.action == CommandAction::run && said_yes_ && said_no_) {
            refuse("the options '--yes' and '--no' exclude each other");
        }
        return result_;
    }

private:
    void refuse(const std::string& message) {
        result_.action = CommandAction::refuse;
        result_.error = "brasko: " + message;
    }

    // The same rule that makes a document name of today's command-line text.
    void take_name(std::string_view argument) {
        std::string name = trim_leading_blanks(trim_trailing_blanks(upper_case(argument)));
        if (!name.empty()) result_.names.push_back(std::move(name));
    }

    std::optional<std::string_view> next_argument() {
        if (next_ >= argc_) return std::nullopt;
        return std::string_view(argv_[next_++]);
    }

    void take_long_option(std::string_view argument) {
        const std::string_view body = argument.substr(2);
        const std::size_t equals = body.find('=');
        const OptionSpelling* spelling = spelling_of_long(body.substr(0, equals));
        if (spelling == nullptr) return refuse("unrecognized option " + quoted(argument));
        const std::string long_name = "--" + std::string(spelling->long_form);
        if (!spelling->takes_argument) {
            if (equals != std::string_view::npos) return refuse("option " + quoted(long_name) + " doesn't allow an argument");
            return apply(*spelling, {});
        }
        if (equals != std::string_view::npos) return apply(*spelling, body.substr(equals + 1));
        const std::optional<std::string_view> value = next_argument();
        if (!value) return refuse("option " + quoted(long_name) + " requires an argument");
        apply(*spelling, *value);
    }

    // A cluster such as "-yo DIR" or "-oDIR": flags, then at most one option
    // that takes the rest of the cluster, or the next argument, as its value.
    void take_short_options(std::string_view argument) {
        for (std::size_t at = 1; at < argument.size() && result_.action == CommandAction::run; ++at) {
            const OptionSpelling* spelling = spelling_of_short(argument[at]);
            if (spelling == nullptr) return refuse("invalid option -- " + quoted(argument.substr(at, 1)));
            if (!spelling->takes_argument) {
                apply(*spelling, {});
                continue;
            }
            if (at + 1 < argument.size()) return apply(*spelling, argument.substr(at + 1));
            const std::optional<std::string_view> value = next_argument();
            if (!value) return refuse("option requires an argument -- " + quoted(argument.substr(at, 1)));
            return apply(*spelling, *value);
        }
    }

    void apply(const OptionSpelling& spelling, std::string_view value) {
        result_.options_given = true;
        switch (spelling.name) {
            case OptionName::yes:
                said_yes_ = true;
                result_.overwrite = OverwriteRule::always;
                break;
            case OptionName::no:
                said_no_ = true;
                result_.overwrite = OverwriteRule::never;
                break;
            case OptionName::output_dir:
                // An empty name would quietly mean the current directory.
                if (value.empty()) return refuse("invalid argument '' for '--output-dir'");
                result_.output_dir = std::string(value);
                break;
            case OptionName::charset: {
                const std::optional<CharsetChoice> choice = charset_choice_named(value);
                if (!choice) {
                    return refuse("invalid argument " + quoted(value) + " for '--charset' (raw, atari, pc or auto)");
                }
                result_.charset = *choice;
                break;
            }
            case OptionName::pictures: result_.pictures = true; break;
            case OptionName::keep_layout: result_.keep_layout = true; break;
            case OptionName::help: result_.action = CommandAction::show_help; break;
            case OptionName::version: result_.action = CommandAction::show_version; break;
        }
    }

    int argc_;
    const char* const* argv_;
    int next_ = 1;
    CommandLine result_;
    bool said_yes_ = false;
    bool said_no_ = false;
};

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) { return Parser(argc, argv).parse(); }

bool runs_as_before(const CommandLine& command_line) {
    return command_line.action == CommandAction::run && !command_line.options_given && command_line.names.size() <= 1;
}

std::string_view text_of_run_as_before(const CommandLine& command_line) {
    if (command_line.names.empty()) return {};
    return command_line.names.front();
}

std::string usage_text() {
    return "Usage: brasko [OPTION]... NAME...\n"
           "  or:  brasko\n"
           "Convert First Word documents into RTF files, one after the other.\n"
           "Without a NAME, show the options screen for the conversion defaults.\n"
           "\n"
           "A NAME is taken as DOS takes it: upper-cased, blanks around it dropped, found\n"
           "whatever the case of its name on disk. Its RTF file is named after its file\n"
           "name up to the first \".\", followed by \".RTF\", and is written beside it.\n"
           "\n"
           "Options come before the names; \"--\" ends them.\n"
           "  -y, --yes             overwrite existing RTF files without asking\n"
           "  -n, --no              never overwrite an RTF file: the document is skipped\n"
           "  -o, --output-dir=DIR  write the RTF files into DIR\n"
           "      --charset=NAME    how the bytes 0x80-0xFF are written:\n"
           "                          raw    unchanged (the default)\n"
           "                          atari  as the letters of the Atari ST\n"
           "                          pc     as the letters of code page 437\n"
           "                          auto   chosen for each document: pc when it draws\n"
           "                                 lines with code page 437's box-drawing,\n"
           "                                 shade or block bytes, atari otherwise\n"
           "      --pictures        put the GEM pictures that picture lines place into the\n"
           "                          RTF (a picture that cannot be read: [picture NAME])\n"
           "      --keep-layout     keep First Word's lines: break lines where First Word\n"
           "                          broke them on purpose, let paragraphs wider than\n"
           "                          their ruler keep their lines, show empty lines and\n"
           "                          later rulers of another width; for documents to be\n"
           "                          read as they looked, not edited further\n"
           "  -h, --help            show this text and end\n"
           "  -V, --version         show the version and end\n"
           "\n"
           "Without --yes or --no, an existing RTF file is overwritten only after the\n"
           "answer Y to the question. With two or more names, each document gets a line\n"
           "saying what happened; a name that opens no file is reported and the run goes\n"
           "on. The space bar stops a conversion.\n"
           "\n"
           "With one name and no option, a name that opens no file shows the options\n"
           "screen, as started without a name. There the keys 0 to 8 edit the font words\n"
           "of the four pitches and the margins, 9 switches \"Force '\\plain '\", S saves\n"
           "the values and Esc leaves without saving.\n"
           "\n"
           "Files:\n"
           "  BRASKO.inf  the conversion defaults, in the current directory: every run\n"
           "              reads it when it exists, the options screen saves it\n"
           "\n"
           "Exit status:\n"
           "  0      every document converted or skipped, or the options screen left\n"
           "  1      a document failed, or the command line is wrong\n"
           "  2      stopped with the space bar\n"
           "  128+N  ended by signal N\n";
}

// As GNU tools give theirs: the name and version, then the copyright and the licence.
std::string version_text() {
    return "brasko " BRASKO_VERSION "\n"
           "Copyright (c) 2026 the BRASKO authors\n"
           "License MIT: <https://opensource.org/licenses/MIT>\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace brasko
