// The program run as a process: arguments, standard streams, exit status,
// whole streams of images compared with independently computed output. The
// commands are shell commands on POSIX systems and cmd commands on Windows;
// tests of what only one of them can do (an address-space limit, SIGPIPE,
// /dev/full, a handle left closed) are marked as such.
#include "expected_luminance.h"
#include "library_harness.h"
#include "process_harness.h"
#include "system_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#ifdef __linux__
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#endif
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace {

using std::string_literals::operator""s;

const std::string red_green = "P6\n2 1\n255\n\xff\x00\x00\x00\xff\x00"s;
const std::string red_green_gray = "P5\n2 1\n255\n\x4c\x95"s;

TEST_F(program, reads_standard_input_a_dash_or_a_named_file) {
    for (const char* arguments_text : {"", "-", "in", "--plain -- in"}) {
        const std::string arguments = arguments_text;
        const outcome o = run(arguments, red_green);
        EXPECT_EQ(o.status, 0) << arguments << o.err;
        EXPECT_EQ(o.err, "");
        if (arguments.find("--plain") == std::string::npos)
            EXPECT_EQ(o.out, red_green_gray) << arguments;
        else
            EXPECT_EQ(o.out, "P2\n2 1\n255\n76 149\n");
    }
}

TEST_F(program, more_than_one_argument_is_a_usage_error) {
    write_file(path("a"), red_green);
    expect_error(run("a a"), "togray: The only argument is the (optional) input filename (to convert several files, "
                             "see FOLDERS in togray(1))\n");
    expect_error(run("--plain a a"), "The only argument is the (optional) input filename");
}

TEST_F(program, options) {
    const outcome help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: togray"), std::string::npos);
    for (const char* option : {"--plain", "--help", "--version", "--"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_EQ(run("-h").out, help.out);

    const outcome version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "togray " TOGRAY_VERSION "\n");

    expect_error(run("-x"), "unknown option '-x' (try 'togray --help')");
    expect_error(run("--plain --colour"), "unknown option '--colour'");
    // After "--", a name that looks like an option is a file name.
    expect_error(run("-- -x"), "togray: -x: cannot open: No such file or directory");
}

TEST_F(program, empty_stream_writes_nothing_and_succeeds) {
    for (const std::string& input : {""s, "\n \n"s}) {
        const outcome o = run("", input);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "");
    }
}

TEST_F(program, three_images_come_out_in_order_with_their_own_headers) {
    const std::string input = red_green + "P3 1 1 300\n300 300 300\n" + "P6 1 0 15\n";
    const outcome o = run("", input);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, red_green_gray + "P5\n1 1\n300\n\x01\x2c"s + "P5\n1 0\n15\n");
    // Plain images after the first start after a blank line.
    const outcome plain = run("--plain", input);
    EXPECT_EQ(plain.out, "P2\n2 1\n255\n76 149\n\nP2\n1 1\n300\n300\n\nP2\n1 0\n15\n");
}

TEST_F(program, width_height_and_maxval_pass_through) {
    const outcome o = run("", "P3 3 2 15\n15 15 15 0 0 0 15 0 0\n1 1 1 2 2 2 0 0 15\nP6 0 4 255\n");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "P5\n3 2\n15\n\x0f\x00\x04\x01\x02\x01"s + "P5\n0 4\n255\n");
}

// An image of no pixels is its header alone, and the stream goes on after
// it: a width of 0 makes rows of nothing, however many rows it declares,
// even a thousand times the largest height (counting through them took
// about a second an image; their time is measured by the benchmarks), and a
// height of 0 makes no rows, however wide (a row of the largest width is
// never allocated for them).
TEST_F(program, images_of_no_pixels_of_any_size) {
    std::string input = "P6 0 1000000 255\nP5 0 3 65535 P6 2147483647 0 65535\n";
    std::string expected = "P5\n0 1000000\n255\nP5\n0 3\n65535\nP5\n2147483647 0\n65535\n";
    for (int image = 0; image < 1000; ++image) {
        input += "P4 0 2147483647\nP4 2147483647 0\n";
        expected += "P5\n0 2147483647\n1\nP5\n2147483647 0\n1\n";
    }
    const outcome o = run("", input + "P3 1 1 9 9 9 9");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, expected + "P5\n1 1\n9\n\x09"s);
}

