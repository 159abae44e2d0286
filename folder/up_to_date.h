// When a result is up to date: it carries its source's modification time,
// set on it when it was made (as cp -p and rsync do), and the two are equal.
// A source replaced by an older file is then converted again, and a time in
// the future is no reason to convert again.
#ifndef TOGRAY_FOLDER_UP_TO_DATE_H
#define TOGRAY_FOLDER_UP_TO_DATE_H

#include <ctime>

// Equal times. A file system that keeps times to a coarser step stores the
// source's time cut down to it: 100 ns (NTFS, SMB), 10 ms (exFAT), whole
// seconds (others). The result's time then matches the source's cut to any
// step of a power of ten from 100 ns to a second. (FAT's 2 s are not taken:
// photos a second apart would pass for one another.)
inline bool same_time(const timespec& result, const timespec& source) {
    constexpr long finest_coarse_step = 100;
    constexpr long second = 1000000000;
    if (result.tv_sec != source.tv_sec)
        return false;
    if (result.tv_nsec == source.tv_nsec)
        return true;
    for (long step = finest_coarse_step; step <= second; step *= 10)
        if (result.tv_nsec == source.tv_nsec - source.tv_nsec % step)
            return true;
    return false;
}

#endif
