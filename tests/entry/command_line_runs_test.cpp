// The real program started with today's command lines: what each converts,
// what it prints and its exit status, one row a command line.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "frame/child_process.h"
#include "support/test_support.h"

namespace brasko {
namespace {

namespace fs = std::filesystem;

const std::string& head = test::document_head;
const std::string plain_document = head + "Hello\r\n";
const std::string tab_document = head +
                                 "one\x1D"
                                 "two\r\n";
// A line longer than a line may be ends its conversion with the error report.
const std::string failing_document = head + std::string(40000, 'x') + "\r\n";

struct Row {
    std::string arguments;
    std::map<std::string, std::string> files;  // in the folder before the run
    std::string keys;                          // standard input
    int status;
    std::vector<std::string> printed;  // each must appear in the output, in this order
    std::vector<std::string> not_printed;
    std::vector<std::string> made;  // files the run must leave (besides those given)
    std::vector<std::string> not_made;
};

const std::string old_rtf = "old RTF";
// A folder whose RTF names make the success line longer than a screen row.
const std::string long_folder = "a_folder_with_a_name_long_enough_to_go_past_the_end_of_a_screen_row";
const std::string options_screen_text = "TOGGLE OR EDIT OPTIONS";

const std::vector<Row> rows = {
    {"A.DOC B.DOC",
     {{"A.DOC", plain_document}, {"B.DOC", plain_document}},
     "",
     0,
     {"A.DOC : Successfully created new file : A.RTF", "B.DOC : Successfully created new file : B.RTF",
      "2 converted, 0 skipped, 0 failed"},
     {},
     {"A.RTF", "B.RTF"},
     {}},
    // A name that opens no file is reported, and the run goes on.
    {"A.DOC NONE.DOC B.DOC",
     {{"A.DOC", plain_document}, {"B.DOC", plain_document}},
     "",
     1,
     {"NONE.DOC : File not found", "2 converted, 0 skipped, 1 failed"},
     {options_screen_text},
     {"A.RTF", "B.RTF"},
     {"NONE.RTF"}},
    // Each line gives the document's place; the failures are named again at the end.
    {"A.DOC NONE.DOC B.DOC GONE.DOC",
     {{"A.DOC", plain_document}, {"B.DOC", plain_document}},
     "",
     1,
     {"[1/4] A.DOC : Successfully", "[2/4] NONE.DOC : File not found\n", "[4/4] GONE.DOC : File not found\n",
      "2 converted, 0 skipped, 2 failed\nFailed: NONE.DOC, GONE.DOC\n"},
     {},
     {},
     {}},
    // An error report in one document, and the next is still converted.
    {"BAD.DOC A.DOC",
     {{"BAD.DOC", failing_document}, {"A.DOC", plain_document}},
     "",
     1,
     {"Illegal function call in module BRASKO", "BAD.DOC : not converted, Illegal function call",
      "A.DOC : Successfully created new file : A.RTF"},
     {},
     {"A.RTF"},
     {}},
    // A space from a pipe is no space bar: it stops nothing (the space bar's
    // stop of a whole run is tried on a terminal, tests/e2e/conversion_test.sh).
    {"T.DOC A.DOC",
     {{"T.DOC", tab_document}, {"A.DOC", plain_document}},
     " ",
     0,
     {"T.DOC : Successfully created new file : T.RTF", "A.DOC : Successfully created new file : A.RTF"},
     {"STOP"},
     {"T.RTF", "A.RTF"},
     {}},
    {"-n A.DOC",
     {{"A.DOC", plain_document}, {"A.RTF", old_rtf}},
     "",
     0,
     {"skipped, A.RTF exists"},
     {"OK to overwrite"},
     {},
     {}},
    {"--yes A.DOC",
     {{"A.DOC", plain_document}, {"A.RTF", old_rtf}},
     "",
     0,
     {"Successfully created new file : A.RTF"},
     {"OK to overwrite"},
     {},
     {}},
    // Without --yes or --no the question is asked, as always.
    {"A.DOC B.DOC",
     {{"A.DOC", plain_document}, {"B.DOC", plain_document}, {"A.RTF", old_rtf}},
     "n",
     0,
     {"OK to overwrite A.RTF", "A.DOC : skipped, A.RTF exists", "1 converted, 1 skipped, 0 failed"},
     {},
     {"B.RTF"},
     {}},
    // Each question with its answer is a line of its own, before its document's line.
    {"A.DOC B.DOC",
     {{"A.DOC", plain_document}, {"B.DOC", plain_document}, {"A.RTF", old_rtf}, {"B.RTF", old_rtf}},
     "yn",
     0,
     {"OK to overwrite A.RTF ? Y\n[1/2] A.DOC : Successfully created new file : A.RTF\nOK to overwrite B.RTF ? N\n"
      "[2/2] B.DOC : skipped, B.RTF exists\n1 converted, 1 skipped, 0 failed\n"},
     {},
     {},
     {}},
    {"-o out A.DOC",
     {{"A.DOC", plain_document}, {"out/keep", ""}},
     "",
     0,
     {"Successfully created new file : out/A.RTF"},
     {},
     {"out/A.RTF"},
     {"A.RTF"}},
    // Without a terminal a message is one line, however long.
    {"-o " + long_folder + " A.DOC",
     {{"A.DOC", plain_document}, {long_folder + "/keep", ""}},
     "",
     0,
     {"\nSuccessfully created new file : " + long_folder + "/A.RTF\n"},
     {},
     {long_folder + "/A.RTF"},
     {}},
    {"-o " + long_folder + " --charset=atari A.DOC B.DOC",
     {{"A.DOC", plain_document}, {"B.DOC", plain_document}, {long_folder + "/keep", ""}},
     "",
     0,
     {"\n[1/2] A.DOC : Successfully created new file : " + long_folder + "/A.RTF (atari letters)\n",
      "[2/2] B.DOC : Successfully created new file : " + long_folder + "/B.RTF (atari letters)\n"},
     {},
     {},
     {}},
    // -o names the RTF file of one document, spelt as given (beside an X.RTF
    // of another case, which stays); an existing folder is the folder, as always.
    {"A.DOC -o out.rtf",
     {{"A.DOC", plain_document}},
     "",
     0,
     {"Successfully created new file : out.rtf"},
     {},
     {"out.rtf"},
     {"A.RTF", "OUT.RTF"}},
    {"-o sub/x.rtf A.DOC",
     {{"A.DOC", plain_document}, {"sub/X.RTF", old_rtf}},
     "",
     0,
     {"Successfully created new file : sub/x.rtf"},
     {"OK to overwrite"},
     {"sub/x.rtf"},
     {"A.RTF"}},
    {"-o out A.DOC B.DOC",
     {{"A.DOC", plain_document}, {"B.DOC", plain_document}},
     "",
     1,
     {"output folder 'out' does not exist, nothing converted"},
     {"Successfully"},
     {},
     {"A.RTF", "out"}},
    {"-o - A.DOC B.DOC",
     {{"A.DOC", plain_document}, {"B.DOC", plain_document}},
     "",
     1,
     {"'-o -' writes one document to standard output"},
     {"Successfully"},
     {},
     {"A.RTF"}},
    {"A.DOC -",
     {{"A.DOC", plain_document}},
     "",
     1,
     {"'-' (standard input) is converted alone"},
     {"Successfully"},
     {},
     {"A.RTF"}},
    {"--output-dir=missing A.DOC",
     {{"A.DOC", plain_document}},
     "",
     1,
     {"output folder 'missing' does not exist, nothing converted"},
     {"Successfully"},
     {},
     {"A.RTF", "missing"}},
    {"--charset=atari A.DOC",
     {{"A.DOC", plain_document}},
     "",
     0,
     {"Processing A.DOC (atari letters)"},
     {},
     {"A.RTF"},
     {}},
    // Options after the names, and long options shortened.
    {"A.DOC --yes",
     {{"A.DOC", plain_document}, {"A.RTF", old_rtf}},
     "",
     0,
     {"Successfully created new file : A.RTF"},
     {"OK to overwrite", "--YES", "File not found"},
     {},
     {}},
    {"A.DOC B.DOC -n --char=atari",
     {{"A.DOC", plain_document}, {"B.DOC", plain_document}, {"A.RTF", old_rtf}},
     "",
     0,
     {"A.DOC : skipped, A.RTF exists", "B.DOC : Successfully created new file : B.RTF (atari letters)",
      "1 converted, 1 skipped, 0 failed"},
     {"OK to overwrite"},
     {"B.RTF"},
     {}},
    {"A.DOC --y -- --no",
     {{"A.DOC", plain_document}, {"A.RTF", old_rtf}},
     "",
     1,
     {"A.DOC : Successfully created new file : A.RTF", "--NO : File not found", "1 converted, 0 skipped, 1 failed"},
     {"OK to overwrite"},
     {},
     {}},
    // One name behind "--" is the program as it always was, dash and all.
    {"-- -A.DOC", {{"-A.DOC", plain_document}}, "", 0, {"Successfully created new file : -A.RTF"}, {}, {"-A.RTF"}, {}},
    // A name holding a control byte is a bad name, whether or not a file has it.
    {"A.DOC 'B\x01.DOC'",
     {{"A.DOC", plain_document}, {"B\x01.DOC", plain_document}},
     "",
     1,
     {" : Bad file name", "1 converted, 0 skipped, 1 failed"},
     {"File not found"},
     {"A.RTF"},
     {"B\x01.RTF"}},
    {"-y 'B\x01.DOC'",
     {{"B\x01.DOC", plain_document}},
     "",
     1,
     {"Bad file name : "},
     {"File not found"},
     {},
     {"B\x01.RTF"}},
    // Without a terminal a name that opens no file is reported, not shown the
    // options screen (which comes on a terminal, tests/e2e/options_screen_test.sh).
    {"NONE.DOC",
     {},
     "",
     1,
     {"File not found : NONE.DOC", "brasko: NONE.DOC: No such file or directory"},
     {options_screen_text},
     {},
     {}},
    {"none.doc",
     {{"NONE.DOC/keep", ""}},
     "",
     1,
     {"File not found : NONE.DOC", "brasko: NONE.DOC: Is a directory"},
     {options_screen_text},
     {},
     {}},
    {"-y NONE.DOC", {}, "", 1, {"File not found : NONE.DOC"}, {options_screen_text}, {}, {}},
    {"--frob A.DOC",
     {{"A.DOC", plain_document}},
     "",
     1,
     {"brasko: unrecognized option '--frob'", "Try 'brasko --help' for more information."},
     {options_screen_text},
     {},
     {"A.RTF"}},
    {"-o", {}, "", 1, {"option requires an argument -- 'o'"}, {options_screen_text}, {}, {}},
    {"--help A.DOC",
     {{"A.DOC", plain_document}},
     "",
     0,
     {"--charset=NAME", "BRASKO.inf", "Exit status"},
     {"Processing"},
     {},
     {"A.RTF"}},
    {"-V", {}, "", 0, {"brasko 1.0"}, {options_screen_text}, {}, {}},
};

TEST(CommandLineRuns, EachRowConvertsPrintsAndEndsAsItSays) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments);
        test::ScratchDirectory scratch;
        for (const auto& [name, bytes] : row.files) {
            fs::create_directories((scratch.path() / name).parent_path());
            test::write_file(scratch.path() / name, bytes);
        }
        const test::RunResult run = test::run_brasko(scratch.path(), row.arguments, row.keys);
        EXPECT_EQ(run.status, row.status) << run.output;
        std::size_t after = 0;
        for (const std::string& text : row.printed) {
            const std::size_t at = run.output.find(text, after);
            EXPECT_NE(at, std::string::npos) << text << "\n" << run.output;
            if (at != std::string::npos) after = at + text.size();
        }
        for (const std::string& text : row.not_printed)
            EXPECT_EQ(run.output.find(text), std::string::npos) << text << "\n" << run.output;
        for (const std::string& name : row.made) EXPECT_TRUE(fs::exists(scratch.path() / name)) << name;
        for (const std::string& name : row.not_made) EXPECT_FALSE(fs::exists(scratch.path() / name)) << name;
        // An RTF file given is changed only by a conversion that says it wrote it.
        for (const auto& [name, bytes] : row.files) {
            if (bytes != old_rtf || run.output.find("new file : " + name + "\n") != std::string::npos) continue;
            EXPECT_EQ(test::read_file(scratch.path() / name), old_rtf) << name;
        }
    }
}

