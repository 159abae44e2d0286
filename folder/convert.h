// One image of the survey to its result: the source opened below SOURCE and
// the result's folder below DEST, neither through a link; the result made in
// a temporary file there, given its source's modification time, and renamed
// into place.
#ifndef TOGRAY_FOLDER_CONVERT_H
#define TOGRAY_FOLDER_CONVERT_H

#include "encode.h"
#include "folders.h"
#include "gray_rows.h"
#include "walk.h"

#include <atomic>
#include <string>

struct run_context {
    const run_folders& folders;
    encode_settings encode;
    std::string togray;  // togray's path, for PNM files; empty when there is none
    // Set when nothing more can be written in DEST (a full disk, a read-only
    // file system): the run stops after one line that says so.
    std::atomic<bool> nothing_writable{false};
};

enum class job_outcome {
    converted,
    failed,     // named on a line
    not_tried,  // the run is stopping
};

job_outcome convert_job(const job& image, run_context& context, gray_scratch& scratch);

#endif
