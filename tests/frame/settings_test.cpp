/*
 * Saves and loads BRASKO.inf in scratch folders, and checks the values as well as what the folder
 * holds afterwards. Values are compared through fields(), folders through directory_listing(), and
 * single files through their lstat data. Saves that need fewer rights or a small disk run in a
 * child process, so that the test process keeps its own rights and folder; the child sends its
 * findings back as one string. A child that cannot be set up gives no report, and that check is
 * skipped.
 */
#include "frame/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/child_process.h"
#include "frame/program_exit.h"
#include "support/test_support.h"

namespace brasko {
namespace {

namespace fs = std::filesystem;

const std::string default_file = test::default_settings_file();

// Flattens the settings so that one comparison covers them and a failure prints the values. A
// field missing from this list would go unchecked in the round-trip tests.
std::vector<std::string> fields(const Settings& s) {
    return {s.font_table, s.pica_font,     s.elite_font,    s.condensed_font, s.expanded_font, s.left_margin,
            s.top_margin, s.bottom_margin, s.header_margin, s.footer_margin,  s.force_plain};
}

// Lists the current folder, so it must run while the scratch folder is the current one. The names
// are sorted because directory_iterator gives them in no fixed order.
std::vector<std::string> directory_listing() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The framework builds a new fixture object for each test, so no test sees files that another one
// left.
class SettingsFile : public ::testing::Test {
protected:
    test::ScratchDirectory scratch_;
};

TEST_F(SettingsFile, DefaultsAreSavedAsTheSixLines) {
    save_settings(Settings{});
    EXPECT_EQ(test::read_file("BRASKO.inf"), default_file);
    // A save must leave nothing beside the settings file, such as a temporary file it worked with.
    EXPECT_EQ(directory_listing(), std::vector<std::string>{"BRASKO.inf"});
    Settings loaded;
    // Two fields are spoilt first. Without that, a load that did nothing would pass, since a new
    // Settings already holds the defaults.
    loaded.pica_font = loaded.force_plain = "changed";
    load_settings(loaded);
    EXPECT_EQ(fields(loaded), fields(Settings{}));
}

TEST_F(SettingsFile, ValuesComeBackUnchanged) {
    Settings saved;
    // These values hold what a line format could easily lose or misread: commas, braces, outer
    // blanks, tabs, an empty text, bytes above 0x7F, an escape byte and 2000 characters in one
    // field.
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
    // The first line is exchanged for a foreign title and a seventh line is added behind the six.
    // Loading must accept both, and the save that follows must write the usual title and drop the
    // extra line.
    test::write_file("BRASKO.inf", "\"Somebody else's title\"\r\n" + default_file.substr(default_file.find('\n') + 1) +
                                       "\"seventh line\"\r\n");
    Settings loaded;
    // Set to something other than the default so that the load has to bring the default back.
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
    // The save below must write to the spelling it finds. Creating BRASKO.inf instead would show
    // up as a second name in the listing.
    fs::rename("BRASKO.inf", "brasko.inf");
    Settings loaded;
    load_settings(loaded);
    EXPECT_EQ(loaded.force_plain, "YES");
    save_settings(Settings{});
    EXPECT_EQ(directory_listing(), std::vector<std::string>{"brasko.inf"});
    EXPECT_EQ(test::read_file("brasko.inf"), default_file);
}

TEST_F(SettingsFile, ShortFileStopsWithInputPastEnd) {
    // Cuts the default file in front of its last value, so that five complete lines remain.
    const std::string five_lines = default_file.substr(0, default_file.rfind("\"NO\""));
    // In the last entry a 0x1A stands before a complete file. It counts as the end of the data, so
    // loading fails as it does for an empty file.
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
    // The folder stays readable for others but takes new files from its owner alone.
    fs::permissions(scratch_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    // The rights are given up in the child because the test process needs its own for the checks
    // and the cleanup that follow.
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
    const auto report = test::run_in_child(
        [] { return test::mount_small_disk("SMALL", "16k"); },
        [] {
            // The folder must be entered after the mount; a process that was already inside would
            // still be in the folder underneath the small disk.
            fs::current_path("SMALL");
            // This first save fits and becomes the old file that the failing save has to leave
            // alone. The 40000 bytes of the next one cannot fit on a disk of 16k.
            save_settings(Settings{});
            Settings huge;
            huge.font_table = std::string(40000, 'f');
            const std::string message = test::exit_message([&] { save_settings(huge); });
            const bool intact = test::read_file("BRASKO.inf") == default_file;
            // The small disk is examined here in the child, and the three findings are joined into
            // one text. The final 1 in the expected text means that BRASKO.inf is the only name
            // left, with no half-written file beside it.
            return message + (intact ? "|intact|" : "|damaged|") + std::to_string(directory_listing().size());
        });
    if (!report) GTEST_SKIP() << "cannot mount a small disk here";
    EXPECT_EQ(*report, "Disk full|intact|1");
}

// What lstat says of the name; all zeros when there is nothing.
struct stat node_of(const char* name) {
    // lstat describes a link itself, not its target, which the link cases depend on. With the
    // zeros of a missing name, S_ISREG, S_ISLNK and the like are all false.
    struct stat info {};
    if (lstat(name, &info) != 0) info = {};
    return info;
}

// True when the node is the one seen before, neither changed nor replaced.
bool untouched(const struct stat& before, const struct stat& after) {
    // A replaced file shows a new inode, and one rewritten in place a new modification time, even
    // if its size is the same.
    return after.st_ino == before.st_ino && after.st_mode == before.st_mode && after.st_size == before.st_size &&
           after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}

// Makes the name belong to the user the unprivileged runs become.
void give_to_nobody(const char* name) {
    // Without root the name already belongs to the user running the test and is left as it is.
    // lchown acts on a link itself and not on what it points to.
    if (geteuid() == 0 && lchown(name, 65534, 65534) != 0) throw std::runtime_error("cannot chown");
}

// Initialised after default_file because it is declared after it in the same file; moving it up
// would build it from an empty string. The extra line makes an untouched file differ from a
// freshly saved one.
const std::string old_settings = default_file + "\"a seventh line that a save drops\"\r\n";

// Settings that a save would change, in a BRASKO.inf of that mode that the
// unprivileged user owns.
bool old_file_of_mode(mode_t mode) {
    // The mode is set last, since a file of mode 0444 or 0 could not be opened for writing by an
    // ordinary user, and a change of owner may alter mode bits.
    test::write_file("BRASKO.inf", old_settings);
    give_to_nobody("BRASKO.inf");
    return chmod("BRASKO.inf", mode) == 0;
}

// What a save does to what stands at BRASKO.inf and beside it. Each case
// makes its scratch folder (false: this machine cannot), saves the defaults,
// as an unprivileged user where asked, and looks at the folder afterwards.
TEST(SettingsSave, TargetsAreReplacedOnlyWhenTheyMayBe) {
    struct Case {
        const char* what;
        std::function<bool()> prepare;
        bool unprivileged;
        const char* message;  // "(returned)" when the save succeeds
        std::vector<std::string> listing;
        std::function<void(const struct stat& before)> check;  // given BRASKO.inf's node before the save
    };
    const std::vector<Case> cases = {
        {"a link to a FIFO",
         [] { return mkfifo("f", 0644) == 0 && symlink("f", "BRASKO.inf") == 0; },
         false,
         "Path/File access error",
         {"BRASKO.inf", "f"},
         [](const struct stat&) {
             // The link and the FIFO must both survive: a refused save neither replaces the link
             // nor puts a regular file in the FIFO's place.
             EXPECT_TRUE(S_ISFIFO(node_of("f").st_mode));
             EXPECT_TRUE(S_ISLNK(node_of("BRASKO.inf").st_mode));
         }},
        {"a link to a device",
         [] { return mknod("zero", S_IFCHR | 0666, makedev(1, 5)) == 0 && symlink("zero", "BRASKO.inf") == 0; },
         false,
         "Path/File access error",
         {"BRASKO.inf", "zero"},
         [](const struct stat&) {
             EXPECT_TRUE(S_ISCHR(node_of("zero").st_mode));
             EXPECT_EQ(node_of("zero").st_rdev, makedev(1, 5));
         }},
        {"a file already named BRASKO.inf.new",
         [] {
             test::write_file("BRASKO.inf", old_settings);
             test::write_file("BRASKO.inf.new", "notes");
             return true;
         },
         false,
         "(returned)",
         {"BRASKO.inf", "BRASKO.inf.new"},
         [](const struct stat&) {
             EXPECT_EQ(test::read_file("BRASKO.inf"), default_file);
             // The save may not use this name for its own work when something already stands
             // there.
             EXPECT_EQ(test::read_file("BRASKO.inf.new"), "notes");
         }},
        {"a link named BRASKO.inf.new",
         [] {
             test::write_file("victim.txt", "precious");
             return symlink("victim.txt", "BRASKO.inf.new") == 0;
         },
         false,
         "(returned)",
         {"BRASKO.inf", "BRASKO.inf.new", "victim.txt"},
         [](const struct stat&) {
             EXPECT_TRUE(S_ISREG(node_of("BRASKO.inf").st_mode));
             EXPECT_EQ(test::read_file("BRASKO.inf"), default_file);
             EXPECT_TRUE(S_ISLNK(node_of("BRASKO.inf.new").st_mode));
             // Writing through the link would have changed this file, so its text shows that the
             // link was not followed.
             EXPECT_EQ(test::read_file("victim.txt"), "precious");
         }},
        {"a read-only file",
         [] { return old_file_of_mode(0444); },
         true,
         "Path/File access error",
         {"BRASKO.inf"},
         [](const struct stat& before) {
             // The folder belongs to this user and is writable, so replacing the file by a rename
             // would be possible. The file's own mode has to stop the save.
             EXPECT_TRUE(untouched(before, node_of("BRASKO.inf")));
             EXPECT_EQ(test::read_file("BRASKO.inf"), old_settings);
         }},
        {"a file of mode 000",
         [] { return old_file_of_mode(0); },
         true,
         "Path/File access error",
         {"BRASKO.inf"},
         [](const struct stat& before) { EXPECT_TRUE(untouched(before, node_of("BRASKO.inf"))); }},
        {"an uncommon mode and owner",
         [] { return old_file_of_mode(0604); },
         false,
         "(returned)",
         {"BRASKO.inf"},
         [](const struct stat& before) {
             const struct stat after = node_of("BRASKO.inf");
             // A replacement is a new file, which would belong to whoever runs the save. Mode,
             // owner and group therefore have to be carried over from the old one.
             EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not rewritten
             EXPECT_EQ(after.st_mode, before.st_mode);
             EXPECT_EQ(after.st_uid, before.st_uid);
             EXPECT_EQ(after.st_gid, before.st_gid);
             EXPECT_EQ(test::read_file("BRASKO.inf"), default_file);
         }},
        {"a writable file in a folder that takes no new file",
         [] { return old_file_of_mode(0644) && chmod(".", 0555) == 0; },
         true,
         "(returned)",
         {"BRASKO.inf"},
         [](const struct stat& before) {
             // The folder has mode 0555, so no second file can be made and renamed into place.
             // Keeping the inode shows that the save fell back to writing into the existing file.
             EXPECT_EQ(node_of("BRASKO.inf").st_ino, before.st_ino);  // rewritten where it is
             EXPECT_EQ(test::read_file("BRASKO.inf"), default_file);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDirectory scratch;
        // The unprivileged user must own the folder and be able to write in it, so that a refusal
        // comes from what the case prepares. A case may narrow the mode again in its prepare step.
        chmod(".", 0755);
        give_to_nobody(".");
        if (!c.prepare()) {
            std::cout << "skipped, cannot be made here: " << c.what << "\n";
            continue;
        }
        // Taken after prepare and before the save, so that it describes the file as the save finds
        // it. It is all zeros in the case where no BRASKO.inf exists yet.
        const struct stat before = node_of("BRASKO.inf");
        const auto report = test::run_in_child(
            c.unprivileged ? test::drop_privileges : [] { return true; },
            [] { return test::exit_message([] { save_settings(Settings{}); }); });
        if (!report) {
            std::cout << "skipped, cannot become an unprivileged user here: " << c.what << "\n";
            continue;
        }
        EXPECT_EQ(*report, c.message);
        // The complete listing is compared, so a leftover temporary file fails the case even when
        // the settings themselves are right.
        EXPECT_EQ(directory_listing(), c.listing);
        c.check(before);
    }
}

}  // namespace
}  // namespace brasko
