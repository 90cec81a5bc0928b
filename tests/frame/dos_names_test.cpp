#include "frame/dos_names.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frame/document_reader.h"
#include "frame/file_opening.h"
#include "frame/output_file.h"
#include "support/test_support.h"

namespace brasko {
namespace {

namespace fs = std::filesystem;

TEST(DosNames, BadNamesAreThoseWithWildcardsControlsAndForbiddenBytes) {
    const std::string forbidden = "*?\"+,:;<=>[]|";
    for (char byte : forbidden) {
        EXPECT_TRUE(is_bad_file_name(std::string("AB") + byte + "C.DOC")) << byte;
    }
    EXPECT_TRUE(
        is_bad_file_name("A\x01"
                         "B.DOC"));
    EXPECT_TRUE(is_bad_file_name("A\tB.DOC"));
    EXPECT_TRUE(is_bad_file_name("1:X.DOC"));
    EXPECT_TRUE(is_bad_file_name("C:X:Y.DOC"));
    const std::vector<std::string> good = {"LETTER.DOC",
                                           "C:\\WORK\\A B.DOC",
                                           "c:x.doc",
                                           "..\\DOCS\\X.DOC",
                                           "\x81"
                                           "BER.DOC",
                                           "A-B_C(1)~!.DOC",
                                           ""};
    for (const std::string& name : good) EXPECT_FALSE(is_bad_file_name(name)) << name;
}

TEST(DosNames, PosixPathTurnsSeparatorsAndDropsTheDrive) {
    struct Case {
        const char* name;
        const char* path;
    };
    const std::vector<Case> cases = {
        {"C:\\X\\Y.DOC", "/X/Y.DOC"},         {"C:Y.DOC", "Y.DOC"}, {"d:/x/y.doc", "/x/y.doc"},
        {"..\\DOCS\\A.DOC", "../DOCS/A.DOC"}, {"A/B\\C", "A/B/C"},  {"LETTER.DOC", "LETTER.DOC"},
    };
    for (const Case& c : cases) EXPECT_EQ(posix_path(c.name), c.path) << c.name;
}

class ResolveName : public ::testing::Test {
protected:
    void make(const std::vector<std::string>& files) {
        for (const std::string& file : files) {
            fs::create_directories(fs::path(file).parent_path().empty() ? "." : fs::path(file).parent_path());
            test::write_file(file, file);
        }
    }
    test::ScratchDirectory scratch_;
};

TEST_F(ResolveName, FindsExistingFilesWithoutRegardToCase) {
    struct Case {
        std::vector<std::string> files;
        const char* name;
        const char* resolved;
    };
    const std::vector<Case> cases = {
        {{"brasko.inf"}, "BRASKO.inf", "brasko.inf"},
        {{"BRASKO.INF"}, "BRASKO.inf", "BRASKO.INF"},
        {{"Brasko.inf", "brasko.INF", "BRASKO.inf"}, "BRASKO.inf", "BRASKO.inf"},
        {{"b.doc", "B.doc", "b.DOC"}, "B.DOC", "B.doc"},
        {{"docs/Work/letter.doc"}, "DOCS\\WORK\\LETTER.DOC", "docs/Work/letter.doc"},
        {{"docs/letter.doc"}, "C:DOCS\\.\\LETTER.DOC", "docs/./letter.doc"},
        {{"docs/letter.doc", "other/x"}, "OTHER\\..\\DOCS\\LETTER.DOC", "other/../docs/letter.doc"},
        // Names that find nothing keep their spelling, so a new file gets the name as built.
        {{"docs/a.doc"}, "DOCS\\LETTER.RTF", "docs/LETTER.RTF"},
        {{}, "NEW\\LETTER.RTF", "NEW/LETTER.RTF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDirectory fresh;
        make(c.files);
        EXPECT_EQ(resolve_name(c.name), c.resolved);
    }
}

TEST_F(ResolveName, AbsoluteNamesAndTheFileOperationsUseIt) {
    make({"sub/letter.doc"});
    const std::string absolute = (scratch_.path() / "SUB" / "LETTER.DOC").string();
    EXPECT_EQ(resolve_name(absolute), (scratch_.path() / "sub" / "letter.doc").string());
    EXPECT_TRUE(file_exists("SUB\\LETTER.DOC"));
    DocumentReader file;
    open_for_reading(file, "Sub\\Letter.Doc");
    EXPECT_EQ(read_line(file), "sub/letter.doc");
    EXPECT_EQ(full_name(file), (scratch_.path() / "sub" / "letter.doc").string());
    close_file(file);
    // Writing an existing file in another case replaces that file, not a second one.
    OutputFile rewritten;
    open_for_writing(rewritten, "SUB\\LETTER.DOC");
    write_text(rewritten, "new");
    close_file(rewritten);
    EXPECT_EQ(test::read_file("sub/letter.doc"), "new");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("sub")) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"letter.doc"});
}

