// An RTF file is replaced whole or not at all: a conversion that fails, is
// stopped or meets a signal leaves an old RTF file as it was (also one a
// link names) and nothing of its own beside it; with no old file it leaves
// what it wrote under the RTF name. A finished one keeps the old file's mode.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>

#include "convert/conversion.h"
#include "support/test_support.h"

namespace brasko {
namespace {

namespace fs = std::filesystem;

enum class Ending { finished, error, stop, signal };

// Ends the run at its first tab fill by the user's stop or a signal; an
// error comes from the document itself.
class EndingObserver : public ConversionObserver {
public:
    explicit EndingObserver(Ending ending) : ending_(ending) {}
    void progress_changed(std::int64_t, std::int64_t, std::int64_t, std::string_view) override {}
    AtTabFill at_tab_fill(std::int64_t, std::int64_t) override {
        if (ending_ == Ending::signal) note_signal(SIGTERM);
        return ending_ == Ending::stop ? AtTabFill::look_now : AtTabFill::go_on;
    }
    bool stop_requested() override { return ending_ == Ending::stop; }

private:
    Ending ending_;
};

// Enough lines that the RTF outgrows a write chunk before the end; the last
// one, too long to read, is there only for the error.
std::string document(bool ends_in_error) {
    std::string bytes = test::document_head_with_ruler(63);
    for (int i = 0; i < 6000; ++i)
        bytes += "Line " + std::to_string(i) +
                 "\x1d"
                 "of text\x1e"
                 "here.\r\n";
    if (ends_in_error) bytes += std::string(40000, 'x') + "\r\n";
    return bytes;
}

std::string convert(const std::string& rtf_name, Ending ending) {
    ConversionState state;
    Settings settings;
    EndingObserver observer(ending);
    convert_file(state, settings, {"A.DOC", NameRule::dos, rtf_name}, observer, {});
    return test::read_file(rtf_name);
}

std::set<std::string> files_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        names.insert(entry.path().lexically_relative(folder).string());
    }
    return names;
}

TEST(RtfReplacement, OldFileStaysUntilTheNewOneIsComplete) {
    const std::string old_rtf = "{\\rtf1 the old file}\r\n";
    struct Case {
        Ending ending;
        int status;
    };
    const Case cases[] = {{Ending::finished, 0}, {Ending::error, 1}, {Ending::stop, 2}, {Ending::signal, 143}};
    enum class Old { none, file, through_link };
    test::TestScreen screen;
    for (const Case& e : cases) {
        for (const Old old : {Old::none, Old::file, Old::through_link}) {
            SCOPED_TRACE("ending " + std::to_string(e.status) + ", old file " + std::to_string(static_cast<int>(old)));
            test::ScratchDirectory scratch;
            // What a finished conversion writes, made apart.
            test::write_file("A.DOC", document(false));
            const std::string complete = convert("REFERENCE.RTF", Ending::finished);
            fs::remove("REFERENCE.RTF");
            ASSERT_GT(complete.size(), 256u * 1024);
            test::write_file("A.DOC", document(e.ending == Ending::error));
            // Where the old bytes are: A.RTF itself, or the file a link named A.RTF names.
            const std::string old_place = old == Old::through_link ? "KEPT/OLD.RTF" : "A.RTF";
            if (old != Old::none) {
                fs::create_directory("KEPT");
                test::write_file(old_place, old_rtf);
                fs::permissions(old_place, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
                if (old == Old::through_link) fs::create_symlink("KEPT/OLD.RTF", "A.RTF");
            }
            const std::set<std::string> before = files_in(".");
            int status = 0;
            if (e.ending == Ending::finished) {
                convert("A.RTF", e.ending);
            } else {
                status = test::expect_program_exit([&] { convert("A.RTF", e.ending); }).status;
            }
            EXPECT_EQ(status, e.status);
            const std::string now = test::read_file(old_place);
            if (e.ending == Ending::finished) {
                EXPECT_TRUE(now == complete) << now.size() << " bytes, not " << complete.size();
            } else if (old != Old::none) {
                EXPECT_EQ(now, old_rtf);
            } else {
                // Without an old file a stopped or failed run keeps what it wrote.
                EXPECT_GT(now.size(), 0u);
                EXPECT_LT(now.size(), complete.size());
                EXPECT_TRUE(complete.compare(0, now.size(), now) == 0) << "the kept bytes are not the conversion's";
            }
            std::set<std::string> expected = before;
            expected.insert("A.RTF");
            EXPECT_EQ(files_in("."), expected);
            if (old != Old::none) {
                EXPECT_EQ(fs::status(old_place).permissions(),
                          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
                EXPECT_EQ(fs::is_symlink("A.RTF"), old == Old::through_link);
            }
        }
    }
}

}  // namespace
}  // namespace brasko
