#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "frame/dos_names.h"

namespace brasko {
namespace {

// Only the first "." of the file-name part counts; a "." in a directory name
// must not send the RTF file elsewhere under another name.
TEST(OutputName, FirstDotOfTheFileNamePart) {
    struct Case {
        std::string_view document;
        std::string_view rtf;
    };
    const std::vector<Case> cases = {
        {"LETTER.DOC", "LETTER.RTF"},
        {"LETTER", "LETTER.RTF"},
        {"A.B.DOC", "A.RTF"},
        {"LETTER.RTF", "LETTER.RTF"},
        {"..\\DOCS\\LETTER.DOC", "..\\DOCS\\LETTER.RTF"},
        {"C:\\WORK.OLD\\LETTER.DOC", "C:\\WORK.OLD\\LETTER.RTF"},
        {"WORK.OLD/A.B.DOC", "WORK.OLD/A.RTF"},
        {"C:LETTER.DOC", "C:LETTER.RTF"},
        {"DOCS.V2\\NOTES", "DOCS.V2\\NOTES.RTF"},
        {"..\\.HIDDEN", "..\\.RTF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(output_name_for(c.document), c.rtf) << c.document;
    }
}

// In another folder the RTF file keeps its name and leaves the document's folder behind.
TEST(OutputName, InAnotherFolder) {
    struct Case {
        std::string_view folder;
        std::string_view document;
        std::string_view rtf;
    };
    const std::vector<Case> cases = {
        {"rtf", "LETTER.DOC", "rtf/LETTER.RTF"},
        {"rtf/", "..\\DOCS\\LETTER.DOC", "rtf/LETTER.RTF"},
        {"/tmp/out", "C:WORK.OLD/A.B.DOC", "/tmp/out/A.RTF"},
        {"out\\", "NOTES", "out\\NOTES.RTF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(output_name_in(c.folder, c.document), c.rtf) << c.document;
    }
}

}  // namespace
}  // namespace brasko
