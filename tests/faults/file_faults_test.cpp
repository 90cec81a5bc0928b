// File faults met by the real program: each gives its exact error report and
// exit status, and loses nothing: the document never changes, an RTF file
// keeps what was written before the failure, old settings stay loadable.

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "faults/fault_support.h"
#include "frame/threads/helper_thread.h"
#include "support/rtf_check.h"

namespace {

namespace fs = std::filesystem;
using namespace brasko::test;

constexpr int exit_error = 1;

#define SKIP_WITHOUT_LOCKS()                                                                       \
    do {                                                                                           \
        if (lock_method() == Lock::none) GTEST_SKIP() << "this machine allows no read-only place"; \
    } while (false)

// Enough text that the RTF file outgrows a few kilobytes.
std::string long_document() {
    std::vector<std::string> lines;
    for (int i = 0; i < 600; ++i) lines.push_back("Line " + std::to_string(i) + " of a document that fills the disk.");
    return first_word_document(lines);
}

const std::string short_document = first_word_document({"Hello<1E>", "world."});

TEST(FileFaults, FullDiskKeepsTheBytesWrittenBefore) {
    WorkPlace place;
    const std::string document = long_document();
    const std::string reference = reference_rtf("LONG.DOC", document);
    ASSERT_GT(reference.size(), 20000u);
    SmallDisk disk(place.work() / "disk", 64 * 1024);
    // A device such as /dev/full is never opened as an RTF file: only a real disk fills up.
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    place.give(place.work() / "disk");
    write_file(place.work() / "disk" / "LONG.DOC", document);
    disk.leave_free(8 * 1024);
    const std::uint64_t before = file_checksum(place.work() / "disk" / "LONG.DOC");
    const ProgramRun run = place.run({"LONG.DOC"}, "", place.work() / "disk");
    EXPECT_EQ(run.status, exit_error) << run.output;
    EXPECT_TRUE(has_error_report(run.output, "Disk full")) << run.output;
    EXPECT_EQ(run.output.find("Successfully created"), std::string::npos);
    const std::string kept = read_file(place.work() / "disk" / "LONG.RTF");
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), reference.size());
    EXPECT_EQ(reference.substr(0, kept.size()), kept) << "the kept bytes are not what was written";
    EXPECT_EQ(file_checksum(place.work() / "disk" / "LONG.DOC"), before);
}

// A document over 2 MB goes by blocks on helper threads and its RTF is
// written by the background writer: the disk filling up part-way is still
// reported, and the bytes that reached the disk are the conversion's own.
TEST(FileFaults, FullDiskInALargeDocumentKeepsTheBytesWrittenBefore) {
    WorkPlace place;
    std::vector<std::string> lines;
    for (int i = 0; i < 80000; ++i) lines.push_back("Line " + std::to_string(i) + "<1D>of a large<1E>document.");
    const std::string document = unescape(first_word_document(lines));
    ASSERT_GT(document.size(), 2u * 1024 * 1024);
    const std::string reference = reference_rtf("LARGE.DOC", document);
    SmallDisk disk(place.work() / "disk", document.size() + 2 * 1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    place.give(place.work() / "disk");
    write_file(place.work() / "disk" / "LARGE.DOC", document);
    disk.leave_free(1024 * 1024);
    const ProgramRun run = place.run({"LARGE.DOC"}, "", place.work() / "disk");
    EXPECT_EQ(run.status, exit_error) << run.output;
    EXPECT_TRUE(has_error_report(run.output, "Disk full")) << run.output;
    const std::string kept = read_file(place.work() / "disk" / "LARGE.RTF");
    EXPECT_GT(kept.size(), 512u * 1024);
    EXPECT_LT(kept.size(), reference.size());
    EXPECT_TRUE(reference.compare(0, kept.size(), kept) == 0) << "the kept bytes are not what was written";
}

// Keeps the test process, and so the program it starts, to one processor
// while it lives: the program then goes line by line.
class OneProcessor {
public:
    OneProcessor() {
        sched_getaffinity(0, sizeof before_, &before_);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &before_)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        sched_setaffinity(0, sizeof one, &one);
    }
    ~OneProcessor() { sched_setaffinity(0, sizeof before_, &before_); }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

private:
    cpu_set_t before_{};
};

