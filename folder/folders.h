// SOURCE and DEST: opened once, DEST made where it is missing, and the two
// told apart on the real folders, so that no result is ever written among
// the photos, whichever way the folders are spelled.
#ifndef TOGRAY_FOLDER_FOLDERS_H
#define TOGRAY_FOLDER_FOLDERS_H

#include "descriptor.h"

#include <string>
#include <sys/types.h>

// A folder by its identity on the system, the same under every spelling.
struct folder_identity {
    dev_t device = 0;
    ino_t inode = 0;
};
bool same_folder(const folder_identity& a, const folder_identity& b);

struct run_folders {
    descriptor source;
    descriptor dest;
    folder_identity source_id;
    folder_identity dest_id;
    // The folders as given, without trailing slashes, as messages show them.
    std::string source_shown;
    std::string dest_shown;
};

// Opens SOURCE and DEST, making DEST and the folders on its way where they
// are missing. SOURCE may not lie inside DEST, nor DEST inside SOURCE or be
// it, under any spelling: both are decided on the real folders, before
// anything is made and again once DEST exists. Returns false after a line
// that says what is wrong.
bool open_run_folders(const char* source_name, const char* dest_name, run_folders& folders);

// The name as given, without trailing slashes ("photos/" is "photos"; "/"
// stays).
std::string without_trailing_slashes(const char* name);

#endif
