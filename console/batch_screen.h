#pragma once
// Several documents in one run: each converted in turn with the same settings,
// as a run of its own would convert it, with one line saying what happened to
// it; the progress figure stands on that line while it converts.

#include <string>
#include <vector>

#include "console/conversion_screen.h"
#include "frame/settings.h"

namespace brasko {

// Converts every named document and ends with a line of totals; returns the
// exit status: 0 when every document was converted or skipped, 1 when any
// failed. A full disk or the space bar ends the whole run through the
// program's way out, after that document's line and the totals; a signal
// ends it at once.
int convert_documents(const std::vector<std::string>& names, const Settings& settings,
                      const ConversionOptions& options);

}  // namespace brasko