#ifndef _WIN32
// Each image's two rows are released before the next is looked for: the
// memory that many wide images take is that of one. The address-space limit
// that one image needs is found first, in steps of 16 MiB (an emulator that
// runs the program needs much more than the program does); 24 of them must
// then fit in 64 MiB more, where keeping either row of each (8 or 24 MB)
// would take 184 MB more at the least. Under an emulator the space a run
// takes varies by some 64 MiB from run to run, so a limit counts as enough
// for one image only when all of 3 runs fit in it, and the 24 images get 3
// tries: a leak needs more than both margins together. AddressSanitizer
// cannot run so limited: its leak check at the end fails the run instead.
TEST_F(program, memory_stays_flat_over_many_wide_images) {
    constexpr int images = 24;
    constexpr std::size_t width = 2000000, row_bytes = width / 8;
    std::string one, many;
    // Appended piece by piece: GCC 12 for s390x warns falsely (-Wrestrict)
    // on a string literal + std::string here.
    for (int i = 0; i < images; ++i) {
        many += "P4\n";
        many += std::to_string(width);
        many += " 1\n";
        many.append(row_bytes, static_cast<char>(0x55 + i));
    }
    write_file(path("one"), many.substr(0, many.size() / images));
    write_file(path("many"), many);
    if (address_sanitizer) {
        const outcome o = shell("\"$TOGRAY\" many > /dev/null");
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, "");
        return;
    }
    constexpr int step_kib = 16 * 1024, largest_kib = 4 * 1024 * 1024;
    const auto converts_within = [&](int limit_kib, const char* file) {
        std::string command = "ulimit -v ";
        command += std::to_string(limit_kib);
        command += "; \"$TOGRAY\" ";
        command += file;
        command += " > /dev/null";
        return shell(command).status == 0;
    };
    constexpr int runs = 3, margin_kib = 4 * step_kib;
    const auto converts_every_run = [&](int limit_kib, const char* file) {
        for (int run = 0; run < runs; ++run)
            if (!converts_within(limit_kib, file))
                return false;
        return true;
    };
    const auto converts_in_some_run = [&](int limit_kib, const char* file) {
        for (int run = 0; run < runs; ++run)
            if (converts_within(limit_kib, file))
                return true;
        return false;
    };
    int needed_kib = step_kib;
    while (needed_kib < largest_kib && !converts_every_run(needed_kib, "one"))
        needed_kib += step_kib;
    ASSERT_LT(needed_kib, largest_kib);
    EXPECT_TRUE(converts_in_some_run(needed_kib + margin_kib, "many"))
        << "one image converts within " << needed_kib << " KiB";
}
#endif

// What follows the last image is counted and shown when it is no image;
// through a pipe, counting stops at a megabyte, so that an endless source
// cannot keep the run going.
TEST_F(program, junk_after_the_last_image_is_counted) {
    const std::string input = red_green + std::string(2000000, '\0');
    expect_error(run("", input),
                 "togray: standard input: 2000000 bytes after image 1 are not an image, starting with byte 0x00\n",
                 red_green_gray);
    expect_error(piped("", input),
                 "togray: standard input: more than 1048576 bytes after image 1 are not an image, starting with "
                 "byte 0x00\n",
                 red_green_gray);
    // The megabyte itself is still counted; one byte more is not.
    expect_error(piped("", red_green + std::string(1048576, '\0')),
                 "togray: standard input: 1048576 bytes after image 1 are not an image, starting with byte 0x00\n",
                 red_green_gray);
    expect_error(piped("", red_green + std::string(1048577, '\0')),
                 "togray: standard input: more than 1048576 bytes after image 1 are not an image, starting with "
                 "byte 0x00\n",
                 red_green_gray);
}

// An input that is standard output's own file would read back what is
// written and grow without end: it is refused before anything is read or
// written, whether it is named or standard input; another file or a pipe
// into that file is fine. Where the shell can limit the size of the files
// it writes (here to one block, far more than any of them needs), a check
// that fails ends the program at once, rather than the test's time limit.
TEST_F(program, input_file_is_output_file) {
    write_file(path("f"), red_green);
    const std::string in_folder =
#ifdef _WIN32
        "cd /d \"" + dir_ + "\" && \"" TOGRAY_BINARY "\"";
#else
        "cd '" + dir_ + "' && ulimit -f 1 && '" TOGRAY_BINARY "'";
#endif
    struct command_case {
        const char* arguments;
        const char* message;
    } const cases[] = {
        {" f >>f 2>err", "togray: f: input file is output file\n"},
    // cmd under wine cannot open one file for standard input and output at
    // once ("Sharing violation"): there, only a named input can be the file.
#ifndef _WIN32
        {" <f >>f 2>err", "togray: standard input: input file is output file\n"},
        {" - <f 1>>f 2>err", "togray: standard input: input file is output file\n"},
#endif
    };
    for (const command_case& c : cases) {
        const int status = std::system((in_folder + c.arguments).c_str());
        EXPECT_NE(status, 0) << c.arguments;
        EXPECT_EQ(read_file(path("err")), c.message) << c.arguments;
        EXPECT_EQ(read_file(path("f")), red_green) << c.arguments;
    }
    for (const char* arguments : {" f >>g 2>err", " <f >>g 2>err"}) {
        std::filesystem::remove(path("g"));
        EXPECT_EQ(std::system((in_folder + arguments).c_str()), 0) << arguments;
        EXPECT_EQ(read_file(path("g")), red_green_gray) << arguments;
    }
    EXPECT_EQ(piped("", red_green).out, red_green_gray);
#ifndef _WIN32
    // A pipe, named or not, that is both the input and standard output would
    // be read back without end too (a check that fails is killed after 10
    // seconds); a device that is both, such as /dev/null, is fine.
    ASSERT_EQ(shell("mkfifo p").status, 0);
    const struct {
        const char* command;
        const char* message;
    } pipe_cases[] = {
        {"\"$TOGRAY\" p 1<>p", "togray: p: input file is output file\n"},
        {"\"$TOGRAY\" 0<>p 1<>p", "togray: standard input: input file is output file\n"},
        {"\"$TOGRAY\" 0<>p 1>&0", "togray: standard input: input file is output file\n"},
    };
    for (const auto& c : pipe_cases) {
        const outcome o = shell("timeout 10 "s + c.command);
        EXPECT_EQ(o.status, 1) << c.command;
        EXPECT_EQ(o.err, c.message) << c.command;
    }
    const outcome null = shell("\"$TOGRAY\" </dev/null >/dev/null");
    EXPECT_EQ(null.status, 0) << null.err;
#endif
}

