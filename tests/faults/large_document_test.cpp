// Documents beyond 2 GB and beyond 4 GB, made as sparse files (a hole reads
// as NULs, which a line drops): the progress figure goes from 0% to 100% as
// for any document, line by line and by blocks, and the program takes the
// block path for them as for any large document.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "console/conversion_screen.h"
#include "console/run_fixture.h"
#include "convert/blocks/block_path.h"
#include "convert/line_loop.h"
#include "convert/prologue.h"
#include "frame/threads/helper_thread.h"
#include "support/rtf_check.h"

namespace brasko {
namespace {

constexpr std::int64_t line_spacing = 1 << 20;

// A page layout and a ruler, then the text line "xy" a mebibyte apart, the
// rest holes; false when the file system cannot make such a file.
bool make_sparse_document(const std::string& name, std::int64_t size) {
    const int handle = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (handle < 0) return false;
    bool made = ::write(handle, test::document_head.data(), test::document_head.size()) ==
                static_cast<ssize_t>(test::document_head.size());
    for (std::int64_t end = line_spacing; made && end < size; end += line_spacing) {
        made = ::pwrite(handle, "xy\r\n", 4, static_cast<off_t>(end - 4)) == 4;
    }
    made = made && ::ftruncate(handle, static_cast<off_t>(size)) == 0;
    struct stat info {};
    made = made && ::fstat(handle, &info) == 0 && info.st_blocks * 512 < 64 * line_spacing;
    ::close(handle);
    if (!made) std::remove(name.c_str());
    return made;
}

// The figures a document with lines all the way through must show: every one
// from 0% to 100%, each once.
std::vector<std::string> every_figure() {
    std::vector<std::string> figures;
    for (int percent = 0; percent <= 100; ++percent) {
        std::string figure = std::to_string(percent);
        figure.insert(0, 3 - figure.size(), ' ');
        figures.push_back(figure + "% Completed");
    }
    return figures;
}

enum class Path { lines, blocks, own_choice };

// What converting the document on disk shows and writes, by the path given.
struct Conversion {
    std::vector<std::string> figures;
    std::string rtf;
    bool parallel = false;  // own choice: the program took the block path
};

Conversion convert(const std::string& name, Path path) {
    test::RecordingScreen screen;
    test::CountedKeys keys;
    keys.set_redirected(true);
    screen.set_keys(&keys);
    ConsolePort& previous = install_console(screen);
    Conversion result;
    {
        ConversionState state;
        Settings settings;
        DocumentReader document;
        OutputFile rtf;
        open_for_reading(document, name);
        open_memory_for_writing(rtf, result.rtf);
        state.progress_total = static_cast<float>(file_length(document) / 128);
        ConversionScreen shown(5, 5, true);
        ConversionRun run{state, settings, document, rtf, shown};
        write_prologue(run);
        switch (path) {
            case Path::lines:
                translate_lines(run);
                break;
            case Path::blocks:
                // Blocks large enough to hold a line end each.
                translate_lines_by_blocks(run, BlockPlan{static_cast<std::size_t>(2 * line_spacing), 2, 4});
                break;
            case Path::own_choice:
                result.parallel = translate_lines_in_parallel(run);
                if (!result.parallel) translate_lines(run);
                break;
        }
        close_file(rtf);
    }
    install_console(previous);
    result.figures = screen.figures;
    return result;
}

TEST(LargeDocuments, ProgressFromNoneToAllBeyondTwoAndFourGigabytes) {
    test::ScratchDirectory scratch;
    struct Case {
        std::string what;
        std::int64_t size;
        Path second_path;
    };
    const std::vector<Case> cases = {
        {"2 GiB + 1", (std::int64_t{1} << 31) + 1, Path::own_choice},
        {"4 GiB + 1", (std::int64_t{1} << 32) + 1, Path::blocks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!make_sparse_document("HUGE.DOC", c.size)) GTEST_SKIP() << "this file system makes no sparse files";
        const Conversion lines = convert("HUGE.DOC", Path::lines);
        EXPECT_EQ(lines.figures, every_figure());
        EXPECT_EQ(test::rtf_problems(lines.rtf + "}\r\n"), "");
        const Conversion second = convert("HUGE.DOC", c.second_path);
        EXPECT_EQ(second.figures, every_figure());
        EXPECT_TRUE(second.rtf == lines.rtf) << second.rtf.size() << " RTF bytes, not " << lines.rtf.size();
        if (c.second_path == Path::own_choice && usable_processors() >= 3) {
            EXPECT_TRUE(second.parallel) << "a document this large goes by blocks";
        }
        std::remove("HUGE.DOC");
    }
}

}  // namespace
}  // namespace brasko
