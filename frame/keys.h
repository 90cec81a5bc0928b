#pragma once
// Reading the keyboard and the command line the way the program expects them.

#include <string>

#include "frame/key_wait.h"

namespace brasko {

// Waits for a key without echo: its character; 0 for an extended key of the
// poll_key table (scan code not delivered); other extended keys are swallowed.
unsigned char wait_key();

// Answers at once: "" with no key, one character for an ordinary key, or the
// byte 0 followed by the scan code for an extended key of the table.
std::string poll_key();

// The command line after the program's name (the arguments joined by single
// blanks), leading blanks skipped, a to z made upper case; trailing blanks stay.
std::string command_line_text(int argc, const char* const* argv);

}  // namespace brasko
