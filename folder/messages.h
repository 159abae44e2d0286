// What togray-folder prints: every line goes to standard error through here,
// one whole line at a time, and a progress line at a terminal is cleared
// before another line takes its place. Names are shown as messages may show
// them: control characters and bytes that are no UTF-8 as '?'.
#ifndef TOGRAY_FOLDER_MESSAGES_H
#define TOGRAY_FOLDER_MESSAGES_H

#include <string>
#include <string_view>

#if defined(__GNUC__)
#define TOGRAY_FOLDER_PRINTF(format_index, first_argument) __attribute__((format(printf, format_index, first_argument)))
#else
#define TOGRAY_FOLDER_PRINTF(format_index, first_argument)
#endif

// The program's name, which every line starts with.
inline constexpr char program_name[] = "togray-folder";

// Prints "togray-folder: <message>" on its own line. A standard error that
// is closed or gone costs nothing else: the line is dropped.
void say(const char* format, ...) TOGRAY_FOLDER_PRINTF(1, 2);

// The same, for the last line of a run that stops: dropped rather than
// waited for when standard error takes nothing (a pipe nobody reads).
void say_at_stop(const char* format, ...) TOGRAY_FOLDER_PRINTF(1, 2);

// A text as a message shows it, on one line and with nothing a terminal
// could take for a command: control characters (C0, DEL and C1) and bytes
// that are no UTF-8 become '?'.
std::string shown(std::string_view text);

// What a file is, as messages name what stands at a name: "a folder", "a
// symbolic link", "a regular file" or "a special file" (a pipe, a device, a
// socket).
const char* file_kind(unsigned mode);

// The system's reason for an errno value, in plain words for a person.
std::string reason_for(int error_number);

// The system's own words for an errno value, as programs print them
// ("No space left on device"); from any thread.
std::string system_words(int error_number);

// Progress at a terminal: whether standard error is one (then progress
// lines are drawn), and the line itself, redrawn in place.
void set_progress_shown(bool shown);
bool progress_shown();
void show_progress(const char* format, ...) TOGRAY_FOLDER_PRINTF(1, 2);
// Clears the progress line, for a line that ends the run.
void clear_progress();

#endif
