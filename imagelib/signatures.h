// Other image formats, known by their first bytes: for a message that says
// what an input that is no image of ours looks like.
#ifndef TOVREX_SIGNATURES_H
#define TOVREX_SIGNATURES_H

#include <cstddef>

namespace tovrex {

// The most first bytes any signature needs.
inline constexpr std::size_t max_signature_length = 12;

// Another image format: its name, and a command that converts a file of it
// to PPM on standard output, the file's name standing between the two
// parts.
struct other_format {
    const char* name;
    const char* command_before_name;
    const char* command_after_name;
};

// The format whose signature `bytes` (the first `size` bytes of an input)
// start with, or nullptr.
const other_format* other_format_of(const unsigned char* bytes, std::size_t size);

}  // namespace tovrex

#endif
