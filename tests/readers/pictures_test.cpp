// A real document's picture, converted with --pictures, as LibreOffice sets it.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "readers/reader_support.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace brasko::test;

// The pixel sizes `pdfimages -list` gives, one "W x H" a picture.
std::vector<std::string> image_sizes(const std::string& listing) {
    std::vector<std::string> sizes;
    std::istringstream lines(listing);
    std::string line;
    // The heading row of the listing has the word "type" in its third field and the dashed rule
    // lacks five fields, so neither counts. A row starting "1 0 image 322 126" gives "322 x 126";
    // rows of another type, such as smask, are passed over.
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string page, number, type, width, height;
        if (fields >> page >> number >> type >> width >> height && type == "image")
            sizes.push_back(width + " x " + height);
    }
    return sizes;
}

TEST(PicturesInLibreOffice, SyssolShowsItsPictureAtItsSize) {
    if (realdocs_dir().empty()) GTEST_SKIP() << "no real documents beside the repository";
    for (const char* program : {"soffice", "pdfimages"}) {
        if (!program_available(program)) GTEST_SKIP() << program << " is not installed: skipped";
    }
    ScratchDirectory scratch;
    fs::copy_file(realdocs_dir() / "SYSSOL.DOC", scratch.path() / "SYSSOL.DOC");
    // The picture comes from a subfolder of the real documents but is put beside the document in
    // the scratch folder, where the program runs.
    fs::copy_file(realdocs_dir() / "pictures" / "SYSSOL.IMG", scratch.path() / "SYSSOL.IMG");
    const RunResult run = run_brasko(scratch.path(), "--pictures SYSSOL.DOC");
    ASSERT_EQ(run.status, 0) << run.output;
    libreoffice_convert({scratch.path() / "SYSSOL.RTF"}, scratch.path() / "pdf", "pdf");
    const CommandResult listing =
        run_command("pdfimages -list '" + (scratch.path() / "pdf" / "SYSSOL.pdf").string() + "'");
    // Comparing whole vectors demands exactly one image: a missing picture, a second one or
    // another size fails, and the listing is printed.
    EXPECT_EQ(image_sizes(listing.output), std::vector<std::string>{"322 x 126"}) << listing.output;
}

}  // namespace
