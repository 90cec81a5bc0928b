/*
 * Turns the bytes of a GEM bit image into one palette index a pixel, or into a short reason why
 * they cannot be read. Both forms of read_gem_image wrap their input in a DataCursor and share
 * read_from, which checks the header, builds the palette, steps past the header and then decodes
 * the lines. For each coded scan line the planes are expanded one after another, their bits merged
 * into indices, and the finished line copied as often as its repeat count asks. Faults travel up
 * as strings, where empty means success, and the cursor holds the read position between the steps.
 */
#include "picture/gem_image.h"

#include <algorithm>
#include <span>
#include <utility>

namespace brasko {

namespace {

constexpr std::size_t base_header_words = 8;
constexpr std::size_t ximg_header_words = 11;  // the base, "XIMG" and the colour model
// In bytes: the eleven words before it take 22.
constexpr std::size_t ximg_palette_offset = 22;
constexpr std::uint16_t ximg_rgb_model = 0;
// Each plane gives one bit of an index, and an index is stored in one byte.
constexpr std::uint16_t max_planes = 8;
constexpr unsigned char bit_string = 0x80;
// Opens a pattern run, or a line repeat when the byte after it is 0 as well.
constexpr unsigned char pattern_or_repeat = 0x00;
constexpr unsigned char repeat_marker = 0xFF;

// The header's eight words, in the order they stand.
struct Header {
    std::uint16_t version = 0;
    std::uint16_t header_words = 0;
    std::uint16_t planes = 0;
    std::uint16_t pattern_length = 0;  // bytes of one pattern run's pattern
    std::uint16_t pixel_width_microns = 0;
    std::uint16_t pixel_height_microns = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

// A word stored high byte first; `offset` + 2 lies within `bytes`.
std::uint16_t word_at(std::string_view bytes, std::size_t offset) {
    // Goes through unsigned char because a plain char may be signed, and a byte from 0x80 up would
    // then spread its sign over the high bits. The bytes 0x02 0x80 give 640.
    const auto high = static_cast<unsigned char>(bytes[offset]);
    const auto low = static_cast<unsigned char>(bytes[offset + 1]);
    return static_cast<std::uint16_t>(high << 8 | low);
}

// The header; `bytes` holds at least its eight words.
Header read_header(std::string_view bytes) {
    Header header;
    header.version = word_at(bytes, 0);
    header.header_words = word_at(bytes, 2);
    header.planes = word_at(bytes, 4);
    header.pattern_length = word_at(bytes, 6);
    header.pixel_width_microns = word_at(bytes, 8);
    header.pixel_height_microns = word_at(bytes, 10);
    header.width = word_at(bytes, 12);
    header.height = word_at(bytes, 14);
    return header;
}

std::string pixels_text(const Header& header) {
    return std::to_string(header.width) + " x " + std::to_string(header.height);
}

// Why the header describes no image that can be read; empty when it does.
std::string header_fault(const Header& header, bool header_in_file) {
    // The length is tested first, since a header below eight words would make the other fields
    // part of something else. The later tests guard what follows: planes bound the shifts, and the
    // width is a divisor in decode_pixels.
    if (header.header_words < base_header_words) {
        return "a header length of " + std::to_string(header.header_words) + " words, below 8";
    }
    if (!header_in_file) {
        return "a header of " + std::to_string(header.header_words) + " words, past the file's end";
    }
    if (header.planes == 0 || header.planes > max_planes) {
        return std::to_string(header.planes) + " planes (1 to 8 are read)";
    }
    if (header.pattern_length == 0) return "a pattern length of 0";
    if (header.pixel_width_microns == 0 || header.pixel_height_microns == 0) {
        return "a pixel size of 0 microns";
    }
    if (header.width == 0 || header.height == 0) return "no pixels (" + pixels_text(header) + ")";
    // Widened before multiplying, as two 16-bit values would be multiplied as int and 65535 x
    // 65535 overflows that. The limit itself passes: 2048 x 2048 is read. This has to hold before
    // decode_pixels allocates the pixels.
    if (std::size_t{header.width} * header.height > max_gem_image_pixels) {
        return pixels_text(header) + " pixels, more than the " + std::to_string(max_gem_image_pixels) + " read";
    }
    return {};
}

// Greys from white for index 0 to black for the last index.
std::vector<PaletteColour> grey_palette(std::uint16_t planes) {
    const std::size_t colours = std::size_t{1} << planes;
    std::vector<PaletteColour> palette(colours);
    for (std::size_t index = 0; index < colours; ++index) {
        // Adding half the divisor rounds to the nearest level. Two planes give 255, 170, 85 and 0.
        // The divisor is 0 for no planes, so header_fault must have passed first.
        const auto level = static_cast<std::uint8_t>(255 - (index * 255 + (colours - 1) / 2) / (colours - 1));
        palette[index] = {level, level, level};
    }
    return palette;
}

// An XIMG channel, 0 to 1000, as 0 to 255 (larger values count as 1000).
std::uint8_t channel_from_permille(std::uint16_t permille) {
    const unsigned clamped = std::min<unsigned>(permille, 1000);
    // The 500 rounds to the nearest: 500 permille gives 128, and 1000 gives 255.
    return static_cast<std::uint8_t>((clamped * 255 + 500) / 1000);
}

bool has_ximg_signature(std::string_view bytes, const Header& header) {
    // The length test comes first: eleven words guarantee the 22 bytes that hold the signature and
    // the colour model, which image_palette reads right after this returns true.
    return header.header_words >= ximg_header_words && bytes.substr(16, 4) == "XIMG";
}

// The palette the image is shown with: the header's XIMG RGB palette where
// it has one, greys otherwise. Empty when the XIMG palette runs past the header.
std::vector<PaletteColour> image_palette(std::string_view bytes, const Header& header) {
    if (!has_ximg_signature(bytes, header) || word_at(bytes, 20) != ximg_rgb_model) {
        return grey_palette(header.planes);
    }
    const std::size_t colours = std::size_t{1} << header.planes;
    // Three words a colour: one plane needs 22 + 2 * 6 = 34 bytes, so a header of at least 17
    // words. The empty result stands for a fault here, as a real palette has at least two colours.
    if (ximg_palette_offset + colours * 6 > std::size_t{header.header_words} * 2) return {};
    std::vector<PaletteColour> palette(colours);
    for (std::size_t index = 0; index < colours; ++index) {
        const std::size_t at = ximg_palette_offset + index * 6;
        palette[index] = {channel_from_permille(word_at(bytes, at)), channel_from_permille(word_at(bytes, at + 2)),
                          channel_from_permille(word_at(bytes, at + 4))};
    }
    return palette;
}

// The file's bytes, read from the front; every take is checked first. With
// a source, bytes are fetched a piece at a time as they are needed; a view
// that take gives is good until the next has.
class DataCursor {
public:
    explicit DataCursor(std::string_view bytes) : bytes_(bytes) {}
    explicit DataCursor(const PictureSource& source) : source_(&source) {}
    // Not copyable: bytes_ may view this object's own held_, and a copy's view would still point
    // into the first object's buffer.
    DataCursor(const DataCursor&) = delete;
    DataCursor& operator=(const DataCursor&) = delete;