// POSIXLY_CORRECT in the environment: the first name ends the options.
TEST(CommandLineRuns, PosixlyCorrectTakesWhatFollowsTheFirstNameAsNames) {
    test::ScratchDirectory scratch;
    test::write_file(scratch.path() / "A.DOC", plain_document);
    test::write_file(scratch.path() / "A.RTF", old_rtf);
    const std::string program = "'" + test::brasko_binary().string() + "'";
    const test::RunResult posix = test::run_shell("cd '" + scratch.path().string() + "' && POSIXLY_CORRECT=1 " +
                                                  program + " A.DOC -y </dev/null 2>&1");
    EXPECT_EQ(posix.status, 1) << posix.output;
    EXPECT_NE(posix.output.find("A.DOC : skipped, A.RTF exists"), std::string::npos) << posix.output;
    EXPECT_NE(posix.output.find("-Y : File not found"), std::string::npos) << posix.output;
    EXPECT_EQ(test::read_file(scratch.path() / "A.RTF"), old_rtf);
    const test::RunResult gnu =
        test::run_shell("cd '" + scratch.path().string() + "' && " + program + " A.DOC -y </dev/null 2>&1");
    EXPECT_EQ(gnu.status, 0) << gnu.output;
    EXPECT_NE(test::read_file(scratch.path() / "A.RTF"), old_rtf);
}