// A folder is listed once a run: what the run creates is added to the
// listing, a name the listing lacks is looked at only as spelt, and a listed
// file that is gone has the folder listed again.
TEST_F(ResolveName, AFolderIsListedOnceARun) {
    make({"b.doc", "B.doc", "out/old.rtf"});
    EXPECT_EQ(resolve_name("B.DOC"), "B.doc");  // the first in byte order
    // Created behind the run's back, after the listing.
    test::write_file("C.DOC", "");
    test::write_file("d.doc", "");
    EXPECT_EQ(resolve_name("C.DOC"), "C.DOC");
    EXPECT_EQ(resolve_name("D.DOC"), "D.DOC");
    // Created by the run: the first in byte order still wins.
    OutputFile file;
    for (const char* created : {"b.DOC", "B.dOc"}) {
        int error = 0;
        ASSERT_TRUE(create_for_writing(file, created, std::nullopt, error)) << created;
        close_file(file);
    }
    EXPECT_EQ(resolve_name("B.DOC"), "B.dOc");
    EXPECT_EQ(resolve_name("OUT\\OLD.RTF"), "out/old.rtf");
    open_for_writing(file, "OUT\\NEW.RTF");
    close_file(file);
    EXPECT_TRUE(fs::exists("out/NEW.RTF"));
    EXPECT_EQ(resolve_name("out\\new.rtf"), "out/NEW.RTF");
    // The listed first matches removed behind the run's back: the folder is listed anew.
    fs::remove("B.dOc");
    fs::remove("B.doc");
    EXPECT_EQ(resolve_name("B.DOC"), "b.DOC");
    EXPECT_EQ(resolve_name("D.DOC"), "d.doc");
}

// A folder on the way is taken from its listing without a look of its own:
// renamed behind the run's back, it is found again under its new spelling,
// and a name below it that is missing keeps its spelling as before.
TEST_F(ResolveName, AListedFolderOnTheWayRenamedIsFoundAgain) {
    make({"sub/deep/x.doc"});
    EXPECT_EQ(resolve_name("SUB\\DEEP\\X.DOC"), "sub/deep/x.doc");
    EXPECT_EQ(resolve_name("SUB\\DEEP\\NEW.RTF"), "sub/deep/NEW.RTF");
    fs::rename("sub", "Sub");
    fs::rename("Sub/deep", "Sub/Deep");
    EXPECT_EQ(resolve_name("SUB\\DEEP\\X.DOC"), "Sub/Deep/x.doc");
    EXPECT_EQ(resolve_name("SUB\\DEEP\\NEW.RTF"), "Sub/Deep/NEW.RTF");
    fs::rename("Sub", "SUb");
    EXPECT_EQ(resolve_name("SUB\\DEEP\\NEW.RTF"), "SUb/Deep/NEW.RTF");
}