    // Must come before next, take or ahead, which check nothing themselves. Without a source a
    // shortfall is final; with one, fetch may move the buffer. It consumes nothing, so asking
    // again is harmless.
    bool has(std::size_t count) { return bytes_.size() - position_ >= count || (source_ != nullptr && fetch(count)); }
    unsigned char next() { return static_cast<unsigned char>(bytes_[position_++]); }
    std::string_view take(std::size_t count) {
        const std::string_view taken = bytes_.substr(position_, count);
        position_ += count;
        return taken;
    }
    // The bytes at hand from the current one on (after has).
    std::string_view ahead() const { return bytes_.substr(position_); }

private:
    bool fetch(std::size_t count) {
        constexpr std::size_t piece = 64 * 1024;
        // With a source the bytes at hand are always the held ones.
        held_.erase(0, position_);
        // A source may give fewer bytes than asked for, so this goes on until enough are held or
        // it gives 0. Each request has room for at least a full piece, which keeps single-byte
        // needs from calling the source each time.
        while (held_.size() < count) {
            const std::size_t before = held_.size();
            held_.resize(before + std::max(piece, count - before));
            const std::size_t got = (*source_)(held_.data() + before, held_.size() - before);
            // Cuts off the part the source did not fill, so that its zero bytes are not taken for
            // data.
            held_.resize(before + got);
            if (got == 0) break;
        }
        // The view is set anew even when too little came, since erasing and resizing have changed
        // the buffer it pointed into.
        bytes_ = held_;
        position_ = 0;
        return held_.size() >= count;
    }

