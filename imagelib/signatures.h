// Other image formats, known by their first bytes: for a message that says
// what an input that is no image of ours looks like.
#ifndef TOVREX_SIGNATURES_H
#define TOVREX_SIGNATURES_H

#include <cstddef>

namespace tovrex {

// The most first bytes any signature needs.
inline constexpr std::size_t max_signature_length = 12;

// The name of the format whose signature `bytes` (the first `size` bytes of
// an input) start with, or nullptr.
const char* other_format_name(const unsigned char* bytes, std::size_t size);

}  // namespace tovrex

#endif
