/*
 * Builds repeatable test payloads: seeded pseudo-random bytes, and a gzip stream of zeros made
 * with zlib in 1 MiB input pieces.
 */
#include "tests/support/TestData.h"

#include <zlib.h>

#include <algorithm>
#include <random>
#include <stdexcept>

std::string randomBytes(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (char& c : data)
        c = static_cast<char>(random());
    return data;
}

std::string gzippedZeros(size_t size)
{
    z_stream stream{};
    // Window bits 15 + 16 asks zlib for a gzip wrapper instead of its own header.
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    const std::string zeros(1 << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    size_t left = size;
    int flush = Z_NO_FLUSH;
    do {
        const size_t piece = std::min(left, zeros.size());
        left -= piece;
        // The last piece, even the empty one when size is 0, is passed with Z_FINISH, which ends
        // the outer loop.
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        stream.avail_in = static_cast<uInt>(piece);
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&stream);
    return out;
}
