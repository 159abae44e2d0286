// The program's name, as messages show it and as the commands they suggest
// call it: taken from argv[0] by ppm_init, read by the messages. Apart from
// the messages themselves, which errors.h builds.
#ifndef TOVREX_PROGRAM_NAME_H
#define TOVREX_PROGRAM_NAME_H

namespace tovrex {

// Takes the program's name for messages from argv[0]: its base name, as
// make_printable shows it, and on Windows without ".exe". Until a name is
// given, messages start with what went wrong.
void set_program_name(const char* argv0);
const char* program_name();

// Whether program_name() is the base name that argv[0] gave (without
// ".exe" on Windows) byte for byte: not cut to fit, and with no byte shown
// as '?'. Only such a name can call the program in a suggested command.
bool program_name_shown_whole();

// The name that the commands messages suggest call the program by, which
// must be safe in them (see command_words.h); until one is given, they say
// "this program".
void set_command_name(const char* name);
const char* program_in_commands();

// The command that shows the program's help, for hints in messages:
// "<program> --help", or "--help" while no name was given.
const char* help_command();

}  // namespace tovrex

#endif
