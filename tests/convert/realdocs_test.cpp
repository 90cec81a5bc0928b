/*
 * Converts each document of an outside folder in a scratch directory and checks the screen's
 * success message, the RTF's form and the page measures on its second line. The test is skipped
 * when the folder's path is empty, but fails when the folder holds no documents.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "console/conversion_screen.h"
#include "frame/dos_names.h"
#include "frame/settings.h"
#include "support/rtf_check.h"
#include "support/test_support.h"

namespace brasko {
namespace {

namespace fs = std::filesystem;

fs::path real_documents() { return test::realdocs_dir(); }

// The number glued behind a control word of the page set-up line.
std::optional<long> measure(const std::string& line, const std::string& word) {
    // Takes the first match and reads digits up to the next non-digit, so "\paperw12240\margl1440"
    // gives 12240 for "\paperw". A word found with no number behind it makes stol throw.
    const std::size_t at = line.find(word);
    if (at == std::string::npos) return std::nullopt;
    return std::stol(line.substr(at + word.size()));
}

std::string second_line(const std::string& rtf) {
    const std::size_t start = rtf.find("\r\n") + 2;
    return rtf.substr(start, rtf.find("\r\n", start) - start);
}

// Documents written by people with First Word: each converts to a well-formed
// RTF file with a sane page, and no format line's bytes reach the text.
TEST(RealDocuments, EachConvertsToASanePage) {
    if (real_documents().empty()) GTEST_SKIP() << "no real documents beside the repository (../shared/realdocs)";
    std::vector<fs::path> documents;
    for (const auto& entry : fs::directory_iterator(real_documents())) {
        if (entry.is_regular_file() && entry.path().filename() != "README.md") documents.push_back(entry.path());
    }
    // Directory order is unspecified; sorting makes every run take the documents in the same
    // order.
    std::sort(documents.begin(), documents.end());
    ASSERT_FALSE(documents.empty());

    test::ScratchDirectory scratch;
    for (const fs::path& source : documents) {
        const std::string name = source.filename().string();
        SCOPED_TRACE(name);
        fs::copy_file(source, name);
        const std::string rtf_name = output_name_for(name);
        test::TestScreen screen;
        ConversionState state;
        const Settings settings;
        convert_document(settings, name, rtf_name);
        EXPECT_EQ(screen.row(5), "    Successfully created new file : " + rtf_name);

        const std::string rtf = test::read_file(rtf_name);
        EXPECT_EQ(test::rtf_problems(rtf), "");
        EXPECT_EQ(rtf.find('\x1F'), std::string::npos) << "a format line's bytes in the text";
        const std::string page = second_line(rtf);
        // Each fallback is a value its check below rejects, so a missing word fails the test: 0
        // for paper and left, but -1 for right, where 0 is allowed.
        const long paper = measure(page, "\\paperw").value_or(0);
        const long left = measure(page, "\\margl").value_or(0);
        const long right = measure(page, "\\margr").value_or(-1);
        EXPECT_GT(left, 0) << page;
        EXPECT_LT(left, 2880) << page;
        EXPECT_GE(right, 0) << page;
        // In twips this range admits both A4 (11906) and Letter (12240) widths.
        EXPECT_GE(paper, 11000) << page;
        EXPECT_LE(paper, 12500) << page;
        // At least three inches must remain for text: 12240 - 1440 - 1440 = 9360 passes the 4320
        // limit.
        EXPECT_GT(paper - left - right, 3 * 1440) << page;
        EXPECT_GE(measure(page, "\\margt").value_or(-1), 0) << page;
        EXPECT_GE(measure(page, "\\margb").value_or(-1), 0) << page;
    }
}

}  // namespace
}  // namespace brasko
