// SOURCE and DEST: opened once, DEST made where it is missing, and the two
// told apart on the real folders, so that no result is ever written among
// the photos, whichever way the folders are spelled.
#ifndef TOGRAY_FOLDER_FOLDERS_H
#define TOGRAY_FOLDER_FOLDERS_H

#include "descriptor.h"

#include <string>
#include <sys/types.h>
#include <vector>

// A folder by its identity on the system, the same under every spelling.
struct folder_identity {
    dev_t device = 0;
    ino_t inode = 0;
};
bool same_folder(const folder_identity& a, const folder_identity& b);

// Whether the folder open at `inner`, in the folder open at `outer`, is the
// top of another mount: another file system, or a folder bound there (SOURCE
// itself could be, below DEST). Where the system cannot tell mounts apart,
// another file system alone; where it cannot tell at all, taken to be one.
// Below DEST, such a folder is left alone, as a link is.
bool on_another_mount(int outer, int inner);

struct run_folders {
    descriptor source;
    descriptor dest;  // not open while DEST is still to be made
    folder_identity source_id;
    folder_identity dest_id;
    // Where DEST does not exist yet: the deepest folder of its spelling that
    // does, and the names to make below it.
    descriptor dest_base;
    std::vector<std::string> dest_to_make;
    // The folders as given, without trailing slashes, as messages show them.
    std::string source_shown;
    std::string dest_shown;
};

// Opens SOURCE, and DEST where it exists; makes nothing. SOURCE may not lie
// inside DEST, nor DEST inside SOURCE or be it, under any spelling: it is
// decided on the real folders (for a DEST still to be made, on the deepest
// folder of its spelling that exists). Returns false after a line that says
// what is wrong.
bool open_run_folders(const char* source_name, const char* dest_name, run_folders& folders);

// Makes DEST and the folders on its way where they are missing, when a run
// has something to write, and decides again that the two folders are
// apart. Returns false after a line that says what is wrong.
bool make_dest(run_folders& folders);

// The name as given, without trailing slashes ("photos/" is "photos"; "/"
// stays).
std::string without_trailing_slashes(const char* name);

#endif
