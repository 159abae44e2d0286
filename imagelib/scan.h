// Scanning the input byte by byte as the formats' headers and plain rasters
// need it: kinds of bytes, whitespace, comments and decimal numbers.
#ifndef TOVREX_SCAN_H
#define TOVREX_SCAN_H

#include "stream.h"

#include <array>
#include <cstdint>

namespace tovrex {

// Returned by the byte readers at the end of the input.
inline constexpr int end_of_input = -1;

// What a byte is to the scanners. A '#' is no kind of its own: the
// scanners look for it where a comment may start.
enum byte_kind : unsigned char { kind_other, kind_space, kind_digit };

constexpr std::array<unsigned char, 256> make_byte_kinds() {
    std::array<unsigned char, 256> kinds{};
    for (const char c : {' ', '\t', '\n', '\v', '\f', '\r'})
        kinds[static_cast<unsigned char>(c)] = kind_space;
    for (int c = '0'; c <= '9'; ++c)
        kinds[c] = kind_digit;
    return kinds;
}

// The 0 byte is kind_other, so the sentinel after the buffered data stops
// every scanning loop.
inline constexpr std::array<unsigned char, 256> byte_kinds = make_byte_kinds();

inline bool is_space(int c) {
    return c >= 0 && byte_kinds[c] == kind_space;
}

inline bool is_digit(int c) {
    return c >= 0 && byte_kinds[c] == kind_digit;
}

// Decimal numbers stop growing here, far below 2^64, so that no value
// wraps however many digits it has; anything this large is out of range
// for every number the formats hold.
inline constexpr std::uint64_t decimal_cap = 100000000000000000;  // 10^17
inline constexpr int decimal_cap_digits = 17;

// A byte named for a message: 'x' for a printable one, else its value, or
// the end of the input. Each call has a text of its own, so that two may
// stand in one message, and any thread may call it.
struct byte_name {
    char text[sizeof "the end of the input"];
};
byte_name describe_byte(int c);

// The byte at the read position, without taking it, or end_of_input.
inline int peek_byte(input_stream* s) {
    if (s->pos == s->end && !refill(s))
        return end_of_input;
    return s->buffer[s->pos];
}

// Takes a comment: from the '#' at the read position through the first
// carriage return or line feed, which ends it, as the formats' published
// description has it. In a file with CR LF line ends, the LF after a
// comment's CR is whitespace of its own. A comment is no separator: the
// bytes on either side of it join as if it were not there. Returns false
// when the input ends inside it.
bool skip_comment(input_stream* s);

// Skips whitespace and comments and returns the next byte without taking
// it, or end_of_input.
int skip_separators(input_stream* s);

// Returns the next byte that is not part of a comment, without taking it,
// or end_of_input.
int peek_past_comments(input_stream* s);

// Ends the run unless a header number, read as `value` and called `what`
// in messages, is at most `limit`; a value at decimal_cap has more digits
// than it shows, and is reported so.
void check_header_number(input_stream* s, const char* what, std::uint64_t value, std::uint64_t limit);

// Whether comments may stand inside a decimal number.
enum class comments { join_digits, end_number };

// Reads the digits at the current position as a decimal number, capped at
// decimal_cap so that it never wraps, and stops at the first byte that is
// no digit. With comments::join_digits a comment inside the number is
// skipped and the digits on both sides join. The caller has seen a first
// digit.
std::uint64_t read_decimal(input_stream* s, comments rule);

}  // namespace tovrex

#endif
