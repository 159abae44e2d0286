// togray as a child process: started with posix_spawn (safe beside threads),
// its messages read from a pipe, its end waited for.
#include "pnm.h"

#include "messages.h"
#include "results.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Looks for an executable togray and converts one input by running it. The path that find_togray
// returns, empty when there is none, is what run_togray starts. Image data passes straight between
// the child and the caller's two descriptors; only its standard error comes through this process.
// The child stays in the registry of results.h from just after its start until it has been waited
// for, so a stop can end it. Success is judged by exit status and result size together.
extern char** environ;

namespace {

// What togray says is one line; more than this is not kept.
constexpr std::size_t max_message = 4096;

bool is_program(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // A slash at index 0 is kept, so "/togray" gives "/", while "/usr/bin/togray" gives
    // "/usr/bin".
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// The first line of a message, without togray's own prefixes.
std::string first_line(std::string text) {
    const std::size_t end = text.find('\n');
    if (end != std::string::npos)
        text.resize(end);
    // The longer prefix comes first: the shorter one matches the same text and would leave
    // "standard input: " behind.
    for (const char* prefix : {"togray: standard input: ", "togray: "})
        if (text.starts_with(prefix)) {
            text.erase(0, std::strlen(prefix));
            break;
        }
    return text;
}

}  // namespace

std::string find_togray(const char* argv0) {
    char self[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string here;
    if (length > 0)
        here = folder_of(std::string(self, static_cast<std::size_t>(length)));
    else if (std::strchr(argv0, '/') != nullptr)
        here = folder_of(argv0);
    if (!here.empty() && is_program(here + "/togray"))
        return here + "/togray";
    // The PATH's folders, split at colons; an empty one is the current folder.
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return "";
    const std::string_view folders(path);
    // The bound is inclusive so that an empty last folder counts: "a:" has size 2, and after "a"
    // start is 2, which yields "" and so "./togray"; start 3 ends the loop.
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t colon = std::min(folders.find(':', start), folders.size());
        const std::string_view folder = folders.substr(start, colon - start);
        std::string candidate(folder.empty() ? std::string_view(".") : folder);
        candidate += "/togray";
        if (is_program(candidate))
            return candidate;
        start = colon + 1;
    }
    return "";
}

bool run_togray(const std::string& togray, int source, int result, std::string& why) {
    int message_pipe[2];
    // Close-on-exec keeps the write end out of children that other threads start; one holding it
    // would delay the end of file here. The copies made by adddup2 stay open in togray.
    if (pipe2(message_pipe, O_CLOEXEC) != 0) {
        why = "cannot start togray: " + reason_for(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, source, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, result, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, message_pipe[1], STDERR_FILENO);
    // The child starts with no signal blocked and the default action for
    // those this process blocks or ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&defaults, signal);
    // A signal mask survives exec: with SIGTERM still blocked, the one sent on a stop would stay
    // pending in togray.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char name[] = "togray";
    char* arguments[] = {name, nullptr};
    pid_t child = 0;
    const int spawn_error = posix_spawn(&child, togray.c_str(), &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The read loop below sees end of file only once this process's own write end is closed too.
    close(message_pipe[1]);
    if (spawn_error != 0) {
        close(message_pipe[0]);
        why = "cannot start togray: " + reason_for(spawn_error);
        return false;
    }
    // Even when the run is stopping, the child is still read from and waited for below.
    if (!register_child(child))
        kill(child, SIGTERM);

    std::string message;
    char buffer[512];
    for (;;) {
        const ssize_t got = read(message_pipe[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // Past the limit the pipe is still drained, since a full one would block togray. The check
        // precedes the append, so 4095 bytes held can grow to 4607.
        if (message.size() < max_message)
            message.append(buffer, static_cast<std::size_t>(got));
    }
    close(message_pipe[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    unregister_child(child);

    struct stat written;
    // The size counts whatever the file holds, so `result` must be empty on entry.
    const bool wrote = fstat(result, &written) == 0 && written.st_size > 0;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && wrote)
        return true;
    why = first_line(message);
    if (why.empty())
        why = WIFSIGNALED(status) ? "togray ended by signal " + std::to_string(WTERMSIG(status))
              : wrote           ? "togray failed"
                                : "holds no image";
    return false;
}
