#pragma once
// Which keys the program takes, and the wait for one, on a console port:
// below the way out (frame/program_exit), whose report waits for a key too.

#include "frame/console_port.h"

namespace brasko {

// True when the scan code is one that poll_key passes on.
bool is_known_scan_code(unsigned char scan);

// Waits for a key on `port` without echo, calling `before_each_read` before
// each read (the way out's signal check): its character; 0 for an extended
// key of the poll_key table; other extended keys are swallowed. A port that
// has run out of keys answers Esc.
unsigned char wait_key_on(ConsolePort& port, void (*before_each_read)());

}  // namespace brasko