// Names so long that a progress figure would go on past its row's end:
// once the lines reach the screen's bottom row, each document's result
// still stands on its own line.
TEST(CommandLineRuns, ResultsOfLongNamesAtTheBottomRowStayOnTheirLines) {
    test::ScratchDirectory scratch;
    // Lines enough for the figure to change as the document converts.
    std::string document = head;
    for (int line = 0; line < 300; ++line) document += "Hello\r\n";
    std::string names;
    std::vector<std::string> expected;
    for (int number = 10; number < 40; ++number) {
        const std::string name = "A_DOCUMENT_NAME_LONG_ENOUGH_TO_LEAVE_ROOM_FOR_NO_FIGURE_" + std::to_string(number);
        test::write_file(scratch.path() / (name + ".DOC"), document);
        names += " " + name + ".DOC";
        expected.push_back(name + ".DOC : Successfully created new file : " + name + ".RTF\n");
    }
    const test::RunResult run = test::run_brasko(scratch.path(), "-y" + names, "");
    EXPECT_EQ(run.status, 0) << run.output;
    for (const std::string& line : expected) EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
    EXPECT_EQ(run.output.find("Completed"), std::string::npos) << run.output;
}

// --keep-layout reaches the conversion of every document named; without it
// the line break First Word meant is a blank, as always.
TEST(CommandLineRuns, KeepLayoutReachesEachConversion) {
    const std::string meant_break = head + "[tape starts]\x1E\r\nBob: hello\r\n";
    for (const std::string& arguments : {std::string("--keep-layout A.DOC B.DOC"), std::string("A.DOC")}) {
        SCOPED_TRACE(arguments);
        test::ScratchDirectory scratch;
        test::write_file(scratch.path() / "A.DOC", meant_break);
        test::write_file(scratch.path() / "B.DOC", meant_break);
        const test::RunResult run = test::run_brasko(scratch.path(), arguments);
        ASSERT_EQ(run.status, 0) << run.output;
        const bool kept = arguments.starts_with("--keep-layout");
        for (const std::string name : {"A.RTF", "B.RTF"}) {
            if (!kept && name == "B.RTF") continue;
            const std::string rtf = test::read_file(scratch.path() / name);
            EXPECT_EQ(rtf.find("[tape starts]\\line Bob") != std::string::npos, kept) << name << "\n" << rtf;
        }
    }
}