// The same large document on the same small disk, line by line (one
// processor) and by blocks: the disk fills at the same byte, and the screen
// tells it alike, the same progress figure and the same report and address.
TEST(FileFaults, FullDiskPartWayShowsTheSameScreenByBlocksAsLineByLine) {
    if (brasko::usable_processors() < 2) GTEST_SKIP() << "a single processor: no blocks";
    std::vector<std::string> lines;
    for (int i = 0; i < 80000; ++i) lines.push_back("Line " + std::to_string(i) + "<1D>of a large<1E>document.");
    const std::string document = unescape(first_word_document(lines));
    struct Result {
        ProgramRun run;
        std::string rtf;
    };
    auto convert_on_small_disk = [&](bool line_by_line) {
        WorkPlace place;
        SmallDisk disk(place.work() / "disk", document.size() + 2 * 1024 * 1024);
        if (!disk.mounted()) return std::optional<Result>();
        place.give(place.work() / "disk");
        write_file(place.work() / "disk" / "LARGE.DOC", document);
        disk.leave_free(1024 * 1024);
        std::optional<OneProcessor> pinned;
        if (line_by_line) pinned.emplace();
        Result result{place.run({"LARGE.DOC"}, "", place.work() / "disk"), ""};
        result.rtf = read_file(place.work() / "disk" / "LARGE.RTF");
        return std::optional<Result>(result);
    };
    const std::optional<Result> lines_run = convert_on_small_disk(true);
    if (!lines_run) GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::optional<Result> blocks_run = convert_on_small_disk(false);
    ASSERT_TRUE(blocks_run);
    EXPECT_EQ(lines_run->run.status, exit_error) << lines_run->run.output;
    EXPECT_TRUE(has_error_report(lines_run->run.output, "Disk full")) << lines_run->run.output;
    EXPECT_NE(lines_run->run.output.find("% Completed"), std::string::npos) << lines_run->run.output;
    EXPECT_EQ(blocks_run->run.status, lines_run->run.status);
    EXPECT_EQ(blocks_run->run.output, lines_run->run.output);
    EXPECT_TRUE(blocks_run->rtf == lines_run->rtf) << blocks_run->rtf.size() << " bytes, not " << lines_run->rtf.size();
}

TEST(FileFaults, ReadOnlyOutputFileIsLeftAsItWas) {
    SKIP_WITHOUT_LOCKS();
    WorkPlace place;
    place.write("HELLO.DOC", unescape(short_document));
    place.write("HELLO.RTF", "the old RTF file");
    ASSERT_TRUE(place.make_read_only(place.work() / "HELLO.RTF"));
    const std::uint64_t before = file_checksum(place.work() / "HELLO.DOC");
    const ProgramRun run = place.run({"hello.doc"}, "y");
    EXPECT_EQ(run.status, exit_error) << run.output;
    EXPECT_NE(run.output.find("OK to overwrite HELLO.RTF"), std::string::npos) << run.output;
    EXPECT_TRUE(has_error_report(run.output, "Path/File access error")) << run.output;
    EXPECT_EQ(place.read("HELLO.RTF"), "the old RTF file");
    EXPECT_EQ(file_checksum(place.work() / "HELLO.DOC"), before);
}

TEST(FileFaults, ReadOnlyDirectoryTakesNoRtfFile) {
    SKIP_WITHOUT_LOCKS();
    WorkPlace place;
    place.write("HELLO.DOC", unescape(short_document));
    ASSERT_TRUE(place.make_read_only(place.work()));
    const std::uint64_t before = file_checksum(place.work() / "HELLO.DOC");
    const ProgramRun run = place.run({"HELLO.DOC"});
    EXPECT_EQ(run.status, exit_error) << run.output;
    EXPECT_TRUE(has_error_report(run.output, "Path/File access error")) << run.output;
    EXPECT_FALSE(fs::exists(place.work() / "HELLO.RTF"));
    EXPECT_EQ(file_checksum(place.work() / "HELLO.DOC"), before);
}

