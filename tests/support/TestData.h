// Test data the archive and extraction tests share.
#pragma once

#include <cstddef>
#include <string>

// `size` bytes that deflate cannot shrink, the same for the same `seed`.
std::string randomBytes(size_t size, unsigned seed);
