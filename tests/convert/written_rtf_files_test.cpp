#include "convert/written_rtf_files.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <optional>
#include <string>

#include "support/test_support.h"

namespace brasko {
namespace {

// Many files written in one run: each is found by its name in any spelling
// and by a link to it, the first document that wrote it is the one named,
// and a file the run did not write is not found.
TEST(WrittenRtfFiles, ManyFilesAreEachFoundByNameSpellingAndLink) {
    test::ScratchDirectory scratch;
    std::filesystem::create_directory("out");
    constexpr int count = 300;
    WrittenRtfFiles written;
    for (int n = 0; n < count; ++n) {
        const std::string rtf = "out/R" + std::to_string(n) + ".RTF";
        test::write_file(rtf, "");
        note_written(written, look_at_rtf_file(rtf), "D" + std::to_string(n) + ".DOC");
    }
    // Written again under another spelling: the first document stays the one named.
    note_written(written, look_at_rtf_file("OUT/r7.rtf"), "LATER.DOC");
    ASSERT_EQ(symlink("R42.RTF", "out/LINK.RTF"), 0);
    test::write_file("out/OTHER.RTF", "");
    struct Case {
        const char* rtf;
        std::optional<std::string> document;
    };
    const Case cases[] = {
        {"out/R0.RTF", "D0.DOC"},       {"out/r299.rtf", "D299.DOC"}, {"OUT\\R150.RTF", "D150.DOC"},
        {"out/R7.RTF", "D7.DOC"},       {"out/LINK.RTF", "D42.DOC"},  {"out/OTHER.RTF", std::nullopt},
        {"out/R300.RTF", std::nullopt}, {"R0.RTF", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<std::string_view> found = written_from(written, look_at_rtf_file(c.rtf));
        EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, c.document) << c.rtf;
    }
}

// A file looked at before it is written (nothing there yet) is noted by
// where it lies once written: a link to it finds it.
TEST(WrittenRtfFiles, AFileLookedAtBeforeItIsWrittenIsFoundByPlace) {
    test::ScratchDirectory scratch;
    std::filesystem::create_directory("out");
    const RtfFile before = look_at_rtf_file("OUT\\NEW.RTF");
    EXPECT_EQ(before.path, "out/NEW.RTF");
    EXPECT_TRUE(before.missing);
    WrittenRtfFiles written;
    EXPECT_FALSE(written_from(written, before));
    test::write_file("out/NEW.RTF", "");
    note_written(written, before, "NEW.DOC");
    ASSERT_EQ(symlink("out/NEW.RTF", "ELSEWHERE.RTF"), 0);
    const std::optional<std::string_view> found = written_from(written, look_at_rtf_file("ELSEWHERE.RTF"));
    EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, "NEW.DOC");
}

}  // namespace
}  // namespace brasko
