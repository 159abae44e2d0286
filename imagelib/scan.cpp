// Scanning the input byte by byte: whitespace, comments and decimal numbers,
// straight from the stream's buffer, whose sentinel stops every loop.
#include "scan.h"

#include "errors.h"

#include <cstdio>

namespace tovrex {

// Moves the stream's read position over separators, comments and digits, and words the messages
// about bytes and numbers that do not fit. The scanners share the position in the stream: each
// walks the buffer with a local pointer, stores the position back, and refills only once it equals
// the end of the buffered data. After a refill they take the pointer afresh from the stream.
byte_name describe_byte(int c) {
    byte_name name{};
    if (c == end_of_input)
        std::snprintf(name.text, sizeof name.text, "the end of the input");
    else if (c > 0x20 && c < 0x7f)
        std::snprintf(name.text, sizeof name.text, "'%c'", c);
    else
        std::snprintf(name.text, sizeof name.text, "byte 0x%02x", static_cast<unsigned>(c));
    return name;
}

// The position must stand on the '#', which is stepped over unchecked.
bool skip_comment(input_stream* s) {
    ++s->pos;
    for (;;) {
        const unsigned char* q = s->buffer + s->pos;
        const unsigned char* end = s->buffer + s->end;
        // Bounded by the end, not the sentinel, since a comment may hold a zero byte itself.
        while (q != end && *q != '\n' && *q != '\r')
            ++q;
        s->pos = static_cast<std::size_t>(q - s->buffer);
        if (q != end) {
            ++s->pos;
            return true;
        }
        if (!refill(s))
            return false;
    }
}

int skip_separators(input_stream* s) {
    for (;;) {
        const unsigned char* p = s->buffer + s->pos;
        while (byte_kinds[*p] == kind_space)
            ++p;
        s->pos = static_cast<std::size_t>(p - s->buffer);
        // A zero byte in the data also stops the loop above; only the position tells it from the
        // sentinel.
        if (s->pos == s->end) {
            if (!refill(s))
                return end_of_input;
            continue;
        }
        if (*p != '#')
            return *p;
        if (!skip_comment(s))
            return end_of_input;
    }
}

// Unlike skip_separators, this stops at whitespace; it loops because one comment may directly
// follow another.
int peek_past_comments(input_stream* s) {
    for (;;) {
        const int c = peek_byte(s);
        if (c != '#')
            return c;
        if (!skip_comment(s))
            return end_of_input;
    }
}

void check_header_number(input_stream* s, const char* what, std::uint64_t value, std::uint64_t limit) {
    if (value >= decimal_cap)
        input_error(s, "%s out of range: more than %d digits (at most %llu)", what, decimal_cap_digits,
                    static_cast<unsigned long long>(limit));
    if (value > limit)
        input_error(s, "%s %llu out of range (at most %llu)", what, static_cast<unsigned long long>(value),
                    static_cast<unsigned long long>(limit));
}

std::uint64_t read_decimal(input_stream* s, comments rule) {
    std::uint64_t value = 0;
    for (;;) {
        const unsigned char* p = s->buffer + s->pos;
        while (byte_kinds[*p] == kind_digit) {
            // The last digit is added to at most 10^17 - 1, giving at most 10^18 - 1, which fits
            // 64 bits; later digits are passed over but dropped.
            if (value < decimal_cap)
                value = value * 10 + static_cast<unsigned>(*p - '0');
            ++p;
        }
        s->pos = static_cast<std::size_t>(p - s->buffer);
        // With join_digits, "12#x", a line feed and "34" give 1234; otherwise the number ends at
        // 12, with the '#' not taken.
        if (*p == '#' && rule == comments::join_digits) {
            if (!skip_comment(s))
                return value;
            continue;
        }
        // Stopped by the sentinel: the number may go on in the next read.
        if (s->pos != s->end || !refill(s))
            return value;
    }
}

}  // namespace tovrex