// The last look tells what lstat found at the very path given back, and
// nothing where no look was made there: what opening that path may trust.
TEST_F(ResolveName, TheLastLookIsOfThePathGivenBack) {
    make({"docs/Letter.doc", "docs/plain.doc"});
    ASSERT_EQ(symlink("plain.doc", "docs/link.doc"), 0);
    ASSERT_EQ(mkfifo("docs/pipe.doc", 0600), 0);
    resolve_name("DOCS\\X");  // the folder listed, so that names found in it are looked at
    struct Case {
        const char* name;
        const char* resolved;
        bool seen;
        bool missing;
        mode_t type;  // of what was seen
    };
    const Case cases[] = {
        {"docs/plain.doc", "docs/plain.doc", true, false, S_IFREG},
        {"DOCS\\LETTER.DOC", "docs/Letter.doc", true, false, S_IFREG},
        {"docs/LINK.DOC", "docs/link.doc", true, false, S_IFLNK},
        {"docs/PIPE.DOC", "docs/pipe.doc", true, false, S_IFIFO},
        {"DOCS", "docs", true, false, S_IFDIR},
        {"docs/NEW.RTF", "docs/NEW.RTF", false, true, 0},
        {"DOCS\\NEW.RTF", "docs/NEW.RTF", false, true, 0},
        {"NONE\\NEW.RTF", "NONE/NEW.RTF", false, false, 0},  // nothing looked at below a missing folder
        {"docs/..", "docs/..", true, false, S_IFDIR},
        {"docs/Letter.doc/..", "docs/Letter.doc/..", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LastLook look;
        EXPECT_EQ(resolve_name(c.name, look), c.resolved);
        EXPECT_EQ(look.seen, c.seen);
        EXPECT_EQ(look.missing, c.missing);
        if (c.seen) {
            EXPECT_EQ(look.info.st_mode & S_IFMT, c.type);
        }
    }
    // What opening trusts of the look: the pipe is never opened, the link is followed.
    bool special = false;
    LastLook look;
    const std::string pipe = resolve_name("DOCS\\PIPE.DOC", look);
    EXPECT_LT(open_plain_name(pipe, O_RDONLY, special, &look.info), 0);
    EXPECT_TRUE(special);
    const std::string link = resolve_name("DOCS\\LINK.DOC", look);
    const int handle = open_plain_name(link, O_RDONLY, special, &look.info);
    EXPECT_GE(handle, 0);
    EXPECT_FALSE(special);
    if (handle >= 0) close(handle);
}

TEST(DosNames, AbsolutePathIsNormalised) {
    test::ScratchDirectory scratch;
    EXPECT_EQ(absolute_path("a/./b/../c"), (scratch.path() / "a" / "c").string());
    EXPECT_EQ(absolute_path("/x//y/../z"), "/x/z");
    // Plain paths and the others, with the current folder held and without:
    // each as std::filesystem gives its normal form.
    for (const char* path : {"a", "a/b.rtf", "/x/y", "/", "a/", "./a", "a/..", "a//b", "//x", "../a", "..", ""}) {
        SCOPED_TRACE(path);
        const std::string expected =
            std::string(path).empty() ? std::string() : fs::absolute(fs::path(path)).lexically_normal().string();
        EXPECT_EQ(absolute_path(path), expected);
        const CurrentFolderHeld held;
        EXPECT_EQ(absolute_path(path), expected);
    }
}

// While the current folder is held, names are made absolute against the
// folder current when it was taken; once it is let go, against the current one.
TEST_F(ResolveName, TheHeldCurrentFolderIsTheOneOfItsTaking) {
    make({"sub/Letter.doc"});
    std::optional<CurrentFolderHeld> held;
    held.emplace();
    EXPECT_EQ(resolve_name("SUB\\LETTER.DOC"), "sub/Letter.doc");
    fs::current_path("sub");
    EXPECT_EQ(absolute_path("x"), (scratch_.path() / "x").string());
    // A second hold meanwhile changes nothing, nor does its end.
    { const CurrentFolderHeld second; }
    EXPECT_EQ(absolute_path("x"), (scratch_.path() / "x").string());
    held.reset();
    EXPECT_EQ(absolute_path("x"), (scratch_.path() / "sub" / "x").string());
    EXPECT_EQ(resolve_name("LETTER.DOC"), "Letter.doc");
    fs::current_path(scratch_.path());
}

}  // namespace
}  // namespace brasko
