#include "frame/chunk_writer.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace brasko {

namespace {

// Writes every byte of the vectors to the handle, going on after a partial
// write or an interruption; returns 0 or the operating system's error.
int write_all_vectors(int handle, iovec* vectors, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::writev(handle, vectors, static_cast<int>(count));
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        auto left = static_cast<std::size_t>(written);
        while (count > 0 && left >= vectors->iov_len) {
            left -= vectors->iov_len;
            ++vectors;
            --count;
        }
        if (count > 0) {
            vectors->iov_base = static_cast<unsigned char*>(vectors->iov_base) + left;
            vectors->iov_len -= left;
        }
    }
    return 0;
}

}  // namespace

int write_all_pieces(int handle, const unsigned char* own, std::size_t count, const BorrowedPieces& borrowed) {
    std::array<iovec, 2 * most_borrowed_pieces + 1> vectors;
    std::size_t used = 0;
    std::size_t own_from = 0;
    const auto add = [&](const unsigned char* bytes, std::size_t size) {
        // writev takes the bytes as not const; it only reads them.
        if (size > 0) vectors[used++] = iovec{const_cast<unsigned char*>(bytes), size};
    };
    for (std::size_t i = 0; i < borrowed.count; ++i) {
        const BorrowedPiece& piece = borrowed.pieces[i];
        add(own + own_from, piece.after_own - own_from);
        add(piece.bytes, piece.size);
        own_from = piece.after_own;
    }
    add(own + own_from, count - own_from);
    return write_all_vectors(handle, vectors.data(), used);
}

}  // namespace brasko
