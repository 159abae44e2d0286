// SOURCE and DEST, opened and checked: DEST's spelling is followed one name
// at a time from where it starts, so that a part that does not exist yet
// ("nothere/../gray") is known for what it is, and the folders are compared
// by device and inode, going up through ".." from each to the root.
#include "folders.h"

#include "messages.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

// Folders nested deeper than this are taken for a loop in the file system
// rather than followed up to the root for ever.
constexpr int max_folder_depth = 4096;

// Folders passed through, not read: opened so, they need search permission
// alone, as a path through them does (a home under a folder of mode 711).
#ifdef O_PATH
constexpr int passed_through = O_PATH;
#else
constexpr int passed_through = O_RDONLY;
#endif

bool identity_of(int fd, folder_identity& id) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// Whether the folder open at `fd`, or a folder above it, is `outer`: false
// with errno set when the way up cannot be read.
bool lies_within(int fd, const folder_identity& outer, bool& within) {
    within = false;
    descriptor current(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!current.open())
        return false;
    folder_identity here;
    if (!identity_of(current.fd, here))
        return false;
    for (int depth = 0; depth < max_folder_depth; ++depth) {
        if (same_folder(here, outer)) {
            within = true;
            return true;
        }
        descriptor parent(openat(current.fd, "..", passed_through | O_DIRECTORY | O_CLOEXEC));
        folder_identity above;
        if (!parent.open() || !identity_of(parent.fd, above))
            return false;
        // The root is its own parent.
        if (same_folder(above, here))
            return true;
        current = std::move(parent);
        here = above;
    }
    errno = ELOOP;
    return false;
}

// Fails the run, naming the folders, unless neither lies within the other.
// `dest` may be the deepest folder of DEST's spelling that exists yet,
// with `dest_is_whole` false: then SOURCE cannot lie inside DEST, which is
// still to be made.
bool apart(const run_folders& folders, int dest, bool dest_is_whole) {
    const char* source = folders.source_shown.c_str();
    const char* dest_name = folders.dest_shown.c_str();
    bool within = false;
    if (!lies_within(dest, folders.source_id, within)) {
        say("%s: cannot tell whether it lies inside %s: %s", dest_name, source, reason_for(errno).c_str());
        return false;
    }
    if (within) {
        say("%s: lies inside %s: put the gray images elsewhere, or a second run would take them for images to "
            "convert",
            dest_name, source);
        return false;
    }
    if (!dest_is_whole)
        return true;
    folder_identity dest_id;
    if (!identity_of(dest, dest_id) || !lies_within(folders.source.fd, dest_id, within)) {
        say("%s: cannot tell whether it lies inside %s: %s", source, dest_name, reason_for(errno).c_str());
        return false;
    }
    if (within) {
        say("%s: lies inside %s: put the gray images elsewhere, or results would be written among the photos", source,
            dest_name);
        return false;
    }
    return true;
}

// The mount that the folder open at `fd` lies on, where the system says:
// statx's mount ID (Linux 5.8), else the same ID as name_to_handle_at gives
// it, which emulators pass on where they leave statx's out (as 0: the only
// mount of that ID is the kernel's first, out of every process's reach).
bool mount_of(int fd, unsigned long long& id) {
#ifdef STATX_MNT_ID
    struct statx x;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &x) == 0 && (x.stx_mask & STATX_MNT_ID) != 0 && x.stx_mnt_id != 0) {
        id = x.stx_mnt_id;
        return true;
    }
#endif
#ifdef MAX_HANDLE_SZ
    // Some file systems give no handle, and then no mount ID either.
    alignas(file_handle) unsigned char handle_space[sizeof(file_handle) + MAX_HANDLE_SZ];
    auto* handle = reinterpret_cast<file_handle*>(handle_space);
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mount_id = 0;
    if (name_to_handle_at(fd, "", handle, &mount_id, AT_EMPTY_PATH) == 0) {
        id = static_cast<unsigned long long>(mount_id);
        return true;
    }
#endif
    return false;
}

}  // namespace

bool same_folder(const folder_identity& a, const folder_identity& b) {
    return a.device == b.device && a.inode == b.inode;
}

bool on_another_mount(int outer, int inner) {
    unsigned long long outer_mount = 0, inner_mount = 0;
    if (mount_of(outer, outer_mount) && mount_of(inner, inner_mount))
        return outer_mount != inner_mount;
    struct stat outer_st, inner_st;
    return fstat(outer, &outer_st) != 0 || fstat(inner, &inner_st) != 0 || outer_st.st_dev != inner_st.st_dev;
}

std::string without_trailing_slashes(const char* name) {
    std::string text(name);
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

bool open_run_folders(const char* source_name, const char* dest_name, run_folders& folders) {
    folders.source_shown = shown(without_trailing_slashes(source_name));
    folders.dest_shown = shown(without_trailing_slashes(dest_name));
    const char* source = folders.source_shown.c_str();
    const char* dest = folders.dest_shown.c_str();

    folders.source = descriptor(open(source_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folders.source.open()) {
        say("%s: %s", source,
            errno == ENOTDIR ? "not a folder" : errno == ENOENT ? "no such folder" : reason_for(errno).c_str());
        return false;
    }
    if (!identity_of(folders.source.fd, folders.source_id)) {
        say("%s: %s", source, reason_for(errno).c_str());
        return false;
    }
    if (*dest_name == '\0') {
        say("DEST is empty: name the folder for the gray images");
        return false;
    }

    // DEST's spelling, one name at a time: the folders that exist are opened
    // as the system finds them (a link that the spelling names is followed,
    // as it is the user's own way there, and ".." after it leaves its
    // target); the names after the first that does not exist are still to be
    // made, and a ".." among them takes back the name before it.
    descriptor at(open(*dest_name == '/' ? "/" : ".", passed_through | O_DIRECTORY | O_CLOEXEC));
    if (!at.open()) {
        say("%s: %s", dest, reason_for(errno).c_str());
        return false;
    }
    std::vector<std::string> to_make;
    std::string_view rest(dest_name);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string part(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (!to_make.empty()) {
            if (part == "..")
                to_make.pop_back();
            else
                to_make.push_back(part);
            continue;
        }
        descriptor next(openat(at.fd, part.c_str(), passed_through | O_DIRECTORY | O_CLOEXEC));
        if (next.open()) {
            at = std::move(next);
        } else if (errno == ENOENT && part != "..") {
            to_make.push_back(part);
        } else {
            say("%s: %s", dest, errno == ENOTDIR ? "not a folder" : reason_for(errno).c_str());
            return false;
        }
    }

    // The deepest folder that exists must lie outside SOURCE; and where it is
    // DEST itself, SOURCE must lie outside it.
    if (!apart(folders, at.fd, to_make.empty()))
        return false;
    if (!to_make.empty()) {
        folders.dest_base = std::move(at);
        folders.dest_to_make = std::move(to_make);
        return true;
    }
    // DEST itself is read, to find the results there.
    folders.dest = descriptor(openat(at.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folders.dest.open()) {
        say("%s: %s", dest, reason_for(errno).c_str());
        return false;
    }
    return identity_of(folders.dest.fd, folders.dest_id);
}

bool make_dest(run_folders& folders) {
    if (folders.dest.open())
        return true;
    const char* dest = folders.dest_shown.c_str();
    descriptor at = std::move(folders.dest_base);
    for (const std::string& part : folders.dest_to_make) {
        if (mkdirat(at.fd, part.c_str(), 0777) != 0 && errno != EEXIST) {
            say("%s: cannot make it: %s", dest, reason_for(errno).c_str());
            return false;
        }
        // What is there now must be a folder, and not a link to one.
        descriptor next(openat(at.fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.open()) {
            say("%s: cannot open it: %s", dest, reason_for(errno).c_str());
            return false;
        }
        at = std::move(next);
    }
    // And once more on DEST itself, as it now is.
    if (!apart(folders, at.fd, true))
        return false;
    folders.dest = std::move(at);
    return identity_of(folders.dest.fd, folders.dest_id);
}
