// The survey: SOURCE and DEST walked together, folder by folder, each held
// open by its descriptor while its entries are looked at, so that no path
// is resolved twice and no link is followed.
#include "walk.h"

#include "messages.h"
#include "up_to_date.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Trees deeper than this are not walked further: each level holds two
// folders open, and no photo tree nests so deep.
constexpr int max_depth = 256;

// The longest name most file systems take; where the system says otherwise,
// its own figure.
constexpr long usual_name_max = 255;

struct entry {
    std::string name;
    unsigned char type;  // DT_DIR, DT_REG, DT_LNK, ... or DT_UNKNOWN
};

// The entries of a folder but "." and "..", in the order of their bytes;
// false with errno when it cannot be read.
bool list_folder(int fd, std::vector<entry>& entries) {
    const int own = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0)
        return false;
    DIR* dir = fdopendir(own);
    if (dir == nullptr) {
        close(own);
        return false;
    }
    errno = 0;
    while (const dirent* d = readdir(dir)) {
        if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0)
            entries.push_back({d->d_name, d->d_type});
        errno = 0;
    }
    const int read_error = errno;
    closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const entry& a, const entry& b) { return a.name < b.name; });
    errno = read_error;
    return read_error == 0;
}

// The type of an entry, from the listing where the file system gives it.
bool entry_stat(int fd, const entry& e, struct stat& st) {
    return fstatat(fd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// DEST's side of a folder: open, missing (made when a result needs it), or
// taken by something else, which then holds every image below it back.
struct dest_side {
    descriptor folder;
    std::string blocked;  // why results cannot go there; empty when they can
};

struct walker {
    const run_folders& folders;
    const survey_settings& settings;
    survey& found;
    long name_max = usual_name_max;

    std::string shown_dest(const std::string& folder, const std::string& name) const {
        return shown_path(folders.dest_shown, folder, name);
    }

    void fail(const std::string& folder, const std::string& name, const std::string& why) {
        say("%s: not converted: %s", shown_path(folders.source_shown, folder, name).c_str(), why.c_str());
        ++found.failed;
    }

    // A folder of SOURCE that is not walked ("" names `folder` itself).
    void not_read(const std::string& folder, const std::string& name, const std::string& why) {
        say("%s: %s", shown_path(folders.source_shown, folder, name).c_str(), why.c_str());
        ++found.folders_unread;
    }

    // A file in DEST that is a result without a source, or a temporary file
    // of a run that is gone.
    void look_at_dest_entry(int dest_fd, const std::string& folder, const entry& e, bool has_source) {
        long process = 0;
        if (is_temporary_name(e.name, &process)) {
            // A run that died left it: no run holds DEST now, and its process
            // is gone (or is this one, which has made none yet). Runs make
            // regular files only: a link or anything else of that name is
            // someone else's.
            struct stat st;
            if (settings.remove_stale_temporaries &&
                (process == getpid() || (kill(static_cast<pid_t>(process), 0) != 0 && errno == ESRCH)) &&
                entry_stat(dest_fd, e, st) && S_ISREG(st.st_mode))
                unlinkat(dest_fd, e.name.c_str(), 0);
            return;
        }
        std::size_t source_length = 0;
        if (has_source || !is_result_name(e.name, &source_length))
            return;
        struct stat st;
        if (!entry_stat(dest_fd, e, st) || !S_ISREG(st.st_mode))
            return;
        ++found.without_source;
        if (!settings.remove_without_source)
            return;
        if (unlinkat(dest_fd, e.name.c_str(), 0) == 0)
            ++found.removed;
        else
            say("%s: cannot remove it: %s", shown_dest(folder, e.name).c_str(), reason_for(errno).c_str());
    }

    // A folder of DEST with no folder of SOURCE beside it: every result in
    // it is without a source.
    void walk_dest_only(int dest_fd, const std::string& folder, int depth) {
        std::vector<entry> entries;
        if (depth > max_depth || !list_folder(dest_fd, entries))
            return;
        for (const entry& e : entries) {
            if (e.type == DT_DIR || e.type == DT_UNKNOWN) {
                descriptor sub(openat(dest_fd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (sub.open()) {
                    if (!on_another_mount(dest_fd, sub.fd))
                        walk_dest_only(sub.fd, join(folder, e.name), depth + 1);
                    continue;
                }
            }
            look_at_dest_entry(dest_fd, folder, e, false);
        }
    }

    static std::string join(const std::string& folder, const std::string& name) {
        return folder.empty() ? name : folder + "/" + name;
    }

    dest_side open_dest_subfolder(const dest_side& parent, const std::string& folder, const std::string& name) {
        dest_side side;
        if (!parent.blocked.empty()) {
            side.blocked = parent.blocked;
            return side;
        }
        if (!parent.folder.open())
            return side;
        side.folder = descriptor(openat(parent.folder.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (side.folder.open() && on_another_mount(parent.folder.fd, side.folder.fd)) {
            side.folder = descriptor();
            side.blocked = "its folder " + shown_dest(folder, name) + " is a mount point, which is left as it is";
            return side;
        }
        if (side.folder.open() || errno == ENOENT)
            return side;
        const int error = errno;
        struct stat st;
        const std::string where = shown_dest(folder, name);
        if (fstatat(parent.folder.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            side.blocked = "its folder " + where + " is " + file_kind(st.st_mode) + ", which is left as it is";
        else
            side.blocked = "its folder " + where + " cannot be opened: " + reason_for(error);
        return side;
    }

    // An image of SOURCE: kept when its result is up to date, held back when
    // its result's name is taken or too long, else to convert.
    void look_at_image(const dest_side& dest, const std::string& folder, const std::string& name, image_kind kind,
                       const struct stat& source) {
        ++found.images;
        if (!dest.blocked.empty()) {
            fail(folder, name, dest.blocked);
            return;
        }
        const std::string result = result_name(name, kind, settings.output);
        if (static_cast<long>(result.size()) > name_max) {
            fail(folder, name,
                 "its result's name would be " + std::to_string(result.size()) + " bytes long, more than the " +
                     std::to_string(name_max) + " that the file system takes");
            return;
        }
        if (dest.folder.open()) {
            struct stat st;
            if (fstatat(dest.folder.fd, result.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                if (!S_ISREG(st.st_mode)) {
                    fail(folder, name,
                         "its result " + shown_dest(folder, result) + " is " + file_kind(st.st_mode) +
                             ", which is left as it is");
                    return;
                }
                // No result is empty: an empty one is what a machine that
                // went down may leave of a result renamed before its data
                // reached the disk.
                if (!settings.convert_all && same_time(st.st_mtim, source.st_mtim) && st.st_size > 0) {
                    ++found.kept;
                    return;
                }
            }
        }
        found.to_convert.push_back({folder, name, kind});
    }

    void walk(int source_fd, const dest_side& dest, const std::string& folder, int depth) {
        std::vector<entry> entries;
        if (!list_folder(source_fd, entries)) {
            not_read(folder, "", "cannot read the folder: " + reason_for(errno));
            return;
        }
        // The names of SOURCE's images and of its folders here, which DEST's
        // entries are held against.
        std::vector<std::string> images;
        std::vector<std::string> subfolders;
        for (const entry& e : entries) {
            if (e.type != DT_DIR && e.type != DT_REG && e.type != DT_UNKNOWN)
                continue;
            // A file that is no image by its name needs no look at all.
            if (e.type == DT_REG && kind_of_name(e.name) == image_kind::none)
                continue;
            struct stat st;
            if (!entry_stat(source_fd, e, st)) {
                // What cannot be looked at may still be there: a result of
                // its name is never taken for one without a source.
                images.push_back(e.name);
                subfolders.push_back(e.name);
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                // DEST itself, reached by a mount, is not walked as a source.
                if (same_folder({st.st_dev, st.st_ino}, folders.dest_id))
                    continue;
                // A folder that is not walked still has its results in
                // DEST: they are left alone, never taken for results
                // without a source.
                subfolders.push_back(e.name);
                if (depth >= max_depth) {
                    not_read(folder, e.name, "not walked: more than " + std::to_string(max_depth) + " folders deep");
                    continue;
                }
                descriptor sub(openat(source_fd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!sub.open()) {
                    not_read(folder, e.name, "cannot read the folder: " + reason_for(errno));
                    continue;
                }
                const dest_side below = open_dest_subfolder(dest, folder, e.name);
                walk(sub.fd, below, join(folder, e.name), depth + 1);
                continue;
            }
            const image_kind kind = kind_of_name(e.name);
            if (!S_ISREG(st.st_mode) || kind == image_kind::none)
                continue;
            images.push_back(e.name);
            look_at_image(dest, folder, e.name, kind, st);
        }
        if (!dest.folder.open())
            return;
        std::vector<entry> dest_entries;
        if (!list_folder(dest.folder.fd, dest_entries))
            return;
        for (const entry& e : dest_entries) {
            const bool beside_a_source_folder = std::binary_search(subfolders.begin(), subfolders.end(), e.name);
            if (beside_a_source_folder)
                continue;
            if (e.type == DT_DIR || e.type == DT_UNKNOWN) {
                descriptor sub(openat(dest.folder.fd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (sub.open()) {
                    struct stat st;
                    if (fstat(sub.fd, &st) == 0 && !same_folder({st.st_dev, st.st_ino}, folders.source_id) &&
                        !on_another_mount(dest.folder.fd, sub.fd))
                        walk_dest_only(sub.fd, join(folder, e.name), depth + 1);
                    continue;
                }
            }
            std::size_t source_length = 0;
            const bool has_source = is_result_name(e.name, &source_length) &&
                                    std::binary_search(images.begin(), images.end(), e.name.substr(0, source_length));
            look_at_dest_entry(dest.folder.fd, folder, e, has_source);
        }
    }
};

}  // namespace

std::string shown_path(const std::string& shown_top, const std::string& folder, const std::string& name) {
    std::string path = shown_top;
    if (!folder.empty()) {
        if (path != "/")
            path += '/';
        path += shown(folder);
    }
    if (!name.empty()) {
        if (path != "/")
            path += '/';
        path += shown(name);
    }
    return path;
}

void survey_trees(const run_folders& folders, const survey_settings& settings, survey& found) {
    walker w{folders, settings, found};
    // DEST's file system, or where DEST does not exist yet, the one of the
    // folder it will be made in.
    const int dest_or_base = folders.dest.open() ? folders.dest.fd : folders.dest_base.fd;
    const long system_name_max = fpathconf(dest_or_base, _PC_NAME_MAX);
    if (system_name_max > 0)
        w.name_max = system_name_max;
    dest_side top;
    if (folders.dest.open())
        top.folder = descriptor(fcntl(folders.dest.fd, F_DUPFD_CLOEXEC, 0));
    w.walk(folders.source.fd, top, "", 0);
}
