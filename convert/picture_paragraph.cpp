#include "convert/picture_paragraph.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "convert/measures.h"
#include "convert/ruler.h"
#include "convert/text_line.h"
#include "frame/dos_names.h"
#include "frame/program_exit.h"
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

// A picture file open for reading, closed when it goes.
struct PictureFile {
    int handle = -1;
    struct stat status {};
    PictureFile() = default;
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;
    ~PictureFile() {
        if (handle >= 0) close(handle);
    }
};

// Opens the file when it is a regular file of at most largest_picture_file
// bytes. Never waits on a FIFO or a device, nor follows a link put in its place.
bool open_picture_file(PictureFile& file, const std::string& path) {
    file.handle = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (file.handle < 0) return false;
    return fstat(file.handle, &file.status) == 0 && S_ISREG(file.status.st_mode) &&
           file.status.st_size <= largest_picture_file;
}

// A picture ready to be written: its group's head, its PNG and its size on paper.
struct ReadyPicture {
    std::string head;
    std::string png;
    std::uint64_t width_twips = 0;
    std::uint64_t height_twips = 0;
};

// True when the picture kept is this file as it was when it was made.
bool is_kept_picture(const RunPictures& pictures, const struct stat& status) {
    return !pictures.png.empty() && pictures.device == static_cast<std::uint64_t>(status.st_dev) &&
           pictures.inode == static_cast<std::uint64_t>(status.st_ino) && pictures.size == status.st_size &&
           pictures.modified_seconds == status.st_mtim.tv_sec &&
           pictures.modified_nanoseconds == status.st_mtim.tv_nsec;
}

void keep_picture(RunPictures& pictures, const struct stat& status, const ReadyPicture& picture) {
    pictures.png.clear();
    if (picture.png.size() > largest_kept_png) return;
    pictures.device = static_cast<std::uint64_t>(status.st_dev);
    pictures.inode = static_cast<std::uint64_t>(status.st_ino);
    pictures.size = status.st_size;
    pictures.modified_seconds = status.st_mtim.tv_sec;
    pictures.modified_nanoseconds = status.st_mtim.tv_nsec;
    pictures.head = picture.head;
    pictures.png = picture.png;
    pictures.width_twips = picture.width_twips;
    pictures.height_twips = picture.height_twips;
}

// Looks at the keyboard during a picture's work, as at a tab fill. A stop
// asked for, or a signal met, is noted and acted on only once the picture's
// code has been left: nothing is thrown through it.
class PictureLooks {
public:
    explicit PictureLooks(ConversionRun& run) : run_(run) {}
    bool stop_wanted() {
        if (stop_ || exit_) return true;
        if (run_.observer.at_picture_work() != AtTabFill::look_now) return false;
        try {
            stop_ = run_.observer.stop_requested();
        } catch (const ProgramExit& exit) {
            exit_ = exit;
        }
        return stop_ || exit_;
    }
    // Takes the way out a look met, if any.
    void act() {
        if (exit_) throw *exit_;
        if (stop_) stop_run_on_request(run_);
    }

private:
    ConversionRun& run_;
    bool stop_ = false;
    std::optional<ProgramExit> exit_;
};

// The picture of the named file, made (or kept from the time before) and
// counted against the document's limit; nothing when it cannot be had. The
// file is read a piece at a time: the picture is held once, as its pixels,
// then as its PNG.
// The picture made from a GEM file's bytes as the source hands them out;
// false when it cannot be made.
bool make_picture(ReadyPicture& picture, const PictureSource& source, PictureLooks& looks) {
    const GiveUp give_up = [&] { return looks.stop_wanted(); };
    const std::optional<GemImage> image = read_gem_image(source, give_up).image;
    looks.act();
    if (!image) return false;
    picture.png = encode_png(*image, give_up);
    looks.act();
    if (picture.png.empty()) return false;
    picture.head = picture_rtf_head(*image);
    picture.width_twips = pixels_to_twips(image->width, image->pixel_width_microns);
    picture.height_twips = pixels_to_twips(image->height, image->pixel_height_microns);
    return true;
}

// The picture of a file the caller's supplier hands over whole (the library).
bool make_supplied_picture(ConversionRun& run, std::string_view name, ReadyPicture& picture, PictureLooks& looks) {
    const std::optional<std::string> bytes = run.options.picture_file(name);
    if (!bytes || static_cast<std::int64_t>(bytes->size()) > largest_picture_file) return false;
    std::string_view rest = *bytes;
    const PictureSource source = [&](char* into, std::size_t count) -> std::size_t {
        const std::size_t taken = std::min(count, rest.size());
        std::memcpy(into, rest.data(), taken);
        rest.remove_prefix(taken);
        return taken;
    };
    return make_picture(picture, source, looks);
}

