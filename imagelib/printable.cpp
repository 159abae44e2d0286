// Names and arguments as a message may show them: UTF-8 characters read
// whole, control characters and stray bytes shown as '?', and a name too
// long for its room cut at its start. Plain functions on the caller's buffers.
#include "printable.h"

#include <cstring>

namespace tovrex {
namespace {

// Marks where the start of a text too long to show was left out.
constexpr char cut_mark[] = "...";
constexpr std::size_t cut_mark_length = sizeof cut_mark - 1;

// One character of a text as a message shows it: `taken` bytes of the text,
// shown as they are, or as one '?' when they are no character or a control
// character (C0, DEL or C1), which could break or forge the message's line.
struct shown_char {
    std::size_t taken;
    bool replaced;
};

constexpr unsigned first_c0_printable = 0x20;
constexpr unsigned delete_char = 0x7f;
constexpr unsigned c1_lead_byte = 0xc2;  // U+0080 to U+009F are 0xc2 0x80 to 0xc2 0x9f
constexpr unsigned first_after_c1 = 0xa0;

shown_char char_at(const unsigned char* p) {
    const std::size_t length = utf8_length(p);
    if (length == 0)
        return {1, true};
    if (length == 1)
        return {1, p[0] < first_c0_printable || p[0] == delete_char};
    if (length == 2 && p[0] == c1_lead_byte && p[1] < first_after_c1)
        return {2, true};
    return {length, false};
}

std::size_t shown_size(const shown_char& c) {
    return c.replaced ? 1 : c.taken;
}

}  // namespace

std::size_t utf8_length(const unsigned char* p) {
    std::size_t length = 0;
    unsigned second_low = 0x80, second_high = 0xbf;
    if (p[0] < 0x80)
        return 1;
    if (p[0] >= 0xc2 && p[0] <= 0xdf) {
        length = 2;
    } else if (p[0] >= 0xe0 && p[0] <= 0xef) {
        length = 3;
        second_low = p[0] == 0xe0 ? 0xa0 : 0x80;   // no overlong forms
        second_high = p[0] == 0xed ? 0x9f : 0xbf;  // no surrogates
    } else if (p[0] >= 0xf0 && p[0] <= 0xf4) {
        length = 4;
        second_low = p[0] == 0xf0 ? 0x90 : 0x80;
        second_high = p[0] == 0xf4 ? 0x8f : 0xbf;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    // Each byte is looked at only when the one before it was a continuation
    // byte, so the text's terminating zero stops the reading.
    if (p[1] < second_low || p[1] > second_high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((p[i] & 0xc0) != 0x80)
            return 0;
    return length;
}

void make_printable(char* to, std::size_t size, const char* from) {
    const auto* text = reinterpret_cast<const unsigned char*>(from);
    std::size_t shown_length = 0;
    for (std::size_t at = 0; text[at] != '\0';) {
        const shown_char c = char_at(text + at);
        shown_length += shown_size(c);
        at += c.taken;
    }
    // Text too long for the buffer keeps its end, where a file's own name
    // is, after a mark, from the start of a character.
    std::size_t length = 0;
    std::size_t skip = 0;
    if (shown_length > size - 1) {
        std::memcpy(to, cut_mark, cut_mark_length);
        length = cut_mark_length;
        skip = shown_length - (size - 1 - cut_mark_length);
    }
    for (std::size_t at = 0; text[at] != '\0';) {
        const shown_char c = char_at(text + at);
        const std::size_t n = shown_size(c);
        if (skip > 0) {
            skip = skip > n ? skip - n : 0;
        } else if (c.replaced) {
            to[length++] = '?';
        } else {
            std::memcpy(to + length, text + at, n);
            length += n;
        }
        at += c.taken;
    }
    to[length] = '\0';
}

}  // namespace tovrex
