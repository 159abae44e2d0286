// A job from start to end. Every failure is said once, on one line that names
// the image by its path under SOURCE.
#include "convert.h"

#include "messages.h"
#include "pnm.h"
#include "results.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder `path` ("a/b", or "" for the top) below `top`, one name at a
// time and never through a link; made where missing when `make` is set
// (DEST's side, where a mount point is left alone, as a link is).
// False with `why` when it cannot be opened, naming the part that stops it
// as `shown_top` and the path show it.
bool open_below(int top, const std::string& path, bool make, const std::string& shown_top, descriptor& folder,
                std::string& why) {
    folder = descriptor(fcntl(top, F_DUPFD_CLOEXEC, 0));
    if (!folder.open()) {
        why = reason_for(errno);
        return false;
    }
    std::string_view rest(path);
    std::string done;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string part(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        done = done.empty() ? part : done + "/" + part;
        if (make && mkdirat(folder.fd, part.c_str(), 0777) != 0 && errno != EEXIST) {
            why = "cannot make the folder " + shown_path(shown_top, done, "") + ": " + reason_for(errno);
            return false;
        }
        descriptor next(openat(folder.fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.open()) {
            const int error = errno;
            struct stat st;
            if (fstatat(folder.fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
                why = "its folder " + shown_path(shown_top, done, "") + " is " + file_kind(st.st_mode) +
                      ", which is left as it is";
            else
                why = "cannot open the folder " + shown_path(shown_top, done, "") + ": " + reason_for(error);
            errno = error;
            return false;
        }
        if (make && on_another_mount(folder.fd, next.fd)) {
            why = "its folder " + shown_path(shown_top, done, "") + " is a mount point, which is left as it is";
            errno = EXDEV;
            return false;
        }
        folder = std::move(next);
    }
    return true;
}

bool write_all(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Errors after which nothing more can be written in DEST.
bool nothing_more_writable(int error) {
    return error == ENOSPC || error == EDQUOT || error == EROFS;
}

struct job_report {
    const job& image;
    run_context& context;

    job_outcome fail(const std::string& why) const {
        say("%s: not converted: %s", shown_path(context.folders.source_shown, image.folder, image.name).c_str(),
            why.c_str());
        return job_outcome::failed;
    }

    // A failure to write in DEST: the run stops where nothing more can be
    // written there, with one line for all the images.
    job_outcome fail_to_write(int error, const std::string& why) const {
        if (nothing_more_writable(error)) {
            if (!context.nothing_writable.exchange(true))
                say("%s: %s: the run stops, as nothing more can be written there", context.folders.dest_shown.c_str(),
                    reason_for(error).c_str());
            return job_outcome::failed;
        }
        return fail(why);
    }
};

}  // namespace

job_outcome convert_job(const job& image, run_context& context, gray_scratch& scratch) {
    const job_report report{image, context};
    const run_folders& folders = context.folders;
    std::string why;

    descriptor source_folder;
    if (!open_below(folders.source.fd, image.folder, false, folders.source_shown, source_folder, why))
        return report.fail(why);
    descriptor source(openat(source_folder.fd, image.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!source.open())
        return report.fail(errno == ELOOP ? "it is now a symbolic link, which is not followed" : reason_for(errno));
    struct stat source_status;
    if (fstat(source.fd, &source_status) != 0)
        return report.fail(reason_for(errno));
    if (!S_ISREG(source_status.st_mode))
        return report.fail("it is no longer a regular file");

    // A photo is decoded and encoded before anything is made in DEST.
    gray_photo photo;
    malloc_buffer bytes;
    if (image.kind == image_kind::photo) {
        if (!decode_photo(source.fd, bytes_before_row(context.encode.output), photo, why, scratch) ||
            !encode_photo(photo, context.encode, bytes, why))
            return report.fail(why);
        photo = gray_photo();
    } else if (context.togray.empty()) {
        return report.fail("togray, which converts PPM, PGM, PBM and PAM files, is neither beside togray-folder "
                           "nor on the PATH");
    }

    descriptor dest_folder;
    if (!open_below(folders.dest.fd, image.folder, true, folders.dest_shown, dest_folder, why))
        return report.fail_to_write(errno, why);
    temporary_file temporary;
    if (!make_temporary(dest_folder.fd, temporary)) {
        if (errno == 0)
            return job_outcome::not_tried;
        return report.fail_to_write(errno, "cannot write in " + shown_path(folders.dest_shown, image.folder, "") + ": " +
                                               reason_for(errno));
    }
    const std::string result = result_name(image.name, image.kind, context.encode.output);
    const std::string shown_result = shown_path(folders.dest_shown, image.folder, result);
    bool written = false;
    int error = 0;
    if (image.kind == image_kind::photo) {
        written = write_all(temporary.fd, bytes.data, bytes.size);
        error = errno;
        bytes = malloc_buffer();
    } else {
        written = run_togray(context.togray, source.fd, temporary.fd, why);
        if (!written) {
            discard_temporary(temporary);
            // togray words a failed write in the system's words; those that
            // stop every write stop the run, as they do for photos.
            for (const int stopping_error : {ENOSPC, EDQUOT, EROFS})
                if (why.find(system_words(stopping_error)) != std::string::npos)
                    return report.fail_to_write(stopping_error, why);
            return report.fail(why);
        }
    }
    // The source's modification time, which tells a later run that the
    // result is up to date; and the close, where some file systems report
    // a full disk.
    const timespec times[2] = {{0, UTIME_OMIT}, source_status.st_mtim};
    if (written && futimens(temporary.fd, times) != 0) {
        written = false;
        error = errno;
    }
    const int fd = temporary.fd;
    temporary.fd = -1;
    if (close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        discard_temporary(temporary);
        return report.fail_to_write(error, "cannot write " + shown_result + ": " + reason_for(error));
    }
    const char* what = "";
    switch (place_result(temporary, result.c_str(), &what)) {
    case placing::placed:
        return job_outcome::converted;
    case placing::taken:
        return report.fail("its result " + shown_result + " is " + what + ", which is left as it is");
    case placing::failed:
        break;
    }
    return report.fail_to_write(errno, "cannot put its result in place as " + shown_result + ": " + reason_for(errno));
}
