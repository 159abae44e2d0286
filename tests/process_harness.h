// The program run as a process, for the tests that start it: its outcome
// (status and standard streams), a fixture with a folder of its own and ways
// to start the program there through the shell (POSIX) or cmd (Windows), and
// on POSIX systems without a shell, on given descriptors.
#ifndef TOGRAY_TESTS_PROCESS_HARNESS_H
#define TOGRAY_TESTS_PROCESS_HARNESS_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/types.h>
#endif

// AddressSanitizer's shadow memory cannot run under an address-space limit:
// tests that set one use the sanitizer's own limits instead.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool address_sanitizer = true;
#else
inline constexpr bool address_sanitizer = false;
#endif
#else
inline constexpr bool address_sanitizer = false;
#endif

struct outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// A test of the program, in a folder of its own that is removed afterwards.
class program : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // Runs a command in which "$TOGRAY" names the program, with `input` as a
    // file named "in" in the working folder, and stdout and stderr captured
    // unless the command redirects them itself.
    outcome shell(std::string command, const std::string& input = "") const;

    // The program with these arguments, reading `input` on standard input.
    outcome run(const std::string& arguments, const std::string& input = "") const;

    // The program with these arguments, reading `input` through a pipe.
    outcome piped(const std::string& arguments, const std::string& input) const;

    std::string dir_;
};

// A one-line error with status 1, after the images completed before it.
void expect_error(const outcome& o, const std::string& fragment, const std::string& completed_output = "");

#ifndef _WIN32
// Starts the program with `arguments` (no shell), on these descriptors for
// its standard input and output (-1: the test's own), with standard error
// to the file `error_file`; the descriptors in `closed` are closed in it.
// Returns its process id, or -1.
pid_t start_program(std::vector<std::string> arguments, int input, int output, const std::string& error_file,
                    std::initializer_list<int> closed);

// The status a started program ends with, as a shell gives it; and, given
// `usage`, the resources it used.
int status_of(pid_t child, rusage* usage = nullptr);
#endif

#endif
