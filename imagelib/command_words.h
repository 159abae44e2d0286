// Names as words of the commands that messages suggest for a person to
// paste into a shell: a name goes in only when no common shell can take any
// of its bytes for anything but itself; otherwise a placeholder stands in.
#ifndef TOVREX_COMMAND_WORDS_H
#define TOVREX_COMMAND_WORDS_H

#include <cstddef>

namespace tovrex {

// Copies a file name into `to` (of `size` bytes) as one word of a suggested
// command: the name when every byte of it is safe, behind "./" when it is
// relative (and does not start with "./" or "../"), so that no tool takes
// it for an option, a protocol or a format prefix ("-x", "concat:",
// "png:"); otherwise, and when it does not fit, `placeholder`.
void file_word(char* to, std::size_t size, const char* name, const char* placeholder);

// Whether a program's name can stand as the command of a suggested
// command: every byte of it safe, no '/' (which would make it a path), and
// the first and the last a letter or a digit, as the names of commands are.
// That leaves out "." and "..", which the shells run as commands of their
// own (fish's "." runs what it reads, which is the pipeline's image data, and
// its ".." changes the folder), and a leading '-' or '+', an option to a
// shell.
bool is_command_word(const char* name);

}  // namespace tovrex

#endif
