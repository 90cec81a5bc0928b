// Streams and names that are not what they seem: closed standard streams,
// and FIFOs, devices and sockets where a document, the settings file or the
// RTF file should be. No file of ours ever takes a standard stream's place,
// and nothing that is no plain file is ever opened or waited on.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "faults/fault_support.h"
#include "frame/number_text.h"
#include "support/rtf_check.h"

namespace {

namespace fs = std::filesystem;
using namespace brasko::test;

constexpr int exit_error = 1;
// A run that hangs is ended, so that the test fails instead of hanging.
const std::string time_limit = "timeout -s KILL 60 ";

// Lines with tab fills and blanks: a document read as keys would lose
// bytes at the looks and stop at a blank.
std::string document_with_tabs_and_blanks() {
    std::vector<std::string> lines;
    for (int i = 0; i < 20000; ++i) lines.push_back("word " + std::to_string(i) + "<1D>more words<1E>");
    return unescape(first_word_document(lines));
}

// Runs the program with the shell redirections given, in `directory`.
RunResult run_with(const fs::path& directory, const std::string& arguments, const std::string& redirections) {
    return run_shell("cd '" + directory.string() + "' && " + time_limit + "'" + brasko_binary().string() + "' " +
                     arguments + " " + redirections);
}

TEST(StreamFaults, ClosedStandardStreamsNeverTakeAFilesPlace) {
    const std::string document = document_with_tabs_and_blanks();
    const std::string reference = reference_rtf("TABS.DOC", document);
    // The output, when standard output is open, goes to a file.
    const std::vector<std::string> closings = {"<&- >out.txt", ">&-", "2>&- >out.txt", ">&- 2>&-", "<&- >&- 2>&-"};
    for (const std::string& closing : closings) {
        SCOPED_TRACE(closing);
        ScratchDirectory scratch;
        write_file("TABS.DOC", document);
        const RunResult run = run_with(scratch.path(), "TABS.DOC", closing);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(read_file("TABS.RTF") == reference)
            << read_file("TABS.RTF").size() << " RTF bytes, not " << reference.size();
        EXPECT_EQ(read_file("TABS.DOC"), document);
        if (closing.find(">out.txt") != std::string::npos) {
            EXPECT_NE(read_file("out.txt").find("Successfully created new file : TABS.RTF"), std::string::npos)
                << read_file("out.txt");
        }
    }
}

// Makes a UNIX socket of that name (and leaves it).
bool make_socket(const std::string& name) {
    const int handle = socket(AF_UNIX, SOCK_STREAM, 0);
    if (handle < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
    const bool made = bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(handle);
    return made;
}

const std::string options_screen_heading = "TOGGLE OR EDIT OPTIONS USING THE NUMBERS BELOW";

// A document name that is no plain file is one that does not open: the
// options screen, as for a missing one, and no RTF file anywhere.
TEST(StreamFaults, DocumentThatIsNoPlainFileOpensNoFile) {
    struct Case {
        std::string what;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"a FIFO", "PIPE.DOC"},
        {"a socket", "SOCKET.DOC"},
        {"a link to /dev/zero", "ZERO.DOC"},
        {"a link to /dev/null", "NULL.DOC"},
        {"/dev/null itself", "/dev/null"},
    };
    ScratchDirectory scratch;
    ASSERT_EQ(mkfifo("PIPE.DOC", 0644), 0);
    ASSERT_TRUE(make_socket("SOCKET.DOC"));
    fs::create_symlink("/dev/zero", "ZERO.DOC");
    fs::create_symlink("/dev/null", "NULL.DOC");
    const fs::path beside_dev_null = "/dev/NULL.RTF";
    const bool existed_before = fs::exists(beside_dev_null);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In a script it is reported as no file, with the reason (and at a
        // terminal the options screen comes, as tests/faults/file_faults_test.cpp tries).
        const RunResult run = run_with(scratch.path(), c.name, "</dev/null 2>&1");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("File not found : " + brasko::upper_case(c.name) + "\n"), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(": Not a plain file\n"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find(options_screen_heading), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Processing"), std::string::npos) << run.output;
    }
    for (const char* rtf : {"PIPE.RTF", "SOCKET.RTF", "ZERO.RTF", "NULL.RTF"}) EXPECT_FALSE(fs::exists(rtf)) << rtf;
    if (!existed_before) {
        EXPECT_FALSE(fs::exists(beside_dev_null));
    }
}

// A settings file that is no plain file is no settings file: the defaults,
// for the options screen and for a conversion.
TEST(StreamFaults, SettingsFileThatIsAFifoGivesTheDefaults) {
    ScratchDirectory scratch;
    ASSERT_EQ(mkfifo("BRASKO.inf", 0644), 0);
    write_file("HELLO.DOC", first_word_document({"Hello."}));
    const RunResult options = run_with(scratch.path(), "", "</dev/null 2>&1");
    EXPECT_EQ(options.status, 0) << options.output;
    const std::string form = read_file(source_dir() / "docs" / "options-screen.txt");
    EXPECT_NE(options.output.find(form), std::string::npos) << options.output;
    const RunResult conversion = run_with(scratch.path(), "HELLO.DOC", "</dev/null 2>&1");
    EXPECT_EQ(conversion.status, 0) << conversion.output;
    EXPECT_TRUE(read_file("HELLO.RTF") == reference_rtf("HELLO.DOC", first_word_document({"Hello."})));
    struct stat info {};
    EXPECT_TRUE(stat("BRASKO.inf", &info) == 0 && S_ISFIFO(info.st_mode)) << "the FIFO was replaced";
}

// An RTF name that is no plain file cannot be written: the error report,
// and the FIFO or device is left as it was.
TEST(StreamFaults, RtfFileThatIsNoPlainFileIsRefused) {
    struct Case {
        std::string what;
        std::string document;
    };
    const std::vector<Case> cases = {{"a FIFO", "PIPE.DOC"}, {"a link to /dev/null", "NULL.DOC"}};
    ScratchDirectory scratch;
    ASSERT_EQ(mkfifo("PIPE.RTF", 0644), 0);
    fs::create_symlink("/dev/null", "NULL.RTF");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(c.document, first_word_document({"Hello."}));
        const RunResult run = run_with(scratch.path(), c.document, "</dev/null 2>&1");
        EXPECT_EQ(run.status, exit_error) << run.output;
        EXPECT_TRUE(has_error_report(run.output, "Path/File access error")) << run.output;
    }
    struct stat info {};
    EXPECT_TRUE(stat("PIPE.RTF", &info) == 0 && S_ISFIFO(info.st_mode));
    EXPECT_TRUE(fs::is_symlink("NULL.RTF"));
}

}  // namespace