#ifndef _WIN32
// The status a started program ends with, or 128 + SIGKILL when it still
// runs after `limit` and is killed: a program that loops fails the test,
// rather than the test's time limit.
int status_within(pid_t child, std::chrono::milliseconds limit) {
    constexpr auto step = std::chrono::milliseconds(10);
    for (auto waited = std::chrono::milliseconds(0); waited < limit; waited += step) {
        int status = 0;
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (ended < 0)
            return -1;
        std::this_thread::sleep_for(step);
    }
    kill(child, SIGKILL);
    return status_of(child);
}

#ifdef __linux__
// Standard input and output that are the two ends of one socket pair would
// convert the program's own output without end: they are refused at once,
// as a pipe that is both is, where the system tells a socket's peer (Linux,
// but not an emulator that cannot open the kernel's socket diagnostics:
// there the test is skipped). One socket as both, as inetd or socat give a
// service, is fine: what is written goes to the other end.
TEST_F(program, a_socket_pair_as_input_and_output) {
    const int diagnostics = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diagnostics < 0)
        GTEST_SKIP() << "no socket diagnostics here: " << std::strerror(errno);
    close(diagnostics);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::uint64_t peer = 0;
    struct stat ends[2];
    ASSERT_EQ(fstat(pair[0], &ends[0]), 0);
    ASSERT_EQ(fstat(pair[1], &ends[1]), 0);
    EXPECT_TRUE(tovrex::unix_socket_peer(pair[0], peer));
    EXPECT_EQ(peer, ends[1].st_ino);
    EXPECT_TRUE(tovrex::unix_socket_peer(pair[1], peer));
    EXPECT_EQ(peer, ends[0].st_ino);
    // An image waits in the pair for a program that would read it.
    ASSERT_EQ(write(pair[1], red_green.data(), red_green.size()), static_cast<ssize_t>(red_green.size()));
    const pid_t looped = start_program({}, pair[0], pair[1], path("err"), {pair[0], pair[1]});
    EXPECT_EQ(status_within(looped, std::chrono::seconds(10)), 1);
    EXPECT_EQ(read_file(path("err")), "togray: standard input: input file is output file\n");
    close(pair[0]);
    close(pair[1]);

    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_EQ(write(pair[1], red_green.data(), red_green.size()), static_cast<ssize_t>(red_green.size()));
    shutdown(pair[1], SHUT_WR);
    const pid_t service = start_program({}, pair[0], pair[0], path("err"), {pair[0], pair[1]});
    close(pair[0]);
    EXPECT_EQ(status_within(service, std::chrono::seconds(10)), 0) << read_file(path("err"));
    std::string out;
    char bytes[256];
    for (ssize_t got; (got = read(pair[1], bytes, sizeof bytes)) > 0;)
        out.append(bytes, static_cast<std::size_t>(got));
    close(pair[1]);
    EXPECT_EQ(out, red_green_gray);

    // Neither a UNIX socket never connected, nor another kind of socket (of
    // which the diagnostics of UNIX sockets know nothing), nor a file has a
    // peer; and asking leaves no descriptor open.
    const auto open_descriptors = [] {
        const std::filesystem::directory_iterator listing("/proc/self/fd");
        return std::distance(begin(listing), end(listing));
    };
    const auto open_before = open_descriptors();
    const int alone = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_FALSE(tovrex::unix_socket_peer(alone, peer));
    close(alone);
    const int internet = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (internet >= 0) {
        EXPECT_FALSE(tovrex::unix_socket_peer(internet, peer));
        close(internet);
    }
    write_file(path("f"), red_green);
    const int file = open(path("f").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_FALSE(tovrex::unix_socket_peer(file, peer));
    close(file);
    EXPECT_EQ(open_descriptors(), open_before);
}
#endif
#endif

// A file that claims more than it holds fails at its header, after the
// images before it have been written in full.
TEST_F(program, a_claim_larger_than_the_file_fails_after_the_images_before_it) {
    expect_error(run("", red_green + "P6 2147483647 2147483647 255\n\x01\x02\x03"s),
                 "togray: standard input: image 2: image of 2147483647 x 2147483647 pixels needs "
                 "13835058042397261827 bytes of raster data, but only 3 bytes follow\n",
                 red_green_gray);
}

