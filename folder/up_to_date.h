// When a result is up to date: it carries its source's modification time,
// set on it when it was made (as cp -p and rsync do), and the two are equal.
// A source replaced by an older file is then converted again, and a time in
// the future is no reason to convert again.
#ifndef TOGRAY_FOLDER_UP_TO_DATE_H
#define TOGRAY_FOLDER_UP_TO_DATE_H

#include <ctime>

// Equal times. A file system that keeps whole seconds only (the result's
// nanoseconds 0) matches a source's time within that second.
inline bool same_time(const timespec& result, const timespec& source) {
    return result.tv_sec == source.tv_sec && (result.tv_nsec == source.tv_nsec || result.tv_nsec == 0);
}

#endif