// --light and --as-shown reach the conversion: light text grey with either,
// and the faithful page keeps the break First Word meant.
TEST(CommandLineRuns, LightAndAsShownReachTheConversion) {
    const std::string light_text = head +
                                   "[tape starts]\x1E\r\n\x1B\x82"
                                   "Bob\x1B\x80: hello\r\n";
    struct Row {
        std::string arguments;
        bool grey;
        bool kept;
    };
    for (const Row& row : {Row{"-y --light=grey A.DOC", true, false}, Row{"-y --as-shown A.DOC", true, true},
                           Row{"-y --as-shown --light=strike A.DOC", false, true}, Row{"-y A.DOC", false, false}}) {
        SCOPED_TRACE(row.arguments);
        test::ScratchDirectory scratch;
        test::write_file(scratch.path() / "A.DOC", light_text);
        const test::RunResult run = test::run_brasko(scratch.path(), row.arguments);
        ASSERT_EQ(run.status, 0) << run.output;
        const std::string rtf = test::read_file(scratch.path() / "A.RTF");
        EXPECT_EQ(rtf.find("\\cf1 Bob\\cf0 ") != std::string::npos, row.grey) << rtf;
        EXPECT_EQ(rtf.find("\\strike Bob\\strike0 ") != std::string::npos, !row.grey) << rtf;
        EXPECT_EQ(rtf.find("[tape starts]\\line ") != std::string::npos, row.kept) << rtf;
    }
}

