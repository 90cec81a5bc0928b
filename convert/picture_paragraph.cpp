#include "convert/picture_paragraph.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "convert/measures.h"
#include "convert/ruler.h"
#include "convert/text_line.h"
#include "frame/dos_names.h"
#include "picture/gem_image.h"
#include "picture/picture_line.h"
#include "picture/picture_rtf.h"
#include "picture/png_encoder.h"

namespace brasko {

namespace {

// The picture's name as a path inside the document's folder. Drive prefixes
// and leading separators (the root of the Atari's disk), however many, are
// dropped; a name that climbs out with ".." names no picture of this document.
std::optional<std::string> picture_path(std::string_view folder, std::string_view name) {
    for (;;) {
        if (name.size() >= 2 && name[1] == ':') {
            name.remove_prefix(2);
        } else if (!name.empty() && (name.front() == '\\' || name.front() == '/')) {
            name.remove_prefix(1);
        } else {
            break;
        }
    }
    for (std::size_t start = 0; start <= name.size();) {
        const std::size_t end = std::min(name.find_first_of("\\/", start), name.size());
        if (name.substr(start, end - start) == "..") return std::nullopt;
        start = end + 1;
    }
    if (name.empty()) return std::nullopt;
    std::string path(folder);
    path += name;
    return resolve_name(path);
}

// The path with every link followed; nothing when it names nothing.
std::optional<std::string> real_path(const std::string& path) {
    char* resolved = realpath(path.empty() ? "." : path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

// The file the path names, every link followed, when it lies inside the
// document's folder (its links followed too); nothing otherwise: a link in
// the folder never leads a picture out of it.
std::optional<std::string> inside_document_folder(std::string_view document_folder, const std::string& path) {
    const std::optional<std::string> folder = real_path(resolve_name(document_folder));
    const std::optional<std::string> file = real_path(path);
    if (!folder || !file) return std::nullopt;
    const std::string prefix = folder->back() == '/' ? *folder : *folder + '/';
    if (!file->starts_with(prefix)) return std::nullopt;
    return file;
}

// The whole file, when it is a regular file of at most largest_picture_file
// bytes; nothing otherwise. Never waits on a FIFO or a device, nor follows a
// link put in its place.
std::optional<std::string> read_picture_file(const std::string& path) {
    const int handle = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0) return std::nullopt;
    struct stat status {};
    std::optional<std::string> bytes;
    if (fstat(handle, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= largest_picture_file) {
        bytes.emplace();
        bytes->resize(static_cast<std::size_t>(status.st_size));
        std::size_t got = 0;
        while (got < bytes->size()) {
            const ssize_t count = read(handle, bytes->data() + got, bytes->size() - got);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            got += static_cast<std::size_t>(count);
        }
        bytes->resize(got);
    }
    close(handle);
    return bytes;
}

// A picture's size on paper.
struct PictureSize {
    std::uint64_t width_twips = 0;
    std::uint64_t height_twips = 0;
};

// The picture group of the named file, or nothing when it cannot be had;
// `size` gets its size.
std::optional<std::string> picture_group(const ConversionRun& run, std::string_view name, PictureSize& size) {
    const std::optional<std::string> named = picture_path(run.options.document_folder, name);
    if (!named) return std::nullopt;
    const std::optional<std::string> path = inside_document_folder(run.options.document_folder, *named);
    if (!path) return std::nullopt;
    const std::optional<std::string> bytes = read_picture_file(*path);
    if (!bytes) return std::nullopt;
    const GemImageReading reading = read_gem_image(*bytes);
    if (!reading.image) return std::nullopt;
    const std::string png = encode_png(*reading.image);
    if (png.empty()) return std::nullopt;
    size.width_twips = pixels_to_twips(reading.image->width, reading.image->pixel_width_microns);
    size.height_twips = pixels_to_twips(reading.image->height, reading.image->pixel_height_microns);
    return picture_rtf(*reading.image, png);
}

// "[picture NAME]", the name as RTF text in the document's set.
std::string placeholder_text(std::string_view name, Charset charset) {
    std::string text = "[picture ";
    append_rtf_text(text, name, charset);
    text += ']';
    return text;
}

// A picture that floats at its place with the text wrapping beside it
// (square, both sides), anchored in the paragraph that follows: LibreOffice
// and Word read the shape; it takes no line of its own.
void write_floating_picture(TextFile& rtf, std::uint64_t left, const PictureSize& size, std::string_view group) {
    write_text(rtf, "{\\shp{\\*\\shpinst\\shpleft");
    write_text(rtf, std::to_string(left));
    write_text(rtf, "\\shptop0\\shpright");
    write_text(rtf, std::to_string(left + size.width_twips));
    write_text(rtf, "\\shpbottom");
    write_text(rtf, std::to_string(size.height_twips));
    write_text(rtf, "\\shpbxcolumn\\shpbypara\\shpwr2\\shpwrk0\\shpfblwtxt0\\shpz0\\shplid1025"
                    "{\\sp{\\sn shapeType}{\\sv 75}}{\\sp{\\sn fLine}{\\sv 0}}{\\sp{\\sn pib}{\\sv ");
    write_text(rtf, group);
    write_text(rtf, "}}}}");
}

}  // namespace

void translate_picture_line(ConversionRun& run, std::string_view format_line) {
    const std::optional<PictureLine> picture = parse_picture_line(format_line.substr(2));
    if (!picture) return;
    PictureSize size;
    const std::optional<std::string> group = picture_group(run, picture->file_name, size);
    // A picture stands in a paragraph of its own.
    if (!run.state.at_paragraph_start) write_text(run.rtf, paragraph_end_words(run));
    const std::string column = columns_to_twips(static_cast<std::int16_t>(picture->column), run.state.pitch);
    if (run.options.as_shown && group) {
        // Where the ruler's text column begins right of the picture, First
        // Word set the text beside it.
        const std::int32_t left = std::max(twips_value(column), 0);
        const std::int32_t text_left =
            twips_value(columns_to_twips(static_cast<std::int16_t>(ruler_left_end(run.state)), run.state.pitch));
        if (static_cast<std::uint64_t>(left) + size.width_twips <= static_cast<std::uint64_t>(std::max(text_left, 0))) {
            write_floating_picture(run.rtf, static_cast<std::uint64_t>(left), size, *group);
            run.picture_room_lines = 0;
            return;
        }
    }
    write_text(run.rtf, "\\li");
    write_text(run.rtf, column);
    write_text(run.rtf, " ");
    // A narrower ruler's column is for its text: the picture stands where
    // First Word put it, with the room it has without the layout kept.
    if (run.options.keep_layout && ruler_right_indent(run.state) > 0) write_text(run.rtf, "\\ri0 ");
    // The empty lines First Word kept under the picture for it are its room:
    // the lines of six to the inch its height takes, the last in part.
    if (run.options.as_shown) {
        run.picture_room_lines = static_cast<int>(std::min<std::uint64_t>((size.height_twips + 239) / 240, 1000));
    }
    // A picture is taller than a line: its paragraph takes the height it needs.
    if (run.options.as_shown) write_text(run.rtf, "\\sl0 ");
    write_text(run.rtf, group ? *group : placeholder_text(picture->file_name, run.options.charset));
    write_text(run.rtf, paragraph_end_words(run));
    if (run.options.as_shown) write_text(run.rtf, printed_line_spacing);
    run.state.at_paragraph_start = true;
}

}  // namespace brasko
