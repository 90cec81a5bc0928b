/*
 * Checks how the body of a picture line is split into a column and a file name, and which bodies
 * are refused. A table of bodies goes through unescape and parse_picture_line, then the first
 * picture line of some real documents is cut out and parsed the same way.
 */
#include "picture/picture_line.h"

#include <gtest/gtest.h>

#include "picture_fixtures.h"

namespace brasko {
namespace {

namespace fs = std::filesystem;

struct LineCase {
    const char* body;
    std::optional<int> column;  // none: not a picture line
    const char* file_name;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.body; }

class PictureLineBody : public ::testing::TestWithParam<LineCase> {};

TEST_P(PictureLineBody, GivesTheColumnAndTheName) {
    const std::string body = test::unescape(GetParam().body);
    const std::optional<PictureLine> line = parse_picture_line(body);
    ASSERT_EQ(line.has_value(), GetParam().column.has_value());
    // A refused body has nothing more to compare; past here both optionals hold a value, as the
    // assertion above made sure.
    if (!line) return;
    EXPECT_EQ(line->column, *GetParam().column);
    EXPECT_EQ(line->file_name, std::string_view(GetParam().file_name));
}

// Four digits give the column and five more must stand before the backslash: 001400001 gives 14,
// while 00140000, a digit short, gives no line. An empty name or a control byte in it is refused
// too.
INSTANTIATE_TEST_SUITE_P(
    Bodies, PictureLineBody,
    ::testing::Values(LineCase{"001400001\\SYSSOL.IMG", 14, "SYSSOL.IMG"},
                      LineCase{"999912345\\PICS\\A B.IMG", 9999, "PICS\\A B.IMG"}, LineCase{"", std::nullopt, ""},
                      LineCase{"0014", std::nullopt, ""}, LineCase{"00140000\\X.IMG", std::nullopt, ""},
                      LineCase{"0014000a1\\X.IMG", std::nullopt, ""}, LineCase{"001400001X.IMG", std::nullopt, ""},
                      LineCase{"001400001\\", std::nullopt, ""}, LineCase{"001400001\\X.IMG<0D>", std::nullopt, ""},
                      LineCase{"001400001\\X<7F>.IMG", std::nullopt, ""}));

// The first picture line of a document: its body, after 0x1F "8", up to the CR.
std::string picture_line_body(const std::string& document) {
    // The literal is in two pieces because a hex escape takes in every hex digit after it, so the
    // "8" would become part of the escape.
    const std::size_t start = document.find(
        "\x1f"
        "8");
    if (start == std::string::npos) return {};
    const std::size_t end = document.find('\r', start);
    // With 0x1F at 10 and the CR at 32, the body is the 20 bytes from 12 on.
    return document.substr(start + 2, end - start - 2);
}

TEST(PictureLineBody, ReadsThePictureLinesOfRealDocuments) {
    if (!fs::is_directory(test::real_documents())) GTEST_SKIP() << "no real documents at " << test::real_documents();
    const struct {
        const char* document;
        int column;
        const char* file_name;
    } documents[] = {
        {"SYSSOL.DOC", 14, "SYSSOL.IMG"}, {"BINLINER.DOC", 0, "BIN_MAN.IMG"}, {"GEMPAC.DOC", 30, "GEMPAC.IMG"}};
    for (const auto& expected : documents) {
        const std::string body = picture_line_body(test::read_file(test::real_documents() / expected.document));
        const std::optional<PictureLine> line = parse_picture_line(body);
        ASSERT_TRUE(line) << expected.document << ": " << test::escape(body);
        EXPECT_EQ(line->column, expected.column) << expected.document;
        EXPECT_EQ(line->file_name, std::string_view(expected.file_name)) << expected.document;
    }
}

}  // namespace
}  // namespace brasko
