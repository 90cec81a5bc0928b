#include "frame/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/child_process.h"
#include "frame/program_exit.h"
#include "support/test_support.h"

namespace brasko {
namespace {

namespace fs = std::filesystem;

const std::string default_file = test::default_settings_file();

std::vector<std::string> fields(const Settings& s) {
    return {s.font_table,  s.pica_font,  s.elite_font,    s.condensed_font, s.expanded_font, s.left_margin,
            s.top_margin,  s.bottom_margin, s.header_margin, s.footer_margin, s.force_plain};
}

std::vector<std::string> directory_listing() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class SettingsFile : public ::testing::Test {
protected:
    test::ScratchDirectory scratch_;
};

TEST_F(SettingsFile, DefaultsAreSavedAsTheSixLines) {
    save_settings(Settings{});
    EXPECT_EQ(test::read_file("BRASKO.inf"), default_file);
    EXPECT_EQ(directory_listing(), std::vector<std::string>{"BRASKO.inf"});
    Settings loaded;
    loaded.pica_font = loaded.force_plain = "changed";
    load_settings(loaded);
    EXPECT_EQ(fields(loaded), fields(Settings{}));
}

TEST_F(SettingsFile, ValuesComeBackUnchanged) {
    Settings saved;
    saved.font_table = "{\\f0 A, B;},{\\f1 C;}";
    saved.pica_font = "  leading";
    saved.elite_font = "trailing  ";
    saved.condensed_font = "";
    saved.expanded_font = " ";
    saved.left_margin = "\t1,5\t";
    saved.top_margin = "\xC4\xE4\x1B";
    saved.bottom_margin = std::string(2000, 'b');
    saved.force_plain = "YES";
    save_settings(saved);
    Settings loaded;
    load_settings(loaded);
    EXPECT_EQ(fields(loaded), fields(saved));
}

TEST_F(SettingsFile, NoFileKeepsTheValuesAndCreatesNothing) {
    Settings settings;
    settings.left_margin = "2";
    load_settings(settings);
    EXPECT_EQ(settings.left_margin, "2");
    EXPECT_TRUE(directory_listing().empty());
}

TEST_F(SettingsFile, TitleIsIgnoredAndLinesAfterTheSixthAreNotRead) {
    test::write_file("BRASKO.inf", "\"Somebody else's title\"\r\n" + default_file.substr(default_file.find('\n') + 1) +
                                       "\"seventh line\"\r\n");
    Settings loaded;
    loaded.force_plain = "YES";
    load_settings(loaded);
    EXPECT_EQ(fields(loaded), fields(Settings{}));
    save_settings(loaded);
    EXPECT_EQ(test::read_file("BRASKO.inf"), default_file);
}

TEST_F(SettingsFile, FileSpeltInAnotherCaseIsFoundAndReplaced) {
    Settings changed;
    changed.force_plain = "YES";
    save_settings(changed);
    fs::rename("BRASKO.inf", "brasko.inf");
    Settings loaded;
    load_settings(loaded);
    EXPECT_EQ(loaded.force_plain, "YES");
    save_settings(Settings{});
    EXPECT_EQ(directory_listing(), std::vector<std::string>{"brasko.inf"});
    EXPECT_EQ(test::read_file("brasko.inf"), default_file);
}

TEST_F(SettingsFile, ShortFileStopsWithInputPastEnd) {
    const std::string five_lines = default_file.substr(0, default_file.rfind("\"NO\""));
    const std::vector<std::string> contents = {"", "\"BRASKO - Status File\"\r\n", five_lines, "\x1A" + default_file};
    for (const std::string& bytes : contents) {
        SCOPED_TRACE(bytes.size());
        test::write_file("BRASKO.inf", bytes);
        Settings loaded;
        const ProgramExit exit = test::expect_program_exit([&] { load_settings(loaded); });
        EXPECT_EQ(exit.message, "Input past end of file");
        EXPECT_EQ(exit.status, exit_error);
    }
}

TEST_F(SettingsFile, SaveRefusedByTheDirectoryLeavesTheOldFile) {
    save_settings(Settings{});
    fs::permissions(scratch_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    const auto report = test::run_in_child(test::drop_privileges, [] {
        Settings changed;
        changed.force_plain = "YES";
        return test::exit_message([&] { save_settings(changed); });
    });
    if (!report) GTEST_SKIP() << "cannot become an unprivileged user here";
    EXPECT_EQ(*report, "Path/File access error");
    EXPECT_EQ(test::read_file("BRASKO.inf"), default_file);
    EXPECT_EQ(directory_listing(), std::vector<std::string>{"BRASKO.inf"});
}

TEST_F(SettingsFile, SaveThatRunsOutOfRoomLeavesTheOldFileAndNoStrayFile) {
    fs::create_directory("SMALL");
    const auto report = test::run_in_child([] { return test::mount_small_disk("SMALL", "16k"); }, [] {
        fs::current_path("SMALL");
        save_settings(Settings{});
        Settings huge;
        huge.font_table = std::string(40000, 'f');
        const std::string message = test::exit_message([&] { save_settings(huge); });
        const bool intact = test::read_file("BRASKO.inf") == default_file;
        return message + (intact ? "|intact|" : "|damaged|") + std::to_string(directory_listing().size());
    });
    if (!report) GTEST_SKIP() << "cannot mount a small disk here";
    EXPECT_EQ(*report, "Disk full|intact|1");
}

}  // namespace
}  // namespace brasko
