// The real documents' letters beyond ASCII, converted in one run with the
// character set chosen for each, as LibreOffice and pandoc show them.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "readers/reader_support.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace brasko::test;

// What each document must show: German umlauts and ß, the pound sign, the
// trade mark sign, and code page 437's double-line box.
const std::map<std::string, std::vector<std::string>> letters_shown = {
    {"LIESMICH.DOC", {"Fällen läßt"}},
    {"cmd.doc", {"Größe", "™"}},
    {"TEAM.DOC", {"£"}},
    {"3d_menus.doc", {"╔══════════"}},
};

// The four documents converted by the real program in one run, in a folder that lives as long as the test.
struct LetterRun {
    ScratchDirectory scratch;
    std::vector<fs::path> rtf_files;
    RunResult run;

    LetterRun() {
        std::string names;
        for (const auto& [name, letters] : letters_shown) {
            fs::copy_file(realdocs_dir() / name, scratch.path() / name);
            names += " '" + name + "'";
            const std::string stem = fs::path(name).stem().string();
            std::string upper;
            for (const char c : stem) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            rtf_files.push_back(scratch.path() / (upper + ".RTF"));
        }
        run = run_brasko(scratch.path(), "--charset=auto" + names);
    }
};

#define SKIP_WITHOUT(program, label)                                                           \
    do {                                                                                       \
        if (realdocs_dir().empty()) GTEST_SKIP() << "no real documents beside the repository"; \
        if (!program_available(program)) GTEST_SKIP() << label " is not installed: skipped";   \
    } while (false)

TEST(LettersInLibreOffice, RealDocumentsShowTheirLetters) {
    SKIP_WITHOUT("soffice", "LibreOffice (soffice)");
    const LetterRun letters;
    ASSERT_EQ(letters.run.status, 0) << letters.run.output;
    // The automatic choice: only the manual drawn with PC boxes is code page 437.
    EXPECT_NE(letters.run.output.find("3D_MENUS.RTF (pc letters)"), std::string::npos) << letters.run.output;
    EXPECT_NE(letters.run.output.find("LIESMICH.RTF (atari letters)"), std::string::npos) << letters.run.output;
    const fs::path out = letters.scratch.path() / "lo";
    libreoffice_convert(letters.rtf_files, out, "txt:Text");
    std::size_t index = 0;
    for (const auto& [name, expected] : letters_shown) {
        const std::string text = read_file(out / letters.rtf_files[index++].filename().replace_extension(".txt"));
        for (const std::string& shown : expected)
            EXPECT_NE(text.find(shown), std::string::npos) << name << ": " << shown;
    }
}

TEST(LettersInPandoc, RealDocumentsShowTheirLetters) {
    SKIP_WITHOUT("pandoc", "pandoc");
    const LetterRun letters;
    ASSERT_EQ(letters.run.status, 0) << letters.run.output;
    std::size_t index = 0;
    for (const auto& [name, expected] : letters_shown) {
        const CommandResult text = pandoc_convert(letters.rtf_files[index++], "plain");
        for (const std::string& shown : expected) {
            EXPECT_NE(text.output.find(shown), std::string::npos) << name << ": " << shown;
        }
    }
}

}  // namespace
