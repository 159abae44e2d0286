/*
 * Runs the togray binary for tests and collects its exit status, output and error text. Each test
 * gets a directory that SetUp makes and TearDown removes; shell writes the input there as "in",
 * runs a command line and reads back "out" and "err". The run and piped methods differ in whether
 * the program reads a file or a pipe. Outside Windows, start_program spawns the binary without a
 * shell, and its result goes to status_of to be waited for.
 */
#include "process_harness.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <process.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
int process_id() {
    return _getpid();
}
#else
int process_id() {
    return static_cast<int>(getpid());
}
#endif

}  // namespace

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

void program::SetUp() {
    // The process id keeps test processes that run at the same time out of each other's files.
    dir_ = testing::TempDir() + "togray_program_" + std::to_string(process_id());
    std::filesystem::create_directories(dir_);
}

void program::TearDown() {
    // With an error code, a failed removal does not throw out of the teardown.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

outcome program::shell(std::string command, const std::string& input) const {
    write_file(path("in"), input);
#ifdef _WIN32
    for (std::size_t at; (at = command.find("$TOGRAY")) != std::string::npos;)
        command.replace(at, 7, TOGRAY_BINARY);
    // The redirections apply to the last command of a pipeline.
    const std::string line = "cd /d \"" + dir_ + "\" && " + command + " >out 2>err";
    const int status = std::system(line.c_str());
#else
    // The braces make the redirections cover the whole command, not just its last part.
    const std::string line = "cd '" + dir_ + "' && TOGRAY='" TOGRAY_BINARY "' && { " + command + " ; } >out 2>err";
    const int raw = std::system(line.c_str());
    // Death by signal 11 gives 139, the number a shell reports for it too.
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
#endif
    outcome o;
    o.status = status;
    o.out = read_file(path("out"));
    o.err = read_file(path("err"));
    return o;
}

outcome program::run(const std::string& arguments, const std::string& input) const {
    return shell("\"$TOGRAY\" " + arguments + " <in", input);
}

outcome program::piped(const std::string& arguments, const std::string& input) const {
#ifdef _WIN32
    // cmd makes its pipelines through temporary files; a pipe from this
    // process is a real one.
    const std::string line = "cd /d \"" + dir_ + "\" && \"" TOGRAY_BINARY "\" " + arguments + " >out 2>err";
    FILE* pipe = _popen(line.c_str(), "wb");
    if (pipe == nullptr)
        return {};
    std::fwrite(input.data(), 1, input.size(), pipe);
    outcome o;
    o.status = _pclose(pipe);
    o.out = read_file(path("out"));
    o.err = read_file(path("err"));
    return o;
#else
    // A pipeline's status is that of its last command, so the program's and not cat's.
    return shell("cat in | \"$TOGRAY\" " + arguments, input);
#endif
}

void expect_error(const outcome& o, const std::string& fragment, const std::string& completed_output) {
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, completed_output);
    EXPECT_EQ(o.err.rfind("togray: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(fragment), std::string::npos) << "got: " << o.err << "wanted: " << fragment;
    // The first newline must be the last byte, so the message is exactly one line. Empty text
    // would pass here, but fails the prefix check above.
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
}

#ifndef _WIN32
pid_t start_program(std::vector<std::string> arguments, int input, int output, const std::string& error_file,
                    std::initializer_list<int> closed) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, 0);
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&actions, output, 1);
    posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Actions run in the order added, so descriptors are closed after their copies became 0 and 1.
    // A child that kept a pipe's write end would never see the end of its own input.
    for (const int fd : closed)
        posix_spawn_file_actions_addclose(&actions, fd);
    std::string program = TOGRAY_BINARY;
    std::vector<char*> argv = {program.data()};
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? child : -1;
}

int status_of(pid_t child, rusage* usage) {
    int status = 0;
    // A failed start, passed on as -1, gives -1 here without waiting. Waiting reaps the child, so
    // ask once per child.
    if (child < 0 || wait4(child, &status, 0, usage) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif
