// togray-folder: converts every image under a folder to a gray image under
// another, at the same relative path, with togray's own luminance; only what
// changed since the last run. One process: the folders are surveyed first,
// then worker threads convert the images that need it.
#include "folders.h"
#include "messages.h"
#include "names.h"
#include "options.h"
#include "photo.h"
#include "pnm.h"
#include "results.h"
#include "run.h"
#include "walk.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace {

#ifdef __GLIBC__
// Allocations below this come from the arenas (glibc's ceiling for the
// setting); and up to this much freed memory stays in them.
constexpr int max_mapped_allocation = 32 * 1024 * 1024;
constexpr int max_kept_free = 256 * 1024 * 1024;
#endif

// What the closing line counts; a stop reads it from the signal's thread.
struct run_summary {
    std::chrono::steady_clock::time_point start;
    std::atomic<std::size_t> kept{0};
    std::atomic<std::size_t> failed_before{0};
    std::atomic<std::size_t> without_source{0};
    std::atomic<std::size_t> removed{0};
    std::atomic<std::size_t> images{0};
    std::atomic<std::size_t> folders_unread{0};
    run_counts counts;
};
run_summary summary;

double seconds_taken() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - summary.start).count();
}

// "120 converted, 2 kept, 1 not converted, 1 folder not read, 3 results
// without a source, in 12.3 s"
std::string closing_counts() {
    std::string line = std::to_string(summary.counts.converted.load()) + " converted, " +
                       std::to_string(summary.kept.load()) + " kept, " +
                       std::to_string(summary.failed_before.load() + summary.counts.failed.load()) + " not converted";
    const std::size_t unread = summary.folders_unread.load();
    if (unread > 0)
        line += ", " + std::to_string(unread) + (unread == 1 ? " folder" : " folders") + " not read";
    const std::size_t gone = summary.without_source.load();
    if (gone > 0 || summary.removed.load() > 0) {
        line += ", " + std::to_string(gone) + (gone == 1 ? " result" : " results") + " without a source";
        if (summary.removed.load() > 0)
            line += " (" + std::to_string(summary.removed.load()) + " removed)";
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, ", in %.1f s", seconds_taken());
    return line + seconds;
}

void on_stop(int signal) {
    const std::size_t left = summary.images.load() - summary.kept.load() - summary.failed_before.load() -
                             summary.counts.finished.load();
    say_at_stop("stopped by %s: %zu left, %s", signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP",
                left, closing_counts().c_str());
}

// Takes the lock that every run holds on DEST while it runs. Returns whether
// this run is the only one, so that temporary files that runs left can be
// removed; `lock` stays open for the run, or closed, with errno set, where
// the lock file cannot be made.
bool lock_dest(int dest, descriptor& lock) {
    lock = descriptor(openat(dest, lock_name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!lock.open()) {
        // One that is there can be locked where it cannot be written.
        const int error = errno;
        lock = descriptor(openat(dest, lock_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!lock.open()) {
            errno = error;
            return false;
        }
    }
    if (flock(lock.fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    while (flock(lock.fd, LOCK_SH) != 0 && errno == EINTR) {
    }
    return false;
}

// A standard stream that is closed is opened on /dev/null, so that the
// first files the run opens (DEST's lock) never take its number and get
// its lines.
void open_closed_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        // Opened where the number is free, the lowest: this one.
        if (opened != fd && opened >= 0)
            close(opened);
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    summary.start = std::chrono::steady_clock::now();
    open_closed_standard_streams();
#ifdef __GLIBC__
    // A photo's buffers (tens of megabytes) come back to the worker's arena
    // when freed and serve the next photo, instead of being mapped afresh,
    // whose every page the system must clear first.
    mallopt(M_MMAP_THRESHOLD, max_mapped_allocation);
    mallopt(M_TRIM_THRESHOLD, max_kept_free);
#endif
    // A standard error that is closed (| head) must not end the run: lines
    // to it are dropped instead.
    std::signal(SIGPIPE, SIG_IGN);
    start_signal_watch(on_stop);
    options chosen;
    switch (parse_options(argc, argv, chosen)) {
    case parsed::run:
        break;
    case parsed::done:
        return 0;
    case parsed::failed:
        return 1;
    }
    set_progress_shown(isatty(STDERR_FILENO) == 1);

    run_folders folders;
    if (!open_run_folders(chosen.source, chosen.dest, folders))
        return 1;
    // Where DEST exists, its lock: a run alone there removes the temporary
    // files that runs which died left.
    descriptor lock;
    const bool alone = folders.dest.open() && lock_dest(folders.dest.fd, lock);
    int lock_error = errno;

    survey found;
    const survey_settings settings{chosen.encode.output, chosen.convert_all, chosen.remove_without_source, alone};
    survey_trees(folders, settings, found);
    // The survey is done: other runs may start, side by side with this one.
    if (alone)
        flock(lock.fd, LOCK_SH);
    summary.images = found.images;
    summary.kept = found.kept;
    summary.failed_before = found.failed;
    summary.folders_unread = found.folders_unread;
    summary.without_source = found.without_source;
    summary.removed = found.removed;

    if (found.images == 0 && found.folders_unread == 0) {
        say("%s: no image to convert (no .jpg, .jpeg, .png, .tif, .tiff, .webp, .gif, .bmp, .heic, .heif, .ppm, "
            ".pgm, .pbm, .pnm or .pam file)",
            folders.source_shown.c_str());
        return 1;
    }
    run_context context{folders, chosen.encode, "", {}};
    const auto is_pnm = [](const job& j) { return j.kind == image_kind::pnm; };
    const auto is_photo = [](const job& j) { return j.kind == image_kind::photo; };
    if (std::any_of(found.to_convert.begin(), found.to_convert.end(), is_pnm)) {
        context.togray = find_togray(argv[0]);
        if (context.togray.empty()) {
            say("togray, which converts PPM, PGM, PBM and PAM files, is neither beside togray-folder nor on the "
                "PATH: install togray, or put it on the PATH");
            return 1;
        }
    }
    if (!found.to_convert.empty()) {
        // DEST is made only now that there is something to put in it.
        if (!folders.dest.open()) {
            if (!make_dest(folders))
                return 1;
            // A DEST just made holds no temporary files to remove: other
            // runs may start at once.
            if (lock_dest(folders.dest.fd, lock))
                flock(lock.fd, LOCK_SH);
            lock_error = errno;
        }
        if (!lock.open()) {
            // Where not even the lock can be made, no result can be.
            say("%s: cannot write there: %s", folders.dest_shown.c_str(), reason_for(lock_error).c_str());
            return 1;
        }
    }
    const bool photos = std::any_of(found.to_convert.begin(), found.to_convert.end(), is_photo);
    if (photos && !start_libvips(argv[0])) {
        say("libvips cannot start");
        return 1;
    }
    run_jobs(found.to_convert, context, chosen.jobs > 0 ? chosen.jobs : processors(), found.images,
             found.kept + found.failed, summary.counts);
    say("%s", closing_counts().c_str());
    if (photos)
        end_libvips();
    return summary.counts.failed.load() + found.failed + found.folders_unread > 0 ? 1 : 0;
}