// A full disk ends the whole run: the document's line after the error report,
// then the count, and the documents after it are not tried.
TEST(CommandLineRuns, FullDiskEndsTheRunWithTheDocumentsLineAndTheCount) {
    test::ScratchDirectory scratch;
    test::write_file(scratch.path() / "A.DOC", plain_document);
    std::string big = head;
    for (int line = 0; line < 5000; ++line) big += "forty bytes of words on a line of text\r\n";
    test::write_file(scratch.path() / "BIG.DOC", big);
    test::write_file(scratch.path() / "C.DOC", plain_document);
    fs::create_directory(scratch.path() / "SMALL");
    const auto report = test::run_in_child([] { return test::mount_small_disk("SMALL", "64k"); },
                                           [&] {
                                               const test::RunResult run =
                                                   test::run_brasko(scratch.path(), "-y -o SMALL A.DOC BIG.DOC C.DOC");
                                               return std::to_string(run.status) + "|" + run.output;
                                           });
    if (!report) GTEST_SKIP() << "cannot mount a small disk here";
    EXPECT_EQ(report->substr(0, 2), "1|") << *report;
    std::size_t after = 0;
    for (const std::string text :
         {"[1/3] A.DOC : Successfully created new file : SMALL/A.RTF\n", "Disk full in module BRASKO",
          "\n[2/3] BIG.DOC : not converted, Disk full\n", "1 converted, 0 skipped, 1 failed\nFailed: BIG.DOC\n"}) {
        after = report->find(text, after);
        ASSERT_NE(after, std::string::npos) << text << "\n" << *report;
    }
    EXPECT_EQ(report->find("C.DOC"), std::string::npos) << *report;
}

// Runs brasko in `directory` with standard output a pipe that no one reads
// and no standard input; its exit status.
int run_with_reader_gone(const fs::path& directory, const std::vector<std::string>& arguments) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return -1;
    close(pipe_ends[0]);
    const std::string binary = test::brasko_binary().string();
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (chdir(directory.c_str()) != 0 || null < 0) _exit(126);
        dup2(null, STDIN_FILENO);
        dup2(pipe_ends[1], STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The messages may go out only at the end, or a line at a time: either way a
// reader that has gone ends the program with SIGPIPE's status.
TEST(CommandLineRuns, OutputToAPipeWithoutAReaderEndsWithSigpipesStatus) {
    const std::vector<std::vector<std::string>> command_lines = {{"A.DOC"}, {"-y", "A.DOC"}, {"A.DOC", "B.DOC"}};
    for (const std::vector<std::string>& arguments : command_lines) {
        SCOPED_TRACE(arguments.size() == 1 ? arguments[0] : arguments[0] + " " + arguments[1]);
        test::ScratchDirectory scratch;
        test::write_file(scratch.path() / "A.DOC", plain_document);
        test::write_file(scratch.path() / "B.DOC", plain_document);
        EXPECT_EQ(run_with_reader_gone(scratch.path(), arguments), 128 + SIGPIPE);
    }
}

}  // namespace
}  // namespace brasko
