// Results appear whole or not at all: each is written to a temporary file in
// its own folder and renamed into place, only over nothing or over a regular
// file (an earlier result), never over a folder or a link and never through
// one. Every temporary file and child process of the run is registered, so
// that a stop (SIGINT, SIGTERM) removes the files and ends the processes
// before the run ends.
#ifndef TOGRAY_FOLDER_RESULTS_H
#define TOGRAY_FOLDER_RESULTS_H

#include <string>
#include <sys/types.h>

// A temporary file being written in a folder of DEST.
struct temporary_file {
    int folder = -1;  // the folder's descriptor, the caller's, open while the file is registered
    int fd = -1;
    std::string name;
};

// Makes a new temporary file in `folder`, registered. False with errno set
// when it cannot be made, or with errno 0 when the run is stopping.
bool make_temporary(int folder, temporary_file& file);

// Closes and removes a registered temporary file.
void discard_temporary(temporary_file& file);

enum class placing {
    placed,
    taken,  // something other than a regular file has the result's name: left as it is
    failed,  // errno says why
};

// Renames the temporary file (closed already) to `result` in its folder,
// only over nothing or a regular file, and unregisters it; on any outcome
// but placed, the temporary file is removed. For `taken`, *what says what
// has the name ("a folder", "a symbolic link").
placing place_result(temporary_file& file, const char* result, const char** what);

// Child processes, registered while they run so that a stop ends them.
// register_child returns false when the run is stopping (the child is then
// ended at once by the caller).
bool register_child(pid_t child);
void unregister_child(pid_t child);

// Blocks SIGINT, SIGTERM and SIGHUP in this thread and those it starts, and
// starts the thread that waits for them. On one, it stops the run: no new
// temporary file or child, every registered file removed and child ended,
// `on_stop` called (to print the closing line), and the process ends with
// 128 + the signal (130 for SIGINT, 143 for SIGTERM).
void start_signal_watch(void (*on_stop)(int signal));

#endif
