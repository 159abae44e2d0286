// The registry of what the run has in flight, under one lock, and the rename
// that puts a result in place. The thread that takes the signals holds the
// lock from the moment it stops the run, so no result is renamed into place
// and no file is made after the temporary files are removed.
#include "results.h"

#include "messages.h"
#include "names.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::mutex registry_lock;
bool stopping = false;
std::vector<temporary_file*> temporaries;
std::vector<pid_t> children;
std::atomic<unsigned long long> next_number{0};

void unregister(temporary_file& file) {
    temporaries.erase(std::remove(temporaries.begin(), temporaries.end(), &file), temporaries.end());
}

// Renames over nothing only, where the system can: what appears at the
// name between the look and the rename is then left alone too.
int rename_over_nothing(int folder, const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
    if (renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0)
        return 0;
    // File systems without it: the plain rename, which never writes through
    // a link either, and fails over a folder.
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
#endif
    return renameat(folder, from, folder, to);
}

}  // namespace

bool make_temporary(int folder, temporary_file& file) {
    const std::lock_guard<std::mutex> hold(registry_lock);
    if (stopping) {
        errno = 0;
        return false;
    }
    // A name no file has: this run's number, and the next count.
    for (;;) {
        file.name = temporary_name(static_cast<long>(getpid()), next_number++);
        file.fd = openat(folder, file.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file.fd >= 0)
            break;
        if (errno != EEXIST)
            return false;
    }
    file.folder = folder;
    temporaries.push_back(&file);
    return true;
}

void discard_temporary(temporary_file& file) {
    const std::lock_guard<std::mutex> hold(registry_lock);
    if (file.fd >= 0)
        close(file.fd);
    file.fd = -1;
    if (!stopping)
        unlinkat(file.folder, file.name.c_str(), 0);
    unregister(file);
}

placing place_result(temporary_file& file, const char* result, const char** what) {
    const std::lock_guard<std::mutex> hold(registry_lock);
    placing outcome = placing::failed;
    int error = 0;
    struct stat st;
    if (stopping) {
        error = EINTR;
    } else if (fstatat(file.folder, result, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISREG(st.st_mode)) {
            outcome = renameat(file.folder, file.name.c_str(), file.folder, result) == 0 ? placing::placed : placing::failed;
        } else {
            outcome = placing::taken;
            *what = file_kind(st.st_mode);
        }
    } else if (errno == ENOENT) {
        outcome = rename_over_nothing(file.folder, file.name.c_str(), result) == 0 ? placing::placed : placing::failed;
        if (outcome == placing::failed && errno == EEXIST) {
            outcome = placing::taken;
            *what = "a file made meanwhile";
        }
    }
    if (outcome == placing::failed && error == 0)
        error = errno;
    if (outcome != placing::placed && !stopping)
        unlinkat(file.folder, file.name.c_str(), 0);
    unregister(file);
    errno = error;
    return outcome;
}

bool register_child(pid_t child) {
    const std::lock_guard<std::mutex> hold(registry_lock);
    if (stopping)
        return false;
    children.push_back(child);
    return true;
}

void unregister_child(pid_t child) {
    const std::lock_guard<std::mutex> hold(registry_lock);
    children.erase(std::remove(children.begin(), children.end(), child), children.end());
}

void start_signal_watch(void (*on_stop)(int signal)) {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    std::thread([stops, on_stop] {
        int signal = 0;
        while (sigwait(&stops, &signal) != 0) {
        }
        // The lock is never given back: the process ends holding it.
        registry_lock.lock();
        stopping = true;
        for (const pid_t child : children)
            kill(child, SIGTERM);
        for (const temporary_file* file : temporaries)
            unlinkat(file->folder, file->name.c_str(), 0);
        on_stop(signal);
        _exit(128 + signal);
    }).detach();
}
