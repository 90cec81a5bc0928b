/*
 * Turns the program's arguments into a CommandLine record, answers a few questions about that
 * record, and holds the texts for --help and --version. One table of options feeds both the long
 * and the short form that getopt_long reads, so both forms of an option come back as the same
 * code. Parser runs the scan: each accepted code goes to apply, a fault is worded by fault_text
 * and ends in refuse, and what remains after the options becomes the names. The scan works through
 * getopt's globals (optind, optarg, optopt, opterr), which parse resets before it starts. Options
 * whose meaning depends on the others are settled only after the scan; what depends on the disk is
 * left to the caller.
 */
#include "entry/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <optional>

#include "frame/number_text.h"

#ifndef BRASKO_VERSION
#error "the build gives the program's version as BRASKO_VERSION"
#endif

namespace brasko {

namespace {

// Each option's code: its short letter, or a number above every letter for
// an option that has only a long form.
enum OptionCode : int {
    yes = 'y',
    no = 'n',
    output = 'o',
    help = 'h',
    version = 'V',
    quiet = 'q',
    // The codes below count on from here, charset being 257 and files_from 263, so a new option
    // without a letter belongs after this one and needs no number of its own.
    output_dir = 256,
    charset,
    pictures,
    keep_layout,
    light,
    as_shown,
    settings_file,
    files_from,
};

// One row of the option table. A new option needs a code, a row in the table and a case in
// Parser::apply: with the row alone it would be accepted and then do nothing but set
// options_given.
struct OptionSpelling {
    OptionCode code;
    const char* long_form;  // without its "--"
    bool takes_argument;
};

// Every option, once: the long options and the short letters both come from here.
constexpr std::array<OptionSpelling, 14> option_spellings = {{
    {yes, "yes", false},
    {no, "no", false},
    {output, "output", true},
    {output_dir, "output-dir", true},
    {charset, "charset", true},
    {pictures, "pictures", false},
    {keep_layout, "keep-layout", false},
    {light, "light", true},
    {as_shown, "as-shown", false},
    {quiet, "quiet", false},
    {settings_file, "settings", true},
    {files_from, "files-from", true},
    {help, "help", false},
    {version, "version", false},
}};

// A code under 256 fits one character, which is what lets short_options and fault_text cast it to
// char.
constexpr bool has_short_form(OptionCode code) { return code < 256; }

// The table in getopt_long's form. The null flag pointer makes getopt_long return the option's
// code instead of storing it, so "--output" and "-o" both arrive as 'o'. The names point at string
// literals and stay valid after the vector is gone.
std::vector<option> long_options() {
    std::vector<option> options;
    for (const OptionSpelling& spelling : option_spellings) {
        options.push_back(
            {spelling.long_form, spelling.takes_argument ? required_argument : no_argument, nullptr, spelling.code});
    }
    // getopt_long is given no count: it reads entries until it meets this one, whose name is null.
    options.push_back({nullptr, 0, nullptr, 0});
    return options;
}

// The short letters for getopt: ":" first, so that a missing argument is told
// from an unknown letter; no "+", so that options may follow names unless
// POSIXLY_CORRECT asks for the POSIX order.
std::string short_options() {
    // With the present table the result is ":yno:qhV"; the ":" after "o" says that it takes an
    // argument.
    std::string letters = ":";
    for (const OptionSpelling& spelling : option_spellings) {
        if (!has_short_form(spelling.code)) continue;
        letters += static_cast<char>(spelling.code);
        if (spelling.takes_argument) letters += ':';
    }
    return letters;
}

// The table row for a code, or null when no option has it. Null is an ordinary answer here:
// fault_text asks with optopt, which is 0 for an unknown long option and the typed letter for an
// unknown short one.
const OptionSpelling* spelling_of(int code) {
    for (const OptionSpelling& spelling : option_spellings) {
        if (spelling.code == code) return &spelling;
    }
    return nullptr;
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// The long options whose names begin with what was typed (up to any "=").
std::vector<std::string> long_options_beginning(std::string_view typed) {
    // Without an "=", find gives npos and substr keeps the whole text. "out=x" is cut to "out",
    // which finds "output" and "output-dir"; an empty text would find every option.
    typed = typed.substr(0, typed.find('='));
    std::vector<std::string> found;
    for (const OptionSpelling& spelling : option_spellings) {
        if (std::string_view(spelling.long_form).starts_with(typed)) found.push_back(spelling.long_form);
    }
    return found;
}

// getopt_long's own words for a fault, without its program name; it is
// silenced so that the refusal goes to the one place that reports it.
std::string fault_text(int result, int letter, std::string_view argument) {
    // The argument tells the two forms apart, since the code alone cannot: 'o' stands for both
    // "-o" and "--output".
    const bool long_form = argument.starts_with("--");
    const OptionSpelling* spelling = spelling_of(letter);
    // An option came last without the argument it needs. "--char" at the end is reported as
    // '--charset', because the name is taken from the table and not from what was typed; "-o" at
    // the end gives "option requires an argument -- 'o'".
    if (result == ':') {
        if (long_form && spelling != nullptr) {
            return "option " + quoted(std::string("--") + spelling->long_form) + " requires an argument";
        }
        return "option requires an argument -- " + quoted(std::string(1, static_cast<char>(letter)));
    }
    // For a long option known by its code, '?' means that it was given a value it does not take:
    // "--quiet=x" arrives with optopt 'q' and becomes "option '--quiet' doesn't allow an
    // argument". An unknown letter has no row in the table, so it falls through to the next test.
    if (letter != 0 && long_form && spelling != nullptr) {
        return "option " + quoted(std::string("--") + spelling->long_form) + " doesn't allow an argument";
    }
    if (letter != 0) return "invalid option -- " + quoted(std::string(1, static_cast<char>(letter)));
    // Here optopt is 0: the long name is unknown or ambiguous. The position is held to the
    // argument's length because substr throws when it starts past the end.
    const std::string_view typed = argument.substr(std::min<std::size_t>(2, argument.size()));
    const std::vector<std::string> possible = long_options_beginning(typed);
    // More than one match means an ambiguous beginning: "--out=x" gives "option '--out' is
    // ambiguous; possibilities: '--output' '--output-dir'". An empty beginning, as in "--=x",
    // would match the whole table, so it is reported as unrecognized instead.
    if (possible.size() > 1 && !typed.starts_with('=') && !typed.empty()) {
        std::string text = "option " + quoted(argument.substr(0, argument.find('='))) + " is ambiguous; possibilities:";
        for (const std::string& name : possible) text += " " + quoted("--" + name);
        return text;
    }
    return "unrecognized option " + quoted(argument);
}

// Carries one parse: the arguments, the result as it grows, and notes on what the user said that
// the result itself cannot show.
class Parser {
public:
    // The program's name stays at index 0, where getopt_long expects it; the scan begins at index
    // 1.
    Parser(int argc, const char* const* argv) : arguments_(argv, argv + argc) {}

    CommandLine parse() {
        // getopt_long orders the argument pointers (never the bytes they point at).
        std::vector<char*> argv;
        for (const char* argument : arguments_) argv.push_back(const_cast<char*>(argument));
        // The closing null that an argument vector has after its last entry; argc is taken from
        // arguments_ and so does not count it.
        argv.push_back(nullptr);
        const int argc = static_cast<int>(arguments_.size());
        const std::vector<option> longs = long_options();
        const std::string shorts = short_options();
        optind = 0;  // a fresh scan, POSIXLY_CORRECT looked at anew
        opterr = 0;
        // The action doubles as the stop sign: refuse, --help and --version change it, which ends
        // the loop. So "--help --bogus" shows the help, while "--bogus --help" is refused.
        while (result_.action == CommandAction::run) {
            const int code = getopt_long(argc, argv.data(), shorts.c_str(), longs.data(), nullptr);
            // The options are used up. getopt_long has by now moved the names it passed over
            // behind the options, so the names are the entries from optind on, in the order they
            // were typed.
            if (code == -1) break;
            if (code == '?' || code == ':') {
                // A long option's fault is always its whole argument, the one just passed.
                const std::string_view argument =
                    optind > 0 && optind <= argc ? argv[static_cast<std::size_t>(optind - 1)] : "";
                refuse(fault_text(code, optopt, argument));
                break;
            }
            // optarg is null for an option without an argument, and a string_view must not be
            // built from null. "--output=" gives an empty text that is not null, so both reach
            // apply as an empty value.
            apply(code, optarg != nullptr ? std::string_view(optarg) : std::string_view());
        }
        if (result_.action == CommandAction::run) {
            for (int at = optind; at < argc; ++at) take_name(argv[static_cast<std::size_t>(at)]);
        }
        // Checked after the scan, since the overwrite rule keeps only the later of the two. "--yes
        // --no --help" still shows the help, because the action is no longer run.
        if (result_.action == CommandAction::run && said_yes_ && said_no_) {
            refuse("the options '--yes' and '--no' exclude each other");
        }
        // The faithful page turns on what it needs; a letter set or a light
        // text given besides it, before or after, is the user's.
        ConversionOptions& options = result_.options;
        // Done after the scan so that the order of the options does not matter: "--light=strike
        // --as-shown" and the reverse both keep strike, and both get the automatic letter set.
        if (options.as_shown) {
            if (!charset_given_) options.charset_choice = CharsetChoice::automatic;
            if (!light_given_) options.light = LightText::grey;
            options.pictures = true;
            options.keep_layout = true;
        }
        return result_;
    }

private:
    // Changing the action is what stops the parse, so a caller only has to return or break
    // afterwards. The message comes without the program's name and without a line end.
    void refuse(const std::string& message) {
        result_.action = CommandAction::refuse;
        result_.error = "brasko: " + message;
    }

    // Keeps empty names out of the result, so the number of names can be relied on when deciding
    // between one document, several and the options screen.
    void take_name(std::string_view argument) {
        std::string name = name_as_taken(argument);
        if (!name.empty()) result_.names.push_back(std::move(name));
    }

    // Records one option in the result. A value is checked before it is stored, and a bad one
    // leaves through refuse. The values are copied into strings, as the view only points into the
    // arguments.
    void apply(int code, std::string_view value) {
        result_.options_given = true;
        ConversionOptions& options = result_.options;
        switch (code) {
            case yes:
                said_yes_ = true;
                options.overwrite = OverwriteRule::always;
                break;
            case no:
                said_no_ = true;
                options.overwrite = OverwriteRule::never;
                break;
            // At most one of output_file and output_dir is set after either option, and the last
            // one given wins: "-o A.RTF --output-dir=out" leaves only the folder, the reverse only
            // the file. "-o out/" sets the folder "out/".
            case output:
                // An empty name would quietly mean the current directory.
                if (value.empty()) return refuse("invalid argument '' for '--output'");
                // A name that ends in "/" can only be a folder; whether another
                // names one is known once the names are (see settle_output).
                options.output_dir.reset();
                options.output_file.reset();
                if (value.ends_with('/')) {
                    options.output_dir = std::string(value);
                } else {
                    options.output_file = std::string(value);
                }
                break;
            case output_dir:
                if (value.empty()) return refuse("invalid argument '' for '--output-dir'");
                options.output_file.reset();
                options.output_dir = std::string(value);
                break;
            case charset: {
                const std::optional<CharsetChoice> choice = charset_choice_named(value);
                if (!choice) {
                    return refuse("invalid argument " + quoted(value) + " for '--charset' (raw, atari, pc or auto)");
                }
                options.charset_choice = *choice;
                // Noted apart from the choice because "--charset=raw" asks for what is the default
                // anyway, and parse must still tell it from no choice when --as-shown is given.
                charset_given_ = true;
                break;
            }
            case light:
                if (value == "grey") {
                    options.light = LightText::grey;
                } else if (value == "strike") {
                    options.light = LightText::strike;
                } else {
                    return refuse("invalid argument " + quoted(value) + " for '--light' (strike or grey)");
                }
                light_given_ = true;
                break;
            // Only noted here; parse fills in what it implies once all the options are known.
            case as_shown:
                options.as_shown = true;
                break;
            case pictures:
                options.pictures = true;
                break;
            case keep_layout:
                options.keep_layout = true;
                break;
            case quiet:
                options.quiet = true;
                break;
            // Whether the file exists is not asked here, since that matters only when there are
            // names to convert, and these are not yet known.
            case settings_file:
                if (value.empty()) return refuse("invalid argument '' for '--settings'");
                options.settings_file = std::string(value);
                break;
            // Only the source is kept, "-" meaning standard input. The caller reads the names from
            // it and adds them to those of the command line.
            case files_from:
                if (value.empty()) return refuse("invalid argument '' for '--files-from'");
                options.files_from = std::string(value);
                break;
            case help:
                result_.action = CommandAction::show_help;
                break;
            case version:
                result_.action = CommandAction::show_version;
                break;
            // Not reached with the present table, as each of its codes has a case above.
            default:
                break;
        }
    }

    std::vector<const char*> arguments_;
    CommandLine result_;
    bool charset_given_ = false;
    bool light_given_ = false;
    bool said_yes_ = false;
    bool said_no_ = false;
};

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) { return Parser(argc, argv).parse(); }

// Also applied by the program to each line of a --files-from list, so that a name means the same
// in both places: " letter.doc " becomes "LETTER.DOC".
std::string name_as_taken(std::string_view argument) {
    return trim_leading_blanks(trim_trailing_blanks(upper_case(argument)));
}

// No name at all counts too, and leads to the options screen. "-" is left out because such a run
// needs the path of the copied input from the options, while a legacy run is handed nothing but
// its text.
bool is_legacy_invocation(const CommandLine& command_line) {
    return command_line.action == CommandAction::run && !command_line.options_given && command_line.names.size() <= 1 &&
           !names_standard_input(command_line);
}

bool names_standard_input(const CommandLine& command_line) {
    // The names have been through name_as_taken, so an argument of "-" with blanks around it
    // counts as standard input as well.
    for (const std::string& name : command_line.names) {
        if (name == standard_input_name) return true;
    }
    return false;
}

std::string_view legacy_command_line_text(const CommandLine& command_line) {
    // front() must not be called on an empty list. With several names only the first would be
    // given, so is_legacy_invocation is to be asked beforehand.
    if (command_line.names.empty()) return {};
    return command_line.names.front();
}

std::string usage_text() {
    // Written by hand, not built from the option table: a changed option, default or list of
    // accepted values has to be changed here too, and in the refusals of Parser::apply that name
    // the values.
    return "Usage: brasko [OPTION]... NAME...\n"
           "  or:  brasko [OPTION]... -\n"
           "  or:  brasko\n"
           "Convert First Word documents into RTF files, one after the other.\n"
           "Without a NAME, show the options screen for the conversion defaults.\n"
           "\n"
           "The NAME \"-\" is the document on standard input (a pipe or a file, never a\n"
           "terminal); its RTF goes to standard output unless -o names a file, and every\n"
           "message then goes to standard error.\n"
           "A NAME is taken as DOS takes it: upper-cased, blanks around it dropped, found\n"
           "whatever the case of its name on disk. Its RTF file is named after its file\n"
           "name up to the first \".\", followed by \".RTF\", and is written beside it.\n"
           "\n"
           "For reading old documents as they looked, --as-shown is the one option:\n"
           "  brasko --as-shown LETTER.DOC\n"
           "\n"
           "Options may stand before, between and after the names, and a long option may\n"
           "be shortened to any beginning that names it alone (--keep for --keep-layout);\n"
           "\"--\" ends them, and so does the first name when POSIXLY_CORRECT is set.\n"
           "      --as-shown        the page as First Word showed it: --charset=auto,\n"
           "                          --keep-layout, --pictures, --light=grey, and\n"
           "                          justified lines, lines at their columns, pages\n"
           "                          and pictures' room as First Word printed them\n"
           "  -y, --yes             overwrite existing RTF files without asking\n"
           "  -n, --no              never overwrite an RTF file: the document is skipped\n"
           "  -o, --output=FILE     with one NAME, write its RTF to FILE, a path spelt as\n"
           "                          given (\"-\": standard output); a FILE that is a\n"
           "                          folder or ends in \"/\" is taken as --output-dir\n"
           "      --output-dir=DIR  write the RTF files into DIR\n"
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
           "      --light=HOW       light text (First Word's style 0x02): strike\n"
           "                          (struck through, the default) or grey\n"
           "  -q, --quiet           show nothing but errors and warnings, on standard error\n"
           "                          (for cron jobs: the exit status says the rest); no\n"
           "                          question is asked, an existing RTF is left alone\n"
           "      --settings=FILE   read the conversion defaults from FILE, and have the\n"
           "                          options screen save them there\n"
           "      --files-from=FILE convert the names FILE holds too, one a line (\"-\":\n"
           "                          standard input), beyond what a command line holds\n"
           "  -h, --help            show this text and end\n"
           "  -V, --version         show the version and end\n"
           "\n"
           "Without --yes or --no, an existing RTF file is overwritten only after the\n"
           "answer Y to the question. With two or more names, each document gets a line\n"
           "saying what happened; a name that opens no file is reported and the run goes\n"
           "on. The space bar stops a conversion at a terminal. Standard input that is no\n"
           "terminal is read only to answer a question, one byte an answer.\n"
           "\n"
           "With one name and no option, at a terminal, a name that opens no file shows\n"
           "the options screen, as started without a name (without a terminal it is\n"
           "reported). There the keys 0 to 8 edit the font words of the four pitches and\n"
           "the margins, 9 switches \"Force '\\plain '\", S saves the values and Esc\n"
           "leaves without saving.\n"
           "\n"
           "Files:\n"
           "  BRASKO.inf  the conversion defaults, in the current directory: every run\n"
           "              reads it when it exists, the options screen saves it\n"
           "  $XDG_CONFIG_HOME/brasko/BRASKO.inf (~/.config/brasko/ without the variable)\n"
           "              the user's own defaults, read where the current directory has\n"
           "              no BRASKO.inf\n"
           "\n"
           "Exit status:\n"
           "  0      every document converted or skipped, or the options screen left\n"
           "  1      a document failed or opens no file, or the command line is wrong\n"
           "  2      stopped with the space bar\n"
           "  128+N  ended by signal N\n";
}

// As GNU tools give theirs: the name and version, then the copyright and the licence.
std::string version_text() {
    // BRASKO_VERSION must be a string literal, since it is joined to its neighbours at compile
    // time.
    return "brasko " BRASKO_VERSION
           "\n"
           "Copyright (c) 2026 the BRASKO authors\n"
           "License MIT: <https://opensource.org/licenses/MIT>\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace brasko
