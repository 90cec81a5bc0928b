// Faults of the settings file: a file short of its items stops every run with
// "Input past end of file"; a save that cannot be made, or that is killed at
// any moment, never leaves a BRASKO.inf that fails to load.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "faults/fault_support.h"
#include "frame/program_exit.h"
#include "frame/settings.h"

namespace {

namespace fs = std::filesystem;
using namespace brasko::test;

constexpr int exit_error = 1;

const std::string default_settings =
    "\"BRASKO - Status File\"\r\n"
    "\"{\\f0\\fmodern Courier New;}{\\f8\\fswiss Arial;}{\\f16\\froman Times New;}\"\r\n"
    "\"\\f0 \\fs24 \",\"\\f0 \\fs20 \",\"\\f0 \\fs15 \",\"\\f0 \\fs48 \"\r\n"
    "\"0.8\"\r\n"
    "\"-1\",\"-1\",\"-1\",\"-1\"\r\n"
    "\"NO\"\r\n";

const std::string document = first_word_document({"Hello."});

TEST(SettingsFaults, FileShortOfItsItemsStopsEveryRun) {
    struct Case {
        std::string what;
        std::string settings;
    };
    const std::size_t line_five = default_settings.find("\"-1\"");
    const std::vector<Case> cases = {
        {"empty", ""},
        {"only an end-of-file byte", "\x1a"},
        {"the title alone", "\"BRASKO - Status File\"\r\n"},
        {"cut inside line 5", default_settings.substr(0, line_five + 8)},
        {"short of the last record", default_settings.substr(0, default_settings.find("\"NO\""))},
        {"ended early by Ctrl-Z",
         default_settings.substr(0, line_five) + "\x1a\"-1\",\"-1\",\"-1\",\"-1\"\r\n\"NO\"\r\n"},
    };
    for (const Case& c : cases) {
        for (const bool with_document : {true, false}) {
            SCOPED_TRACE(c.what + (with_document ? ", converting" : ", options screen"));
            WorkPlace place;
            place.write("BRASKO.inf", c.settings);
            place.write("HELLO.DOC", document);
            const ProgramRun run =
                place.run(with_document ? std::vector<std::string>{"HELLO.DOC"} : std::vector<std::string>{});
            EXPECT_EQ(run.status, exit_error) << run.output;
            EXPECT_TRUE(has_error_report(run.output, "Input past end of file")) << run.output;
            EXPECT_EQ(run.output.find("Processing"), std::string::npos) << run.output;
            EXPECT_EQ(run.output.find("TOGGLE OR EDIT OPTIONS"), std::string::npos) << run.output;
            EXPECT_FALSE(fs::exists(place.work() / "HELLO.RTF"));
            EXPECT_EQ(place.read("BRASKO.inf"), c.settings);
            EXPECT_EQ(place.read("HELLO.DOC"), document);
        }
    }
}

// Old settings that load like the defaults but are not what a save writes,
// so that the file tells which of the two it is.
const std::string old_settings = default_settings + "\"a seventh line that a save drops\"\r\n";

// True when BRASKO.inf in `directory` loads without the program ending.
bool loads(const fs::path& directory) {
    const fs::path previous = fs::current_path();
    fs::current_path(directory);
    bool loaded = true;
    try {
        brasko::Settings settings;
        brasko::load_settings(settings);
    } catch (const brasko::ProgramExit&) {
        loaded = false;
    }
    fs::current_path(previous);
    return loaded;
}

// A folder that takes no new file: a BRASKO.inf the user may write is
// rewritten where it is; one the user may not write is left as it was.
TEST(SettingsFaults, SaveIntoReadOnlyDirectoryRewritesOnlyAWritableFile) {
    if (lock_method() == Lock::none) GTEST_SKIP() << "this machine allows no read-only place";
    struct Case {
        std::string what;
        bool file_read_only;
    };
    const std::vector<Case> cases = {{"the file may be written", false}, {"the file is read-only too", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkPlace place;
        place.write("BRASKO.inf", old_settings);
        if (c.file_read_only) {
            ASSERT_TRUE(place.make_read_only(place.work() / "BRASKO.inf"));
        }
        ASSERT_TRUE(place.make_read_only(place.work()));
        const ProgramRun run = place.run({}, "s");
        if (c.file_read_only) {
            EXPECT_EQ(run.status, exit_error) << run.output;
            EXPECT_TRUE(has_error_report(run.output, "Path/File access error")) << run.output;
            EXPECT_EQ(place.read("BRASKO.inf"), old_settings);
        } else {
            EXPECT_EQ(run.status, 0) << run.output;
            EXPECT_EQ(place.read("BRASKO.inf"), default_settings);
        }
        EXPECT_FALSE(fs::exists(place.work() / "BRASKO.inf.new"));
        EXPECT_TRUE(loads(place.work()));
    }
}

// A BRASKO.inf that is a symbolic link is saved through: the file it names
// gets the new settings, written beside it, and the link stays a link.
TEST(SettingsFaults, SaveThroughASymbolicLinkReplacesTheFileItNames) {
    struct Case {
        std::string what;
        std::vector<std::pair<std::string, std::string>> links;  // name, what it names
        std::string file;                                        // the file the links end at
        bool file_exists;
    };
    const std::vector<Case> cases = {
        {"a link into a directory", {{"BRASKO.inf", "conf/real.inf"}}, "conf/real.inf", true},
        {"two links in a row",
         {{"BRASKO.inf", "conf/first.inf"}, {"conf/first.inf", "real.inf"}},
         "conf/real.inf",
         true},
        {"a link to a file not made yet", {{"BRASKO.inf", "conf/new.inf"}}, "conf/new.inf", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkPlace place;
        fs::create_directory(place.work() / "conf");
        place.give(place.work() / "conf");
        if (c.file_exists) place.write(c.file, old_settings);
        for (const auto& [name, target] : c.links) fs::create_symlink(target, place.work() / name);
        const ProgramRun run = place.run({}, "9s");
        EXPECT_EQ(run.status, 0) << run.output;
        for (const auto& [name, target] : c.links) {
            EXPECT_TRUE(fs::is_symlink(place.work() / name)) << name << " is no longer a link";
            EXPECT_EQ(fs::read_symlink(place.work() / name), target);
        }
        EXPECT_EQ(place.read(c.file), default_settings.substr(0, default_settings.size() - 6) + "\"YES\"\r\n");
        for (const char* folder : {".", "conf"}) {
            for (const auto& entry : fs::directory_iterator(place.work() / folder)) {
                EXPECT_EQ(entry.path().extension(), entry.is_directory() ? "" : ".inf")
                    << "left behind: " << entry.path();
            }
        }
    }
}

TEST(SettingsFaults, SavesKilledAtRandomMomentsLeaveLoadableSettings) {
    WorkPlace place;
    const fs::path keys = place.work().parent_path() / "keys";
    write_file(keys, "s");
    // How long a whole save takes here (the middle of five), so that the kills
    // fall across all of it and most of them near its end, where the file is written.
    std::vector<long> took;
    std::string new_settings;
    for (int i = 0; i < 5; ++i) {
        place.write("BRASKO.inf", old_settings);
        const auto started = std::chrono::steady_clock::now();
        const ProgramRun whole = place.run({}, "s");
        took.push_back(static_cast<long>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count()));
        ASSERT_EQ(whole.status, 0) << whole.output;
        new_settings = place.read("BRASKO.inf");
    }
    ASSERT_EQ(new_settings, default_settings);
    std::sort(took.begin(), took.end());
    const long typical = std::max(took[2], 1000L);
    std::mt19937 random(20240601);
    std::uniform_int_distribution<long> anywhen(0, typical * 6 / 5), near_the_end(typical * 7 / 10, typical * 11 / 10);

    int old_kept = 0, new_written = 0, cut_short = 0;
    for (int round = 0; round < 400; ++round) {
        place.write("BRASKO.inf", old_settings);
        std::error_code ignored;
        fs::remove(place.work() / "BRASKO.inf.new", ignored);
        const pid_t child = place.start({}, keys);
        std::this_thread::sleep_for(std::chrono::microseconds(round % 2 == 0 ? anywhen(random) : near_the_end(random)));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        const std::string left = place.read("BRASKO.inf");
        ASSERT_TRUE(left == old_settings || left == new_settings) << "round " << round << ": " << escape(left);
        ASSERT_TRUE(loads(place.work())) << "round " << round;
        (left == old_settings ? old_kept : new_written) += 1;
        if (fs::exists(place.work() / "BRASKO.inf.new")) ++cut_short;
    }
    std::cout << "a save takes about " << typical << " us; kills before the file was replaced: " << old_kept << " ("
              << cut_short << " of them while the new file was being written), after: " << new_written << "\n";
    EXPECT_GT(old_kept, 0);
    EXPECT_GT(new_written, 0);
}

}  // namespace
