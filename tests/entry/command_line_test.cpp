/*
 * Checks the command-line parser mostly by text: an argument list goes through argv_of and
 * parse_command_line, summary flattens the result into one short string, and that string is
 * compared with the expected one. Further tests hold the name of a plain run against the one made
 * straight from argv, and the help and version texts against an option list, the parser, the man
 * page and the licence. One test sets POSIXLY_CORRECT for the whole process and clears it again,
 * because the other expectations rest on its absence.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "entry/command_line.h"
#include "entry/startup.h"
#include "frame/keys.h"
#include "support/test_support.h"

namespace brasko {
namespace {

// Puts the program name in front, as main would get it. The pointers borrow the characters of the
// given strings, so the list has to outlive the result. No null pointer closes the array; the
// count marks its end.
std::vector<const char*> argv_of(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv = {"brasko"};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    return argv;
}

CommandLine parsed(const std::vector<std::string>& arguments) {
    const std::vector<const char*> argv = argv_of(arguments);
    return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

// The parse in a few words: what differs from a plain run, then the names in brackets.
std::string summary(const CommandLine& command_line) {
    // Help, version and a refusal return at once, so a refused line shows its error alone: "-yx"
    // gives just the message about 'x', although "-y" came before it.
    switch (command_line.action) {
        case CommandAction::show_help:
            return "help";
        case CommandAction::show_version:
            return "version";
        case CommandAction::refuse:
            return command_line.error;
        case CommandAction::run:
            break;
    }
    // Words come out in the fixed order of the checks below, not in the order typed. That is why
    // "a --pictures b --charset=pc c" is expected as "options charset=pc --pictures [A][B][C]".
    std::string text;
    const auto add = [&text](const std::string& word) { text += (text.empty() ? "" : " ") + word; };
    if (is_legacy_invocation(command_line)) add("before");
    // Kept apart from the values, since an option can be given and still leave nothing to show:
    // "--charset=raw a" comes out as "options [A]".
    if (command_line.options_given) add("options");
    const ConversionOptions& options = command_line.options;
    if (options.overwrite == OverwriteRule::always) add("--yes");
    if (options.overwrite == OverwriteRule::never) add("--no");
    // Folder and file are tested independently, so a parse that kept both would show both. The
    // rows that give -o and --output-dir together expect one word, which pins down that the later
    // option replaces the earlier.
    if (options.output_dir) add("dir=" + *options.output_dir);
    if (options.output_file) add("file=" + *options.output_file);
    if (options.charset_choice == CharsetChoice::atari) add("charset=atari");
    if (options.charset_choice == CharsetChoice::pc) add("charset=pc");
    if (options.charset_choice == CharsetChoice::automatic) add("charset=auto");
    if (options.pictures) add("--pictures");
    if (options.keep_layout) add("--keep-layout");
    if (options.light == LightText::grey) add("light=grey");
    if (options.as_shown) add("--as-shown");
    if (options.quiet) add("--quiet");
    if (options.settings_file) add("settings=" + *options.settings_file);
    if (options.files_from) add("files-from=" + *options.files_from);
    // What a document fills in for itself is never set by the command line.
    if (options.charset != Charset::raw || !options.document_folder.empty()) add("document part set");
    std::string names;
    for (const std::string& name : command_line.names) names += "[" + name + "]";
    if (!names.empty()) add(names);
    return text;
}

TEST(CommandLine, ArgumentsGiveTheirParse) {
    struct Case {
        std::vector<std::string> arguments;
        std::string parse;
    };
    // Names are expected in upper case, while option values keep their spelling: "-o Out.rtf a"
    // gives "file=Out.rtf [A]". After "--" a dash starts no option, so "-y" there becomes the name
    // "[-Y]". An option that needs a value takes the next argument even if it looks like an
    // option, as in "-o --yes".
    const std::vector<Case> cases = {
        // As the program has always run: one name at most, no option.
        {{}, "before"},
        {{"letter.doc"}, "before [LETTER.DOC]"},
        {{"  my letter.doc "}, "before [MY LETTER.DOC]"},
        {{"   "}, "before"},
        {{"", "x"}, "before [X]"},
        // Standard input: never the program as before.
        {{"-"}, "[-]"},
        {{"--", "-"}, "[-]"},
        {{"--"}, "before"},
        {{"--", "-y"}, "before [-Y]"},
        // Several names.
        {{"a.doc", "b.doc"}, "[A.DOC][B.DOC]"},
        {{"a.doc", "--", "b"}, "[A.DOC][B]"},
        {{"a.doc", "--", "-y"}, "[A.DOC][-Y]"},
        // Options among and after the names, the names kept in their order.
        {{"a.doc", "-y"}, "options --yes [A.DOC]"},
        {{"a", "--pictures", "b", "--charset=pc", "c"}, "options charset=pc --pictures [A][B][C]"},
        {{"a", "-o", "out", "b"}, "options file=out [A][B]"},
        {{"a", "-x"}, "brasko: invalid option -- 'x'"},
        // A long option by any beginning that names it alone.
        {{"--keep", "a"}, "options --keep-layout [A]"},
        {{"a", "--pic", "--char", "atari", "--y"}, "options --yes charset=atari --pictures [A]"},
        {{"--output-d=out", "a"}, "options dir=out [A]"},
        {{"--ye=1"}, "brasko: option '--yes' doesn't allow an argument"},
        {{"--keeps"}, "brasko: unrecognized option '--keeps'"},
        {{"-y", "--", "-n"}, "options --yes [-N]"},
        // The overwrite answer.
        {{"-y", "a.doc"}, "options --yes [A.DOC]"},
        {{"--yes", "a", "b"}, "options --yes [A][B]"},
        {{"-n", "a"}, "options --no [A]"},
        {{"--no", "--yes"}, "brasko: the options '--yes' and '--no' exclude each other"},
        {{"-yn", "a"}, "brasko: the options '--yes' and '--no' exclude each other"},
        // Where the RTF files go: -o names a file, spelt as given, unless it
        // ends in "/" (whether it is a folder is known once the names are).
        {{"-o", "out", "a"}, "options file=out [A]"},
        {{"-o", "Out.rtf", "a"}, "options file=Out.rtf [A]"},
        {{"-o", "out/", "a"}, "options dir=out/ [A]"},
        {{"--output=-", "a"}, "options file=- [A]"},
        {{"-", "-o", "x.rtf"}, "options file=x.rtf [-]"},
        {{"--output-dir", "Out Dir", "a"}, "options dir=Out Dir [A]"},
        {{"--output-dir=out", "a"}, "options dir=out [A]"},
        {{"-o", "f", "--output-dir=d", "a"}, "options dir=d [A]"},
        {{"--output-dir=d", "-o", "f", "a"}, "options file=f [A]"},
        {{"-oout", "a"}, "options file=out [A]"},
        {{"-yo", "out", "a"}, "options --yes file=out [A]"},
        {{"-o", "--yes", "a"}, "options file=--yes [A]"},
        {{"--out", "x"}, "brasko: option '--out' is ambiguous; possibilities: '--output' '--output-dir'"},
        {{"--output="}, "brasko: invalid argument '' for '--output'"},
        {{"-o"}, "brasko: option requires an argument -- 'o'"},
        {{"--output-dir"}, "brasko: option '--output-dir' requires an argument"},
        {{"--output-dir="}, "brasko: invalid argument '' for '--output-dir'"},
        // The letters.
        {{"--charset=atari", "a"}, "options charset=atari [A]"},
        {{"--charset", "auto", "a"}, "options charset=auto [A]"},
        {{"--charset=atari", "--charset=pc"}, "options charset=pc"},
        {{"--charset=raw", "a"}, "options [A]"},
        {{"--charset=ibm"}, "brasko: invalid argument 'ibm' for '--charset' (raw, atari, pc or auto)"},
        {{"--charset"}, "brasko: option '--charset' requires an argument"},
        // The other options.
        {{"--keep-layout", "a"}, "options --keep-layout [A]"},
        {{"a", "-q"}, "options --quiet [A]"},
        {{"--settings=My.inf", "a"}, "options settings=My.inf [A]"},
        {{"--files-from", "list", "a"}, "options files-from=list [A]"},
        {{"--settings="}, "brasko: invalid argument '' for '--settings'"},
        {{"--qu", "a", "b"}, "options --quiet [A][B]"},
        {{"--pictures", "--keep-layout", "-y", "a"}, "options --yes --pictures --keep-layout [A]"},
        {{"--keep-layout=yes"}, "brasko: option '--keep-layout' doesn't allow an argument"},
        {{"--light=grey", "a"}, "options light=grey [A]"},
        {{"--light", "grey", "--light=strike"}, "options"},
        {{"--light=bold"}, "brasko: invalid argument 'bold' for '--light' (strike or grey)"},
        {{"--light"}, "brasko: option '--light' requires an argument"},
        // The faithful page turns on the rest; letters and light given besides it stay, before or after.
        {{"--as-shown", "a"}, "options charset=auto --pictures --keep-layout light=grey --as-shown [A]"},
        {{"--charset=raw", "--as-shown"}, "options --pictures --keep-layout light=grey --as-shown"},
        {{"--as-shown", "--charset=pc", "--light=strike"}, "options charset=pc --pictures --keep-layout --as-shown"},
        {{"--as-shown=yes"}, "brasko: option '--as-shown' doesn't allow an argument"},
        {{"--=a"}, "brasko: unrecognized option '--=a'"},
        {{"--help"}, "help"},
        {{"-h", "--frob"}, "help"},
        {{"-V"}, "version"},
        {{"--version", "a"}, "version"},
        // Faults.
        {{"--frob"}, "brasko: unrecognized option '--frob'"},
        {{"--frob=1", "a"}, "brasko: unrecognized option '--frob=1'"},
        {{"--frob", "-h"}, "brasko: unrecognized option '--frob'"},
        {{"--Yes"}, "brasko: unrecognized option '--Yes'"},
        {{"-x"}, "brasko: invalid option -- 'x'"},
        {{"-yx"}, "brasko: invalid option -- 'x'"},
        {{"--yes=1"}, "brasko: option '--yes' doesn't allow an argument"},
    };
    for (const Case& c : cases) {
        // Each argument is quoted in the failure message so that empty and blank ones can be seen:
        // {"", "x"} shows as '' 'x'.
        std::string shown;
        for (const std::string& argument : c.arguments) shown += "'" + argument + "' ";
        EXPECT_EQ(summary(parsed(c.arguments)), c.parse) << shown;
    }
}

// With POSIXLY_CORRECT in the environment the first name ends the options,
// as POSIX has it.
TEST(CommandLine, PosixlyCorrectEndsTheOptionsAtTheFirstName) {
    struct Case {
        std::vector<std::string> arguments;
        std::string parse;
    };
    // Without the variable the same words would be read differently: "a.doc -y" would set --yes,
    // here "-y" becomes a second name. Options before the first name still count, shortened ones
    // included.
    const std::vector<Case> cases = {
        {{"a.doc", "-y"}, "[A.DOC][-Y]"},
        {{"-y", "a", "-n", "--pictures"}, "options --yes [A][-N][--PICTURES]"},
        {{"--keep", "a"}, "options --keep-layout [A]"},
    };
    ASSERT_EQ(setenv("POSIXLY_CORRECT", "1", 1), 0);
    for (const Case& c : cases) EXPECT_EQ(summary(parsed(c.arguments)), c.parse) << c.arguments.front();
    // A failed EXPECT does not leave the function, so this line is reached even when a row above
    // fails, and later tests in the process do not inherit the variable.
    unsetenv("POSIXLY_CORRECT");
    // The parser must look at the environment anew on each call: a remembered answer would still
    // take "-y" for a name here.
    EXPECT_EQ(summary(parsed({"a.doc", "-y"})), "options --yes [A.DOC]");
}

// A run as before takes the very name that today's command-line text gives.
TEST(CommandLine, RunAsBeforeTakesTodaysName) {
    // Lists of several arguments belong here too, as long as no more than one holds more than
    // blanks. The \xfc escape ends before the l, which is no hex digit, and gives one byte outside
    // ASCII.
    const std::vector<std::vector<std::string>> command_lines = {
        {},        {"letter.doc"}, {"  letter.doc  "},       {"my letter.doc"},     {"   "},
        {"", "x"}, {"x", "", " "}, {"c:\\m\xfcll\\{z}.doc"}, {"..\\docs\\a.b.doc"},
    };
    for (const std::vector<std::string>& arguments : command_lines) {
        const std::vector<const char*> argv = argv_of(arguments);
        const CommandLine command_line = parse_command_line(static_cast<int>(argv.size()), argv.data());
        ASSERT_TRUE(is_legacy_invocation(command_line)) << arguments.size();
        EXPECT_EQ(legacy_command_line_text(command_line),
                  document_name_from(command_line_text(static_cast<int>(argv.size()), argv.data())))
            << test::escape(arguments.empty() ? "" : arguments.front());
    }
}

// The usage text names every option, fits a terminal of 80 columns, and
// every long option it names is one the parser knows.
TEST(CommandLine, UsageTextNamesEveryOption) {
    const std::string usage = usage_text();
    // back() on an empty string is undefined, so an empty text has to end the test here.
    ASSERT_FALSE(usage.empty());
    EXPECT_EQ(usage.back(), '\n');
    std::istringstream lines(usage);
    // getline drops the newline, so the limit counts the line itself; 79 leaves the last of the 80
    // columns free.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;

    // The option table's lines name each option once; any long option the
    // text names elsewhere (a shortened one too) is one the parser takes.
    std::set<std::string> in_table;
    std::set<std::string> named;
    // Two spaces, then a short option with comma and space or four spaces of the same width, then
    // the long option. A line "  -y, --yes" puts "--yes" into group 2; the match stops before an
    // "=".
    const std::regex table_line("^ {2}(-[a-zA-Z], |    )(--[a-z][a-z-]*)");
    const std::regex long_option("--[a-z][a-z-]*");
    std::istringstream table(usage);
    for (std::string line; std::getline(table, line);) {
        std::smatch entry;
        if (std::regex_search(line, entry, table_line)) in_table.insert(entry[2].str());
        for (auto match = std::sregex_iterator(line.begin(), line.end(), long_option); match != std::sregex_iterator();
             ++match) {
            named.insert(match->str());
        }
    }
    // The sets are compared whole, so a table entry missing from this list fails as surely as a
    // listed option missing from the table. A new option has to be added here too.
    const std::set<std::string> options = {"--yes",      "--no",          "--output", "--output-dir", "--charset",
                                           "--pictures", "--keep-layout", "--light",  "--as-shown",   "--quiet",
                                           "--settings", "--files-from",  "--help",   "--version"};
    EXPECT_EQ(in_table, options);
    for (const std::string& option : named) {
        // Only the word "unrecognized" counts as failure. The extra "x" serves as a value for
        // options that want one, and a complaint about that value, as "--charset x" brings, still
        // proves the name is known.
        EXPECT_EQ(parsed({option, "x", "y"}).error.find("unrecognized"), std::string::npos) << option;
    }
    // The comma ties the search to the way the table writes short options, so the "-o" within
    // "--output" does not pass for one.
    for (const std::string short_option : {"-y,", "-n,", "-o,", "-q,", "-h,", "-V,"}) {
        EXPECT_NE(usage.find(short_option), std::string::npos) << short_option;
    }
    for (const std::string topic : {"options screen", "BRASKO.inf", "Exit status", "128+N"}) {
        EXPECT_NE(usage.find(topic), std::string::npos) << topic;
    }
}

// The version is the one the man page gives; the copyright is the licence's.
TEST(CommandLine, VersionTextIsTheManPagesWithTheLicencesCopyright) {
    const std::string man_page = test::read_file(test::source_dir() / "brasko.1");
    std::smatch title;
    // Of the two quoted fields in the title line the first is skipped and the second captured as
    // the expected version text.
    ASSERT_TRUE(std::regex_search(man_page, title, std::regex("^\\.TH BRASKO 1 \"[^\"]*\" \"([^\"]+)\"")));
    const std::string text = version_text();
    // Takes the first line with its newline. If the text has none, npos + 1 wraps to 0, the piece
    // is empty and the comparison fails.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), title[1].str() + "\n");
    const std::string licence = test::read_file(test::source_dir() / "LICENSE");
    std::smatch copyright;
    ASSERT_TRUE(std::regex_search(licence, copyright, std::regex("Copyright \\(c\\) [^\n]+")));
    EXPECT_NE(text.find("\n" + copyright.str() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("License MIT"), std::string::npos) << text;
}

}  // namespace
}  // namespace brasko
