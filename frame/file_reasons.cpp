/*
 * Probes a name step by step, without opening the file, for the first reason it cannot be read,
 * and formats name and reason as one line.
 */
#include "frame/file_reasons.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "frame/dos_names.h"

namespace brasko {

std::string reason_no_file_opens(std::string_view name) {
    if (name.empty()) return std::strerror(ENOENT);
    if (is_bad_file_name(name)) return "Bad file name";
    const std::string path = resolve_name(name);
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return std::strerror(errno);
    // The type is tested before access, which would also succeed on a readable directory or FIFO.
    if (S_ISDIR(status.st_mode)) return std::strerror(EISDIR);
    if (!S_ISREG(status.st_mode)) return "Not a plain file";
    if (access(path.c_str(), R_OK) != 0) return std::strerror(errno);
    return {};
}

std::string standard_error_line(std::string_view name, std::string_view reason) {
    std::string line = "brasko: ";
    line += name;
    // An empty reason drops the separator too: A.DOC alone gives "brasko: A.DOC".
    if (!reason.empty()) line.append(": ").append(reason);
    return line;
}

}  // namespace brasko
