// The survey of the trees before any conversion: every image below SOURCE,
// whether its result in DEST is up to date, and, below DEST, the results
// whose source is gone and the temporary files that runs which died left.
// No symbolic link is followed, on either side.
#ifndef TOGRAY_FOLDER_WALK_H
#define TOGRAY_FOLDER_WALK_H

#include "folders.h"
#include "names.h"

#include <cstddef>
#include <string>
#include <vector>

// One image to convert: its folder under SOURCE ("" for SOURCE itself, else
// "a/b") and its name.
struct job {
    std::string folder;
    std::string name;
    image_kind kind = image_kind::none;
};

struct survey_settings {
    photo_output output = photo_output::png;
    bool convert_all = false;          // -f: up to date or not
    bool remove_without_source = false;  // --prune
    bool remove_stale_temporaries = false;  // no other run is live on DEST
};

struct survey {
    std::vector<job> to_convert;
    std::size_t images = 0;          // every image found below SOURCE
    std::size_t kept = 0;            // results up to date
    std::size_t failed = 0;          // images that cannot be converted, each named on a line
    std::size_t folders_unread = 0;  // folders of SOURCE not walked, each named on a line
    std::size_t without_source = 0;  // results whose source is gone
    std::size_t removed = 0;         // of those, removed (--prune)
};

// Walks SOURCE beside DEST. Lines name the images that cannot be converted
// (their result's name is taken by a folder or a link, or is too long) and
// the folders that cannot be read.
void survey_trees(const run_folders& folders, const survey_settings& settings, survey& found);

// The path of an image below a folder as messages show it:
// "<shown folder>/<folder>/<name>".
std::string shown_path(const std::string& shown_top, const std::string& folder, const std::string& name);

#endif
