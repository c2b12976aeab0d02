// Test data the archive and extraction tests share.
#pragma once

#include <cstddef>
#include <string>

// `size` bytes that deflate cannot shrink, the same for the same `seed`.
std::string randomBytes(size_t size, unsigned seed);

// A gzip stream of `size` zero bytes: a few kilobytes that inflate to `size` (a reply that
// would take a client's memory once decoded).
std::string gzippedZeros(size_t size);