// Image bytes that a text stream would change (line feed, carriage return,
// and the byte that ends a text file on Windows) pass unchanged whichever
// way the input comes and the output goes.
TEST_F(program, streams_carry_bytes_unchanged) {
    const std::string raster = "\x0a\x0d\x1a\x0d\x0a\x00\x1a\x1a\xff"s;
    const std::string image = "P5\n9 1\n255\n" + raster;
    const std::string expected = "P5\n9 1\n255\n" + raster;
    for (const std::string& command : {"\"$TOGRAY\" <in"s, "\"$TOGRAY\" - <in"s, "\"$TOGRAY\" in"s}) {
        const outcome o = shell(command, image + image);
        EXPECT_EQ(o.status, 0) << command << ": " << o.err;
        EXPECT_EQ(o.out, expected + expected) << command;
    }
    for (const char* arguments : {"", "-"}) {
        const outcome o = piped(arguments, image + image);
        EXPECT_EQ(o.status, 0) << "through a pipe: " << o.err;
        EXPECT_EQ(o.out, expected + expected) << "through a pipe";
    }
}

TEST_F(program, bad_input_names_the_input_image_and_row) {
    expect_error(run("", "P6 1 1 255\n\x01"s),
                 "togray: standard input: image of 1 x 1 pixels needs 3 bytes of raster data, but only 1 byte follows");
    expect_error(piped("", "P6 1 1 255\n\x01"s), "togray: standard input: row 1: image data ends early");
    expect_error(run("", red_green + "P3 1 2 255 0 0 0 1 1 256"), "togray: standard input: image 2: row 2: column 1: sample 256",
                 red_green_gray);
    write_file(path("bad.ppm"), "P9");
    expect_error(run("bad.ppm"), "togray: bad.ppm: not a PPM, PGM, PBM or PAM image");
    // Another format's file gets the command that makes it readable, with
    // its name where the name is safe in a command (behind "./" when it is
    // relative, so that no tool takes it for an option or a prefix), else
    // with FILE in its place.
    const std::string png = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s;
    write_file(path("photo.png"), png);
    expect_error(run("photo.png"), "togray: photo.png: not a PPM, PGM, PBM or PAM image (it looks like PNG: convert it "
                                   "first, e.g. convert ./photo.png ppm:- | togray)\n");
    write_file(path("my photo's.png"), png);
    expect_error(run("\"my photo's.png\""), "e.g. convert FILE ppm:- | togray)\n");
    write_file(path("-dash.png"), png);
    expect_error(run("-- -dash.png"), "e.g. convert ./-dash.png ppm:- | togray)\n");
    // A name that the message cannot show as it is (a control character, or
    // so long that its start is left out) is no name for a command: FILE.
#ifndef _WIN32
    write_file(path("tab\tname.png"), png);
    expect_error(run("\"tab\tname.png\""), "togray: tab?name.png: not a PPM, PGM, PBM or PAM image (it looks like "
                                            "PNG: convert it first, e.g. convert FILE ppm:- | togray)\n");
    const std::string folder(150, 'f'), name = folder + "/" + std::string(150, 'n') + ".png";
    std::filesystem::create_directory(path(folder));
    write_file(path(name), png);
    expect_error(run(name), "e.g. convert FILE ppm:- | togray)\n");
    // Nor is a name with '=', after which zsh may expand "=ls" or "~".
    write_file(path("a==ls.png"), png);
    expect_error(run("a==ls.png"), "togray: a==ls.png: not a PPM, PGM, PBM or PAM image (it looks like PNG: convert it "
                                   "first, e.g. convert FILE ppm:- | togray)\n");
#endif
    // A PAM of a tuple type not read gets its command with the name too.
    write_file(path("print.pam"), "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n\0\xff\xff\0"s);
    expect_error(run("print.pam"), "togray: print.pam: TUPLTYPE 'CMYK' is not read: convert it to RGB first, e.g. "
                                   "convert ./print.pam -colorspace sRGB ppm:- | togray\n");
    // Standard input is FILE too, and QOI, which ImageMagick 6 does not
    // read, gets ffmpeg's command.
    expect_error(run("", "qoif\0\0\0\x01"s), "togray: standard input: not a PPM, PGM, PBM or PAM image (it looks like "
                                          "QOI: convert it first, e.g. ffmpeg -i FILE -f image2pipe -vcodec ppm - | "
                                          "togray)\n");
    expect_error(run("missing.ppm"), "togray: missing.ppm: cannot open: No such file or directory");
    expect_error(run("\"\""), "togray: the file name is empty\n");
    expect_error(run("."), "togray: .: is a directory");
#ifndef _WIN32
    // A name that exists and cannot be opened, and is no directory: a socket.
    const std::string socket_path = path("socket");
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    socket_path.copy(address.sun_path, socket_path.size());
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(listener);
    expect_error(run("socket"), "togray: socket: cannot open: No such device or address\n");
#endif
}