std::optional<ReadyPicture> ready_picture(ConversionRun& run, std::string_view name) {
    PictureLooks looks(run);
    if (looks.stop_wanted()) looks.act();
    if (run.pictures.limit_met) return std::nullopt;
    ReadyPicture picture;
    if (run.options.picture_file) {
        if (!make_supplied_picture(run, name, picture, looks)) return std::nullopt;
    } else {
        const std::optional<std::string> named = picture_path(run.options.document_folder, name);
        if (!named) return std::nullopt;
        const std::optional<std::string> path = inside_document_folder(run.options.document_folder, *named);
        if (!path) return std::nullopt;
        PictureFile file;
        if (!open_picture_file(file, *path)) return std::nullopt;
        if (is_kept_picture(run.pictures, file.status)) {
            picture = {run.pictures.head, run.pictures.png, run.pictures.width_twips, run.pictures.height_twips};
        } else {
            const PictureSource source = [&](char* into, std::size_t count) -> std::size_t {
                for (;;) {
                    const ssize_t got = read(file.handle, into, count);
                    if (got >= 0) return static_cast<std::size_t>(got);
                    if (errno != EINTR) return 0;
                }
            };
            if (!make_picture(picture, source, looks)) return std::nullopt;
            keep_picture(run.pictures, file.status, picture);
        }
    }
    const auto group_bytes = static_cast<std::int64_t>(picture_rtf_size(picture.head.size(), picture.png.size()));
    if (run.pictures.rtf_bytes + group_bytes > most_picture_bytes) {
        run.pictures.limit_met = true;
        run.observer.warning(picture_limit_warning);
        return std::nullopt;
    }
    run.pictures.rtf_bytes += group_bytes;
    return picture;
}

// Writes the picture's group, its PNG's hex a piece at a time.
void write_picture_group(OutputFile& rtf, const ReadyPicture& picture) {
    write_text(rtf, picture.head);
    constexpr std::size_t png_bytes_a_piece = 32 * 1024;
    std::string hex;
    for (std::size_t offset = 0; offset < picture.png.size(); offset += png_bytes_a_piece) {
        hex.clear();
        append_picture_hex(hex, std::string_view(picture.png).substr(offset, png_bytes_a_piece), offset);
        write_text(rtf, hex);
    }
    write_text(rtf, "}");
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
void write_floating_picture(OutputFile& rtf, std::uint64_t left, const ReadyPicture& picture) {
    write_text(rtf, "{\\shp{\\*\\shpinst\\shpleft");
    write_text(rtf, std::to_string(left));
    write_text(rtf, "\\shptop0\\shpright");
    write_text(rtf, std::to_string(left + picture.width_twips));
    write_text(rtf, "\\shpbottom");
    write_text(rtf, std::to_string(picture.height_twips));
    write_text(rtf,
               "\\shpbxcolumn\\shpbypara\\shpwr2\\shpwrk0\\shpfblwtxt0\\shpz0\\shplid1025"
               "{\\sp{\\sn shapeType}{\\sv 75}}{\\sp{\\sn fLine}{\\sv 0}}{\\sp{\\sn pib}{\\sv ");
    write_picture_group(rtf, picture);
    write_text(rtf, "}}}}");
}

}  // namespace

void translate_picture_line(ConversionRun& run, std::string_view format_line) {
    const std::optional<PictureLine> picture = parse_picture_line(format_line.substr(2));
    if (!picture) return;
    const std::optional<ReadyPicture> ready = ready_picture(run, picture->file_name);
    // A picture stands in a paragraph of its own.
    if (!run.state.at_paragraph_start) write_text(run.rtf, paragraph_end_words(run));
    const std::string column = columns_to_twips(static_cast<std::int16_t>(picture->column), run.state.pitch);
    if (run.options.as_shown && ready) {
        // Where the ruler's text column begins right of the picture, First
        // Word set the text beside it.
        const std::int32_t left = std::max(twips_value(column), 0);
        const std::int32_t text_left =
            twips_value(columns_to_twips(static_cast<std::int16_t>(ruler_left_end(run.state)), run.state.pitch));
        if (static_cast<std::uint64_t>(left) + ready->width_twips <=
            static_cast<std::uint64_t>(std::max(text_left, 0))) {
            write_floating_picture(run.rtf, static_cast<std::uint64_t>(left), *ready);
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
        const std::uint64_t height = ready ? ready->height_twips : 0;
        run.picture_room_lines = static_cast<int>(std::min<std::uint64_t>((height + 239) / 240, 1000));
    }
    // A picture is taller than a line: its paragraph takes the height it needs.
    if (run.options.as_shown) write_text(run.rtf, "\\sl0 ");
    if (ready) {
        write_picture_group(run.rtf, *ready);
    } else {
        write_text(run.rtf, placeholder_text(picture->file_name, run.options.charset));
    }
    write_text(run.rtf, paragraph_end_words(run));
    if (run.options.as_shown) write_text(run.rtf, printed_line_spacing);
    run.state.at_paragraph_start = true;
}

}  // namespace brasko