TEST(FileFaults, OutputIntoAMissingDirectory) {
    // The RTF name is a link into a directory that is gone.
    WorkPlace place;
    place.write("HELLO.DOC", unescape(short_document));
    fs::create_symlink("gone/HELLO.RTF", place.work() / "HELLO.RTF");
    const std::uint64_t before = file_checksum(place.work() / "HELLO.DOC");
    const ProgramRun run = place.run({"HELLO.DOC"});
    EXPECT_EQ(run.status, exit_error) << run.output;
    EXPECT_TRUE(has_error_report(run.output, "Path not found")) << run.output;
    EXPECT_FALSE(fs::exists(place.work() / "gone"));
    EXPECT_EQ(file_checksum(place.work() / "HELLO.DOC"), before);
}

// At a terminal the options screen comes, as it always did; in a script the
// name is reported with the system's reason, and the exit status says so.
TEST(FileFaults, DocumentThatCannotBeReadShowsTheOptionsScreenOrIsReported) {
    struct Case {
        std::string what;
        bool directory;
        std::string reason;
    };
    for (const Case& c : std::vector<Case>{{"unreadable document", false, "Permission denied"},
                                           {"directory as document", true, "Is a directory"}}) {
        SCOPED_TRACE(c.what);
        WorkPlace place;
        if (c.directory) {
            fs::create_directory(place.work() / "HELLO.DOC");
        } else {
            place.write("HELLO.DOC", unescape(short_document));
            if (!place.make_unreadable(place.work() / "HELLO.DOC")) {
                std::cout << "this machine cannot make a file unreadable: " << c.what << " skipped\n";
                continue;
            }
        }
        const ProgramRun at_terminal = place.run_at_terminal({"HELLO.DOC"}, "\x1b");
        EXPECT_EQ(at_terminal.status, 0) << at_terminal.output;
        EXPECT_NE(at_terminal.output.find("TOGGLE OR EDIT OPTIONS USING THE NUMBERS BELOW"), std::string::npos)
            << at_terminal.output;
        const ProgramRun run = place.run({"HELLO.DOC"});
        EXPECT_EQ(run.status, exit_error) << run.output;
        EXPECT_NE(run.output.find("File not found : HELLO.DOC\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("brasko: HELLO.DOC: " + c.reason + "\n"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("TOGGLE OR EDIT OPTIONS"), std::string::npos) << run.output;
        for (const std::string& output : {at_terminal.output, run.output}) {
            EXPECT_EQ(output.find("Processing"), std::string::npos) << output;
            EXPECT_EQ(output.find(" in module BRASKO"), std::string::npos) << output;
        }
        EXPECT_FALSE(fs::exists(place.work() / "HELLO.RTF"));
        EXPECT_FALSE(fs::exists(place.work() / "BRASKO.inf"));
        if (!c.directory) {
            fs::permissions(place.work() / "HELLO.DOC", fs::perms::owner_read);
            EXPECT_EQ(read_file(place.work() / "HELLO.DOC"), unescape(short_document));
        }
    }
}

TEST(FileFaults, DocumentNamedLikeItsRtfFileIsNotOverwritten) {
    WorkPlace place;
    place.write("SELF.RTF", unescape(short_document));
    const std::uint64_t before = file_checksum(place.work() / "SELF.RTF");
    const ProgramRun run = place.run({"SELF.RTF"}, "y");
    EXPECT_EQ(run.status, exit_error) << run.output;
    EXPECT_TRUE(has_error_report(run.output, "File already open")) << run.output;
    EXPECT_EQ(file_checksum(place.work() / "SELF.RTF"), before);
}

// The names in the working directory, for "nothing else is left behind".
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A good RTF file is not given up for a conversion that fails: among several
// documents, and alone.
TEST(FileFaults, FailedConversionKeepsTheOldRtfFile) {
    const std::string failing = first_word_document({"Hello<1E>", std::string(40000, 'x')});
    for (const bool among_several : {true, false}) {
        SCOPED_TRACE(among_several ? "-y A.DOC B.DOC" : "A.DOC, answered y");
        WorkPlace place;
        place.write("A.DOC", unescape(failing));
        place.write("A.RTF", "the old RTF file");
        place.write("B.DOC", unescape(short_document));
        const ProgramRun run = among_several ? place.run({"-y", "A.DOC", "B.DOC"}) : place.run({"A.DOC"}, "y");
        EXPECT_EQ(run.status, exit_error) << run.output;
        EXPECT_TRUE(has_error_report(run.output, "Illegal function call")) << run.output;
        if (among_several) {
            EXPECT_NE(run.output.find("A.DOC : not converted, Illegal function call"), std::string::npos) << run.output;
        }
        EXPECT_EQ(place.read("A.RTF"), "the old RTF file");
        const std::vector<std::string> expected = among_several
                                                      ? std::vector<std::string>{"A.DOC", "A.RTF", "B.DOC", "B.RTF"}
                                                      : std::vector<std::string>{"A.DOC", "A.RTF", "B.DOC"};
        EXPECT_EQ(names_in(place.work()), expected);
    }
}

// A folder that takes no new file: an RTF file the user may write is
// rewritten where it is, as before.
TEST(FileFaults, FolderThatTakesNoNewFileHasItsRtfFileRewrittenInPlace) {
    SKIP_WITHOUT_LOCKS();
    WorkPlace place;
    place.write("HELLO.DOC", unescape(short_document));
    place.write("HELLO.RTF", "the old RTF file");
    ASSERT_TRUE(place.make_read_only(place.work()));
    const ProgramRun run = place.run({"HELLO.DOC"}, "y");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Successfully created new file : HELLO.RTF"), std::string::npos) << run.output;
    EXPECT_EQ(place.read("HELLO.RTF"), reference_rtf("HELLO.DOC", unescape(short_document)));
    EXPECT_EQ(names_in(place.work()), (std::vector<std::string>{"HELLO.DOC", "HELLO.RTF"}));
}

// Documents of one RTF name in one run: the first is converted, each later
// one is not (it would overwrite what the run wrote) and counts as failed.
TEST(FileFaults, OneRunNeverOverwritesTheRtfFileItWrote) {
    struct Case {
        std::vector<std::string> arguments;
        std::string first, second, rtf, line;
    };
    const std::vector<Case> cases = {
        {{"-y", "A.DOC", "A.TXT"}, "A.DOC", "A.TXT", "A.RTF", "A.TXT : skipped, A.RTF was written from A.DOC"},
        {{"-y", "-o", "out", "x/R.DOC", "y/R.DOC"},
         "x/R.DOC",
         "y/R.DOC",
         "out/R.RTF",
         "Y/R.DOC : skipped, out/R.RTF was written from X/R.DOC"},
        {{"report.v1.doc", "report.v2.doc"},
         "report.v1.doc",
         "report.v2.doc",
         "REPORT.RTF",
         "REPORT.V2.DOC : skipped, REPORT.RTF was written from REPORT.V1.DOC"},
    };
    const std::string first = first_word_document({"The first document."});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        WorkPlace place;
        for (const char* folder : {"out", "x", "y"}) {
            fs::create_directory(place.work() / folder);
            place.give(place.work() / folder);
        }
        place.write(c.first, first);
        place.write(c.second, unescape(short_document));
        const ProgramRun run = place.run(c.arguments);
        EXPECT_EQ(run.status, exit_error) << run.output;
        EXPECT_NE(run.output.find(c.line + "\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("1 converted, 0 skipped, 1 failed"), std::string::npos) << run.output;
        EXPECT_EQ(place.read(c.rtf), reference_rtf("FIRST.DOC", first));
    }
}

}  // namespace
