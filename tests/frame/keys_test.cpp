/*
 * Puts scripted key presses into a test screen and checks what poll_key and wait_key hand back,
 * then checks how command-line arguments become one text. The scan codes in listed() are the
 * reference for the extended keys: both calls pass those on and drop the rest. A signal noted
 * beforehand ends the program inside either call, before a waiting key is taken.
 */
#include "frame/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/program_exit.h"
#include "support/test_support.h"

namespace brasko {
namespace {

// The scan codes of the table of extended keys that reach the program.
bool listed(int scan) {
    return (scan >= 59 && scan <= 68) || (scan >= 84 && scan <= 113) || (scan >= 133 && scan <= 140) || scan == 71 ||
           scan == 72 || scan == 73 || scan == 75 || scan == 77 || (scan >= 79 && scan <= 83) ||
           (scan >= 114 && scan <= 119) || (scan >= 120 && scan <= 131) || scan == 132 || (scan >= 16 && scan <= 25) ||
           (scan >= 30 && scan <= 38) || (scan >= 44 && scan <= 50) || scan == 15 || scan == 3;
}

TEST(Keys, PollKeyPassesOrdinaryKeysAndListedExtendedKeys) {
    test::TestScreen screen;
    EXPECT_EQ(poll_key(), "");
    for (int scan = 1; scan < 256; ++scan) {
        screen.keys().press_extended(static_cast<unsigned char>(scan));
        // A listed key comes back as two bytes, a zero and then the scan code, so scan 59 gives a
        // zero and ';'. An unlisted key gives the same empty string as no key at all.
        const std::string expected = listed(scan) ? std::string{'\0', static_cast<char>(scan)} : std::string();
        EXPECT_EQ(poll_key(), expected) << "scan " << scan;
    }
    screen.keys().type(std::string("a \x08\x09\x0D\x1B\xE1", 7));
    for (char key : std::string("a \x08\x09\x0D\x1B\xE1", 7)) EXPECT_EQ(poll_key(), std::string(1, key));
    EXPECT_EQ(poll_key(), "");
}

TEST(Keys, WaitKeyGivesZeroForListedKeysAndSwallowsOthers) {
    test::TestScreen screen;
    screen.keys().press_extended(59);  // F1: 0, its scan code never delivered
    screen.keys().type("x");
    screen.keys().press_extended(1);  // unknown: swallowed, the wait goes on
    screen.keys().press_extended(255);
    screen.keys().type("y");
    EXPECT_EQ(wait_key(), 0);
    EXPECT_EQ(wait_key(), 'x');
    EXPECT_EQ(wait_key(), 'y');
    EXPECT_EQ(screen.keys().pending(), 0u);
    // A keyboard that has run out answers Esc.
    EXPECT_EQ(wait_key(), 27);
}

TEST(Keys, ANotedSignalEndsTheProgramAtTheKeyboard) {
    test::TestScreen screen;
    screen.keys().type("k");
    note_signal(2);
    // The noted signal goes before the waiting k: the call exits with 130 and takes nothing from
    // the keyboard, which is why the last line of this test still finds k.
    EXPECT_EQ(test::expect_program_exit([] { poll_key(); }).status, 128 + 2);
    note_signal(15);
    EXPECT_EQ(test::expect_program_exit([] { wait_key(); }).status, 128 + 15);
    EXPECT_EQ(poll_key(), "k");
}

TEST(Keys, CommandLineTextJoinsArgumentsAndUpperCasesLetters) {
    struct Case {
        std::vector<const char*> arguments;
        std::string text;
    };
    // The program name is left out. Leading blanks go and trailing ones stay: an empty argument
    // joined to "x" would give " x", and the result is "X". The byte 0xFC is no ASCII letter and
    // keeps its value.
    const std::vector<Case> cases = {
        {{"brasko", "  doc.doc  "}, "DOC.DOC  "},
        {{"brasko"}, ""},
        {{"brasko", "   "}, ""},
        {{"brasko", "a.doc", "b.doc"}, "A.DOC B.DOC"},
        {{"brasko", "", "x"}, "X"},
        {{"brasko", "c:\\m\xfcll\\{z}.doc"}, "C:\\M\xfcLL\\{Z}.DOC"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(command_line_text(static_cast<int>(c.arguments.size()), c.arguments.data()), c.text)
            << c.arguments.size();
    }
}

}  // namespace
}  // namespace brasko