    std::string_view bytes_;
    std::size_t position_ = 0;
    const PictureSource* source_ = nullptr;
    std::string held_;
};

// Lines are counted from 0 in the code and from 1 in the messages.
std::string line_text(std::size_t line) { return "line " + std::to_string(line + 1); }

// Decodes one plane of one scan line into `out`. `repeat` is the scan line's
// repeat count; a line repeat may stand only at the start of a plane, once a
// scan line. Gives the fault, empty when there is none.
std::string decode_plane_line(DataCursor& data, std::size_t pattern_length, std::span<std::uint8_t> out,
                              std::size_t line, std::size_t& repeat, bool& repeat_seen) {
    std::size_t filled = 0;
    // `filled` never exceeds the plane's size, so the subtraction cannot wrap. Each run is tested
    // before it is written; one that would cross into the next plane is a fault, not cut short.
    const auto run_fits = [&](std::size_t run_bytes) { return run_bytes <= out.size() - filled; };
    while (filled < out.size()) {
        if (!data.has(1)) return "the data end in " + line_text(line);
        const unsigned char code = data.next();
        if (code == pattern_or_repeat) {
            if (!data.has(1)) return "the data end in " + line_text(line);
            const unsigned char count = data.next();
            // A count of 0 marks a line repeat: 00 00 FF 05 makes the scan line stand for five
            // lines in all.
            if (count == 0) {
                if (!data.has(2)) return "the data end in " + line_text(line);
                if (data.next() != repeat_marker) return "a malformed line repeat in " + line_text(line);
                const unsigned char times = data.next();
                if (filled != 0) return "a line repeat inside " + line_text(line);
                if (repeat_seen) return "a second line repeat in " + line_text(line);
                if (times == 0) return "a line repeat of 0 in " + line_text(line);
                repeat = times;
                repeat_seen = true;
                // The repeat fills no bytes, so the plane's own data are still to come.
                continue;
            }
            if (!data.has(pattern_length)) return "the data end in " + line_text(line);
            const std::string_view pattern = data.take(pattern_length);
            // With a pattern length of 2, the bytes 00 03 AA 55 write AA 55 three times, six bytes
            // in all. The pattern view stays good through the copying because has is not called
            // again before it ends.
            if (!run_fits(pattern_length * count)) return "a run past the end of " + line_text(line);
            for (unsigned copy = 0; copy < count; ++copy) {
                std::copy(pattern.begin(), pattern.end(), out.begin() + static_cast<std::ptrdiff_t>(filled));
                filled += pattern_length;
            }
        } else if (code == bit_string) {
            if (!data.has(1)) return "the data end in " + line_text(line);
            const unsigned char count = data.next();
            if (!data.has(count)) return "the data end in " + line_text(line);
            const std::string_view literal = data.take(count);
            if (!run_fits(count)) return "a run past the end of " + line_text(line);
            std::copy(literal.begin(), literal.end(), out.begin() + static_cast<std::ptrdiff_t>(filled));
            filled += count;
        } else {
            // A solid run: the low seven bits count the bytes and the top bit picks the fill, so
            // 0x83 is three bytes of 0xFF and 0x03 three of 0x00. The count is at least 1 here, as
            // 0x00 and 0x80 were taken above.
            const std::size_t count = code & 0x7Fu;
            if (!run_fits(count)) return "a run past the end of " + line_text(line);
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(filled), count, (code & 0x80u) != 0 ? 0xFF : 0x00);
            filled += count;
        }
    }
    return {};
}

// Turns one scan line's planes into a line of palette indices.
void scan_line_to_indices(std::span<const std::uint8_t> scan, std::size_t plane_bytes, std::uint16_t planes,
                          std::span<std::uint8_t> indices) {
    for (std::size_t x = 0; x < indices.size(); ++x) {
        const std::size_t byte = x / 8;
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 with mask 0x20. Padding bits
        // after the last pixel are left unread, since x stops at the width.
        const auto mask = static_cast<std::uint8_t>(0x80u >> (x % 8));
        unsigned index = 0;
        for (unsigned plane = 0; plane < planes; ++plane) {
            if ((scan[plane * plane_bytes + byte] & mask) != 0) index |= 1u << plane;
        }
        indices[x] = static_cast<std::uint8_t>(index);
    }
}

// Decodes every scan line into `image.pixels`; gives the fault, empty when there is none.
std::string decode_pixels(DataCursor& data, const Header& header, GemImage& image, const GiveUp& give_up,
                          bool& given_up) {
    const std::size_t width = header.width;
    // Rounded up to whole bytes: a width of 10 takes 2 bytes a plane.
    const std::size_t plane_bytes = (width + 7) / 8;
    std::vector<std::uint8_t> scan(plane_bytes * header.planes);
    image.pixels.assign(width * header.height, 0);
    // Turns the pixel interval into lines: at a width of 640 it is 819. The first question waits
    // for a full interval, so an image of fewer lines is decoded without one.
    const std::size_t lines_between_questions = std::max<std::size_t>(1, pixels_between_questions / width);
    std::size_t next_question = lines_between_questions;
    std::size_t line = 0;
    while (line < header.height) {
        // Compared with >= because a repeat can carry `line` past the exact value. An empty
        // give_up is not called.
        if (give_up && line >= next_question) {
            next_question = line + lines_between_questions;
            if (give_up()) {
                given_up = true;
                return "given up";
            }
        }
        // Both are fresh for each scan line but shared by its planes, so a repeat found in one
        // plane counts for the whole line and a second one in another plane is a fault.
        std::size_t repeat = 1;
        bool repeat_seen = false;
        for (std::size_t plane = 0; plane < header.planes; ++plane) {
            const std::span<std::uint8_t> out(scan.data() + plane * plane_bytes, plane_bytes);
            std::string fault = decode_plane_line(data, header.pattern_length, out, line, repeat, repeat_seen);
            if (!fault.empty()) return fault;
        }
        if (repeat > header.height - line) {
            return "more lines than the header's " + std::to_string(header.height);
        }
        std::uint8_t* const first = image.pixels.data() + line * width;
        scan_line_to_indices(scan, plane_bytes, header.planes, std::span<std::uint8_t>(first, width));
        // The first line is already in place, so the copies start at 1. Copying finished indices
        // saves merging the planes again.
        for (std::size_t copy = 1; copy < repeat; ++copy) std::copy_n(first, width, first + copy * width);
        line += repeat;
    }
    return {};
}

GemImageReading not_a_picture(std::string reason) { return {std::nullopt, std::move(reason)}; }

}  // namespace

namespace {

GemImageReading read_from(DataCursor& data, const GiveUp& give_up) {
    if (!data.has(base_header_words * 2)) return not_a_picture("shorter than a header (16 bytes)");
    // Copied out by value, because the next has may refill the buffer under the view; the palette
    // below asks ahead again for the same reason.
    const Header header = read_header(data.ahead());
    const std::size_t header_bytes = std::size_t{header.header_words} * 2;
    if (std::string fault = header_fault(header, data.has(header_bytes)); !fault.empty()) return not_a_picture(fault);

    GemImage image;
    image.version = header.version;
    image.planes = header.planes;
    image.pixel_width_microns = header.pixel_width_microns;
    image.pixel_height_microns = header.pixel_height_microns;
    image.width = header.width;
    image.height = header.height;
    // Cut to the header, so a palette is not read out of the pixel data behind it.
    image.palette = image_palette(data.ahead().substr(0, header_bytes), header);
    if (image.palette.empty()) return not_a_picture("an XIMG palette past the header's end");

    // Skips the header by its stated length, so words beyond those read here are passed over too.
    data.take(header_bytes);
    bool given_up = false;
    if (std::string fault = decode_pixels(data, header, image, give_up, given_up); !fault.empty()) {
        GemImageReading reading = not_a_picture(fault);
        reading.given_up = given_up;
        return reading;
    }
    return {std::move(image), {}};
}

}  // namespace

GemImageReading read_gem_image(std::string_view bytes) {
    DataCursor data(bytes);
    return read_from(data, {});
}

GemImageReading read_gem_image(const PictureSource& source, const GiveUp& give_up) {
    // The cursor keeps only a pointer to `source`, which outlives it as both end with this call.
    DataCursor data(source);
    return read_from(data, give_up);
}

}  // namespace brasko