#ifndef _WIN32
TEST_F(program, read_errors_are_never_taken_for_the_end) {
    expect_error(shell("\"$TOGRAY\" < ."), "togray: standard input: read error: Is a directory");
    expect_error(shell("\"$TOGRAY\" <&-"), "togray: standard input: not open\n");
}

TEST_F(program, write_failures_are_reported) {
    write_file(path("img"), red_green);
    // What standard error says, after the program's status: a full device,
    // a closed standard output, and the help text that cannot go out either.
    const struct {
        const char* command;
        const char* error;
    } cases[] = {
        {"\"$TOGRAY\" img >/dev/full", "togray: standard output: write error: No space left on device\n"},
        {"\"$TOGRAY\" img >&-", "togray: standard output: write error: Bad file descriptor\n"},
        {"\"$TOGRAY\" --help >/dev/full", "togray: standard output: write error: No space left on device\n"},
    };
    for (const auto& c : cases) {
        shell(c.command + " 2>err2; echo $? >status"s);
        EXPECT_EQ(read_file(path("status")), "1\n") << c.command;
        EXPECT_EQ(read_file(path("err2")), c.error) << c.command;
    }
}

// Runs the program on pipes for its standard input and output that are
// both non-blocking, as a parent process may leave them: a slow writer
// feeds `input` in small pieces, and a slow reader starts late, so that the
// program finds its input empty and its output full again and again.
outcome run_on_non_blocking_pipes(const std::string& folder, const std::string& input) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0 || fcntl(in[0], F_SETFL, O_NONBLOCK) != 0 ||
        fcntl(out[1], F_SETFL, O_NONBLOCK) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, (folder + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (const int fd : {in[0], in[1], out[0], out[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    // A program that ends early must fail the test, not end it by SIGPIPE
    // when the writer feeds on; the program itself keeps SIGPIPE's default.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t default_signals;
    sigemptyset(&default_signals);
    sigaddset(&default_signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &default_signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    char program[] = TOGRAY_BINARY;
    char* argv[] = {program, nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program, &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(in[0]);
    close(out[1]);
    // A program that hangs (say, one that takes the end of its input for
    // "not ready" and waits for it again and again) is killed after far
    // longer than any build takes, and so fails the test rather than its
    // time limit.
    constexpr auto longest_run = std::chrono::seconds(60);
    std::mutex watch;
    std::condition_variable run_ended;
    bool ended = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(watch);
        if (!run_ended.wait_for(lock, longest_run, [&] { return ended; }) && spawned == 0)
            kill(child, SIGKILL);
    });
    constexpr std::size_t piece = 4096;
    std::thread writer([&] {
        for (std::size_t at = 0; spawned == 0 && at < input.size(); at += piece) {
            const std::size_t size = std::min(piece, input.size() - at);
            if (write(in[1], input.data() + at, size) != static_cast<ssize_t>(size))
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        close(in[1]);
    });
    outcome o;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    char bytes[piece];
    for (ssize_t got; (got = read(out[0], bytes, sizeof bytes)) > 0;) {
        o.out.append(bytes, static_cast<std::size_t>(got));
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    close(out[0]);
    writer.join();
    {
        // Before the wait: a child that was waited for may not be killed.
        const std::lock_guard<std::mutex> lock(watch);
        ended = true;
    }
    run_ended.notify_one();
    watchdog.join();
    int status = 0;
    if (spawned == 0 && waitpid(child, &status, 0) == child)
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.err = read_file(folder + "/err");
    std::signal(SIGPIPE, previous);
    return o;
}

// A descriptor that is not ready is waited for: no read or write error, and
// every byte arrives once, in order.
TEST_F(program, non_blocking_standard_input_and_output) {
    std::mt19937 random(15);
    std::string input = "P6 1000 1000 255\n";
    for (int i = 0; i < 3000000; ++i)
        input += static_cast<char>(random());
    input += "P5 2000 1000 65535\n" + std::string(4000000, '\x5a');
    const outcome expected = run("", input);
    ASSERT_EQ(expected.status, 0) << expected.err;
    const outcome o = run_on_non_blocking_pipes(dir_, input);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out.size(), expected.out.size());
    EXPECT_TRUE(o.out == expected.out);
}

// The help and the version go out as images do: a non-blocking standard
// output that is full when they are written is waited for.
TEST_F(program, help_and_version_wait_for_a_full_non_blocking_output) {
    for (const char* option : {"--help", "--version"}) {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        ASSERT_EQ(fcntl(out[1], F_SETFL, O_NONBLOCK), 0);
        // Fill the pipe: writes of this size go in whole or not at all.
        const std::string piece(PIPE_BUF, 'x');
        std::size_t filled = 0;
        while (write(out[1], piece.data(), piece.size()) == static_cast<ssize_t>(piece.size()))
            filled += piece.size();
        const pid_t child = start_program({option}, -1, out[1], path("err"), {out[0], out[1]});
        close(out[1]);
        ASSERT_GT(child, 0);
        // The program finds its output full for a while.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::string bytes;
        char chunk[4096];
        for (ssize_t got; (got = read(out[0], chunk, sizeof chunk)) > 0;)
            bytes.append(chunk, static_cast<std::size_t>(got));
        close(out[0]);
        EXPECT_EQ(status_of(child), 0) << option << ": " << read_file(path("err"));
        EXPECT_EQ(read_file(path("err")), "") << option;
        ASSERT_GE(bytes.size(), filled);
        EXPECT_EQ(bytes.substr(filled), run(option).out) << option;
    }
}

// An input that is not ready is waited for in poll, not asked again and
// again: a program that waits over a second for its first byte spends a
// few milliseconds of processor time, where one that spins spends most of
// that second, even on a busy machine.
TEST_F(program, an_input_that_is_not_ready_is_waited_for_without_spinning) {
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(fcntl(in[0], F_SETFL, O_NONBLOCK), 0);
    const int out = open(path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(out, 0);
    const pid_t child = start_program({}, in[0], out, path("err"), {in[0], in[1], out});
    close(in[0]);
    close(out);
    ASSERT_GT(child, 0);
    constexpr auto wait = std::chrono::milliseconds(1500);
    std::this_thread::sleep_for(wait);
    const std::string image = "P5 1 1 255\n\x7f";
    EXPECT_EQ(write(in[1], image.data(), image.size()), static_cast<ssize_t>(image.size()));
    close(in[1]);
    rusage usage{};
    EXPECT_EQ(status_of(child, &usage), 0) << read_file(path("err"));
    EXPECT_EQ(read_file(path("out")), "P5\n1 1\n255\n\x7f");
    // A third of the wait: far above a waiting program's start-up, even
    // under an emulator or a sanitizer, and far below a spinning one's.
    const double seconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    EXPECT_LT(seconds, 0.5) << "processor time while waiting " << std::chrono::milliseconds(wait).count()
                            << " ms for input";
}

// What a run of the program on a terminal shows: its status, what reached
// the terminal, and its standard error.
struct terminal_outcome {
    int status = -1;
    std::string screen;
    std::string err;
};

// Runs the program with `arguments` (no shell) with a pseudo-terminal for
// standard output, and for standard input too when `typing`; standard
// input is otherwise the file "in" holding `input`, and standard output the
// file "out" when the terminal is standard input alone.
terminal_outcome run_on_a_terminal(const std::string& folder, std::vector<std::string> arguments, bool typing,
                                   bool output_to_terminal, const std::string& input = "") {
    terminal_outcome o;
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0)
        return o;
    const std::string terminal_name = ptsname(terminal);
    write_file(folder + "/in", input);
    const int in = typing ? open(terminal_name.c_str(), O_RDONLY | O_NOCTTY) : open((folder + "/in").c_str(), O_RDONLY);
    const int out = output_to_terminal ? open(terminal_name.c_str(), O_WRONLY | O_NOCTTY)
                                       : open((folder + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A program that waits for typing is killed after 10 seconds.
    o.status = status_within(start_program(arguments, in, out, folder + "/err", {terminal, in, out}),
                             std::chrono::seconds(10));
    close(in);
    close(out);
    // What the terminal holds: its line discipline ends lines with CR LF.
    fcntl(terminal, F_SETFL, O_NONBLOCK);
    char chunk[4096];
    for (ssize_t got; (got = read(terminal, chunk, sizeof chunk)) > 0;)
        for (ssize_t i = 0; i < got; ++i)
            if (chunk[i] != '\r')
                o.screen += chunk[i];
    close(terminal);
    o.err = read_file(folder + "/err");
    return o;
}

// Raw images are not written to a terminal, which they would garble, and a
// terminal on standard input is no source of images: both are refused at
// once, with nothing written. Plain images go to a terminal as text.
TEST_F(program, terminals_get_no_raw_images_and_give_none) {
    write_file(path("img"), red_green);
    const terminal_outcome raw = run_on_a_terminal(dir_, {path("img")}, false, true);
    EXPECT_EQ(raw.status, 1);
    EXPECT_EQ(raw.screen, "");
    EXPECT_EQ(raw.err, "togray: standard output is a terminal, which raw PGM would garble: redirect it to a file or "
                       "a pipe, or use --plain\n");

    const terminal_outcome plain = run_on_a_terminal(dir_, {"--plain", path("img")}, false, true);
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.screen, "P2\n2 1\n255\n76 149\n");

    for (const bool output_to_terminal : {false, true}) {
        const terminal_outcome typed = run_on_a_terminal(dir_, {}, true, output_to_terminal);
        EXPECT_EQ(typed.status, 1);
        EXPECT_EQ(typed.screen, "");
        EXPECT_EQ(typed.err, "togray: standard input is a terminal, where images are expected: name a file, or pipe "
                             "images in (try 'togray --help')\n");
    }
    // A file named is read, whatever standard input is.
    const terminal_outcome named = run_on_a_terminal(dir_, {path("img")}, true, false);
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(read_file(path("out")), red_green_gray);
    // A terminal named as the file is refused as standard input is: here
    // standard input's, and standard output's, each opened by its name.
    for (const bool typing : {true, false}) {
        const char* name = typing ? "/dev/stdin" : "/dev/stdout";
        const terminal_outcome terminal = run_on_a_terminal(dir_, {name}, typing, !typing, red_green);
        EXPECT_EQ(terminal.status, 1) << name;
        EXPECT_EQ(terminal.screen, "") << name;
        EXPECT_EQ(terminal.err, "togray: "s + name + ": is a terminal, where images are expected: name an image file, or "
                                "pipe images in (try 'togray --help')\n");
    }
}

// A file that another process cuts short while togray reads it ends the run
// with one line and status 1, as any input that ends early does. togray has
// read part of the file when it waits for its reader, which starts late.
TEST_F(program, a_file_cut_short_while_it_is_read_ends_the_run) {
    std::string image = "P6\n2000 2000\n255\n";
    image.resize(image.size() + 2000 * 2000 * 3, '\x7f');
    write_file(path("big.ppm"), image);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const std::string name = path("big.ppm");
    const pid_t child = start_program({name}, -1, out[1], path("err"), {out[0], out[1]});
    close(out[1]);
    ASSERT_GT(child, 0);
    // Wait until the pipe is full: togray waits to write, its first rows read.
    for (int waited = 0, queued = 0; waited < 2000 && queued < 65536; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ioctl(out[0], FIONREAD, &queued);
    }
    ASSERT_EQ(truncate(name.c_str(), 1048576), 0);
    std::string bytes;
    char chunk[65536];
    for (ssize_t got; (got = read(out[0], chunk, sizeof chunk)) > 0;)
        bytes.append(chunk, static_cast<std::size_t>(got));
    close(out[0]);
    EXPECT_EQ(status_of(child), 1);
    // Row 175 of 2000 pixels of 3 bytes, after 17 bytes of header, holds
    // the file's last byte, and 1519 whole pixels.
    EXPECT_EQ(read_file(path("err")), "togray: " + name + ": row 175: image data ends early (1519 of 2000 pixels read)\n");
    EXPECT_LE(bytes.size(), 17u + 175u * 2000u);
}

// The end of a non-blocking input is the end, even when the read before it
// found the pipe not ready: a raster cut short there is reported, not
// waited for.
TEST_F(program, non_blocking_input_that_ends_inside_a_raster) {
    std::string input = "P6 1000 1000 255\n";
    input.append(2999999, '\x33');
    const outcome o = run_on_non_blocking_pipes(dir_, input);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "togray: standard input: row 1000: image data ends early (999 of 1000 pixels read)\n");
}

// A reader that goes away ends togray by SIGPIPE, as it does any filter,
// rather than by an error message or a success status.
TEST_F(program, a_closed_pipe_ends_it_like_any_filter) {
    // Whoever runs the tests may ignore SIGPIPE, and children inherit that.
    std::signal(SIGPIPE, SIG_DFL);
    std::string image = "P6 1000 1000 255\n";
    image.append(3000000, '\x7f');
    const outcome o = shell("( \"$TOGRAY\" <in; echo $? >status ) | head -c 1 >/dev/null", image);
    EXPECT_EQ(read_file(path("status")), "141\n");
    EXPECT_EQ(o.err, "");
}
#else
// Runs the program with no standard input at all, its standard output and
// error going to the files "out" and "err".
outcome run_without_standard_input(const std::string& folder, const std::string& arguments) {
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    const auto create = [&](const char* name) {
        return CreateFileA((folder + "/" + name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = create("out");
    startup.hStdError = create("err");
    std::string command = "\"" TOGRAY_BINARY "\" " + arguments;
    PROCESS_INFORMATION process = {};
    outcome o;
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &startup,
                       &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD status = 0;
        GetExitCodeProcess(process.hProcess, &status);
        o.status = static_cast<int>(status);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    o.out = read_file(folder + "/out");
    o.err = read_file(folder + "/err");
    return o;
}

TEST_F(program, a_missing_standard_input_is_reported) {
    expect_error(run_without_standard_input(dir_, ""), "togray: standard input: not open\n");
}

// Windows has no SIGPIPE: a reader that goes away leaves a write error,
// which says what happened.
TEST_F(program, a_closed_pipe_downstream_is_a_write_error) {
    std::string image = "P6 1000 1000 255\n";
    image.append(3000000, '\x7f');
    write_file(path("big"), image);
    const std::string line = "cd /d \"" + dir_ + "\" && \"" TOGRAY_BINARY "\" big 2>err";
    FILE* pipe = _popen(line.c_str(), "rb");
    ASSERT_NE(pipe, nullptr);
    char first[16];
    ASSERT_EQ(std::fread(first, 1, sizeof first, pipe), sizeof first);
    const int status = _pclose(pipe);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(read_file(path("err")), "togray: standard output: write error: the reader has gone away (broken pipe)\n");
}
#endif

// The sample image that the repository ships converts to its golden files,
// raw and plain, whatever the vector level the processor picks.
TEST_F(program, the_sample_image_gives_its_golden_output) {
    for (const char* arguments : {"", "--plain"}) {
        const outcome o = shell("\"$TOGRAY\" "s + arguments + " \"" TOGRAY_SOURCE_DIR "/samples/sample.ppm\"");
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, read_file(TOGRAY_SOURCE_DIR "/tests/golden/sample"s + (*arguments ? "-plain" : "") + ".pgm"))
            << arguments;
    }
}

std::string big_endian(sample v, sample maxval) {
    if (maxval < 256)
        return std::string(1, static_cast<char>(v));
    return {static_cast<char>(v >> 8), static_cast<char>(v & 0xff)};
}

// Random streams of raw and plain colour and gray images at the maxvals
// where the methods and sample sizes change.
TEST_F(program, random_streams_match_the_luminance_of_every_pixel) {
    std::mt19937 random(20261215);
    const sample maxvals[] = {1, 15, 255, 256, 300, 65535};
    for (int stream = 0; stream < 8; ++stream) {
        std::string input, expected;
        std::vector<sample> expected_values;
        for (int image = 0; image < 12; ++image) {
            const sample maxval = maxvals[random() % 6];
            const int cols = static_cast<int>(random() % 101), rows = static_cast<int>(random() % 5);
            const char format = "2356"[random() % 4];
            const bool gray = format == '2' || format == '5', plain = format < '4';
            input += "P"s + format + "\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n" +
                     std::to_string(maxval) + "\n";
            expected += "P5\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n" + std::to_string(maxval) + "\n";
            expected_values.push_back(static_cast<sample>(cols));
            expected_values.push_back(static_cast<sample>(rows));
            expected_values.push_back(maxval);
            for (int i = 0; i < cols * rows; ++i) {
                sample rgb[3];
                for (sample& v : rgb)
                    v = random() % (maxval + 1);
                if (gray)
                    rgb[1] = rgb[2] = rgb[0];
                for (int k = 0; k < (gray ? 1 : 3); ++k)
                    input += plain ? std::to_string(rgb[k]) + (random() % 4 == 0 ? "\n" : " ") : big_endian(rgb[k], maxval);
                const sample luminance = expected_luminance(rgb[0], rgb[1], rgb[2], maxval);
                expected += big_endian(luminance, maxval);
                expected_values.push_back(luminance);
            }
            if (plain)
                input += "\n";
        }
        const outcome raw = run("", input);
        ASSERT_EQ(raw.status, 0) << raw.err;
        ASSERT_EQ(raw.out, expected) << "stream " << stream;

        const outcome plain = run("--plain", input);
        ASSERT_EQ(plain.status, 0) << plain.err;
        std::istringstream text(plain.out);
        std::vector<sample> values;
        for (std::string word; text >> word;)
            if (word != "P2")
                values.push_back(static_cast<sample>(std::stoul(word)));
        ASSERT_EQ(values, expected_values) << "stream " << stream;
    }
}

// Every input that broke or could break the reader keeps failing cleanly,
// with its message, from a file and through a pipe, and without a large
// allocation: under a 1 GiB address-space limit, or AddressSanitizer's
// largest allocation (its shadow memory cannot run under the limit).
TEST_F(program, crashers_keep_failing_cleanly) {
    std::ifstream list(TOGRAY_CRASHERS_DIR "/expected.txt");
    ASSERT_TRUE(list.is_open());
#ifdef _WIN32
    // No address-space limit here, so no pipe: through one, the largest
    // claims would allocate what the machine happens to have.
    const std::string limit;
    const bool through_a_pipe = false;
#else
    const std::string limit = address_sanitizer
                                  ? "export ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=1024:"
                                    "log_path=asan; "
                                  : "ulimit -v 1048576; ";
    const bool through_a_pipe = true;
#endif
    int count = 0;
    for (std::string line; std::getline(list, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t tab = line.find('\t'), second_tab = line.find('\t', tab + 1);
        ASSERT_NE(second_tab, std::string::npos) << line;
        const std::string name = line.substr(0, tab);
        const std::string from_file = line.substr(tab + 1, second_tab - tab - 1), from_pipe = line.substr(second_tab + 1);
        const std::string file = TOGRAY_CRASHERS_DIR "/" + name;
        SCOPED_TRACE(name);
        const outcome o = shell(limit + "\"$TOGRAY\" \"" + file + "\"");
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, "togray: " + file + ": " + from_file + "\n");
        if (through_a_pipe) {
            const outcome piped = shell(limit + "cat '" + file + "' | \"$TOGRAY\"");
            EXPECT_EQ(piped.status, 1);
            EXPECT_EQ(piped.err, "togray: standard input: " + from_pipe + "\n");
        }
        ++count;
    }
    EXPECT_GT(count, 0);
}

}  // namespace
