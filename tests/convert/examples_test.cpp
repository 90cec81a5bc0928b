#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "console/conversion_screen.h"
#include "frame/settings.h"
#include "support/test_support.h"

namespace brasko {
namespace {

namespace fs = std::filesystem;

fs::path examples() { return test::source_dir() / "examples"; }

// A source line as document bytes: the hex escapes of the case files, plus
// "<1C*12>" for twelve of a byte; CR LF after each line.
std::string document_from_source(const std::string& source) {
    std::string escaped;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const std::size_t star = source.find('*', i);
        const std::size_t close = source.find('>', i);
        if (source.compare(i, 2, "<<") == 0) {
            escaped += "<<";
            ++i;
        } else if (source[i] == '<' && star == i + 3 && close != std::string::npos && close > star + 1) {
            const std::string byte = source.substr(i, 3) + ">";
            for (int n = std::stoi(source.substr(star + 1, close - star - 1)); n > 0; --n) escaped += byte;
            i = close;
        } else if (source[i] == '\n') {
            escaped += "<0D><0A>";
        } else {
            escaped += source[i];
        }
    }
    return test::unescape(escaped);
}

// Escaped, one line a line, so that a failure shows a readable line diff.
std::string readable(const std::string& bytes) {
    std::string text = test::escape(bytes);
    for (std::size_t at = text.find("<0D><0A>"); at != std::string::npos; at = text.find("<0D><0A>", at + 9)) {
        text.insert(at + 8, "\n");
    }
    return text;
}

std::vector<std::string> example_names() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(examples() / "src")) {
        if (entry.path().extension() == ".txt") names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Each example document is its readable source, and converts byte for byte
// into its checked-in RTF file.
TEST(Examples, ConvertToTheirCheckedInRtf) {
    const std::vector<std::string> names = example_names();
    ASSERT_FALSE(names.empty());
    EXPECT_NE(std::find(names.begin(), names.end(), "LETTER"), names.end());
    test::ScratchDirectory scratch;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string document = test::read_file(examples() / (name + ".DOC"));
        EXPECT_EQ(readable(document),
                  readable(document_from_source(test::read_file(examples() / "src" / (name + ".txt")))))
            << "run examples/make_docs.py after changing the source";
        test::write_file(name + ".DOC", document);
        test::TestScreen screen;
        ConversionState state;
        const Settings settings;
        convert_document(settings, name + ".DOC", name + ".RTF");
        EXPECT_EQ(readable(test::read_file(name + ".RTF")),
                  readable(test::read_file(examples() / "expected" / (name + ".RTF"))));
    }
}

}  // namespace
}  // namespace brasko
