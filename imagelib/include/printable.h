// Text as a one-line message may show it: names and arguments with their
// control characters and stray bytes made '?', so that none can break or
// forge the line. It stands alone, for any program that shows names in its
// messages, and keeps no state: any thread may call it.
#ifndef TOVREX_PRINTABLE_H
#define TOVREX_PRINTABLE_H

#include <cstddef>

namespace tovrex {

// The length of the UTF-8 character at p, or 0 when the bytes there are
// none (a stray or overlong byte, a surrogate, a code point past U+10FFFF,
// or a sequence cut short); a terminating zero ends the sequence.
std::size_t utf8_length(const unsigned char* p);

// Copies text into a buffer of `size` bytes (at least 8) as a message may
// show it: control characters (C0, DEL and C1) and bytes that are no UTF-8
// become '?', so that a name or an argument cannot break or forge the
// one-line message; text too long for the buffer keeps its end (a file's own
// name), after "...", cut between two characters.
void make_printable(char* to, std::size_t size, const char* from);

}  // namespace tovrex

#endif
