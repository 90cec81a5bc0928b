// The page's PNG maker: the same images as the program's (1-bit greyscale for
// white and black, indexed colour otherwise), written with stored deflate
// blocks, so that the page needs no zlib. The files are larger than the
// program's, the pixels the same.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "picture/png_encoder.h"
#include "picture/png_form.h"

namespace brasko {

namespace {

constexpr std::size_t largest_stored_block = 65535;

constexpr std::array<std::uint32_t, 256> crc_table = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char byte : bytes) c = crc_table[(c ^ static_cast<unsigned char>(byte)) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(std::string_view bytes) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    // 5552 bytes is the most that cannot overflow b before the modulo.
    while (!bytes.empty()) {
        const std::size_t run = std::min<std::size_t>(bytes.size(), 5552);
        for (std::size_t i = 0; i < run; ++i) {
            a += static_cast<unsigned char>(bytes[i]);
            b += a;
        }
        a %= 65521u;
        b %= 65521u;
        bytes.remove_prefix(run);
    }
    return (b << 16) | a;
}

void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFFu));
}

void put_chunk(std::string& png, std::string_view type, std::string_view data) {
    put_u32(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t typed = png.size();
    png.append(type);
    png.append(data);
    put_u32(png, crc32(std::string_view(png).substr(typed)));
}

// A zlib stream of stored blocks: no compression, only framing and the checksum.
std::string stored_zlib(std::string_view raw) {
    std::string out;
    out.reserve(raw.size() + raw.size() / largest_stored_block * 5 + 16);
    out.push_back(0x78);
    out.push_back(0x01);
    std::string_view rest = raw;
    do {
        const std::size_t length = std::min(rest.size(), largest_stored_block);
        const bool last = length == rest.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<char>(length & 0xFFu));
        out.push_back(static_cast<char>(length >> 8));
        out.push_back(static_cast<char>(~length & 0xFFu));
        out.push_back(static_cast<char>((~length >> 8) & 0xFFu));
        out.append(rest.substr(0, length));
        rest.remove_prefix(length);
    } while (!rest.empty());
    put_u32(out, adler32(raw));
    return out;
}

// Each row: filter 0, then the samples packed from the top bit down.
std::string packed_rows(const GemImage& image, int depth, bool greyscale) {
    const std::uint8_t white_index = image.palette[0] == png_white ? 0 : 1;
    const std::size_t row_bytes = (std::size_t{image.width} * static_cast<std::size_t>(depth) + 7) / 8;
    std::string raw((row_bytes + 1) * image.height, '\0');
    for (std::uint32_t y = 0; y < image.height; ++y) {
        unsigned char* row = reinterpret_cast<unsigned char*>(raw.data()) + y * (row_bytes + 1) + 1;
        const std::uint8_t* pixels = image.pixels.data() + std::size_t{y} * image.width;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            // A greyscale sample of 1 is white.
            const unsigned sample = greyscale ? (pixels[x] == white_index ? 1u : 0u) : pixels[x];
            const std::size_t bit = std::size_t{x} * static_cast<std::size_t>(depth);
            const unsigned shift = 8u - static_cast<unsigned>(depth) - static_cast<unsigned>(bit % 8);
            row[bit / 8] = static_cast<unsigned char>(row[bit / 8] | (sample << shift));
        }
    }
    return raw;
}

}  // namespace

// The page's worker is ended whole by a stop: nothing to give up here.
std::string encode_png(const GemImage& image, const GiveUp&) {
    if (!is_well_formed(image)) return {};
    const bool greyscale = is_black_and_white(image.palette);
    const int depth = greyscale ? 1 : index_bit_depth(image.palette.size());
    std::string header;
    put_u32(header, image.width);
    put_u32(header, image.height);
    header.push_back(static_cast<char>(depth));
    header.push_back(greyscale ? 0 : 3);  // greyscale or indexed colour
    header.append(3, '\0');               // deflate, adaptive filtering, no interlace
    std::string png("\x89PNG\r\n\x1a\n", 8);
    put_chunk(png, "IHDR", header);
    if (!greyscale) {
        std::string palette;
        for (const PaletteColour& colour : image.palette) {
            palette.push_back(static_cast<char>(colour.red));
            palette.push_back(static_cast<char>(colour.green));
            palette.push_back(static_cast<char>(colour.blue));
        }
        put_chunk(png, "PLTE", palette);
    }
    put_chunk(png, "IDAT", stored_zlib(packed_rows(image, depth, greyscale)));
    put_chunk(png, "IEND", "");
    return png;
}

}  // namespace brasko
