// Streams: a file cut short while it is read, standard input released, a
// terminal read up to its end, pipes made larger, the inputs open at once,
// and the input that messages about rows name.
#include "library_harness.h"
#include "stream.h"
#include "tovrex_harness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

using std::string_literals::operator""s;

#ifndef _WIN32
// Reads a raw image of 2000 x 1000 pixels (6 MB, many times the input
// buffer) from a regular file, cuts the file to `size` bytes after
// `rows_before` rows, and reads on to the end of the stream. Returns the
// error, and the rows read.
std::string cut_short_error(std::uint64_t size, int rows_before, int& rows_read) {
    std::string bytes = "P6\n2000 1000\n255\n";
    bytes.resize(bytes.size() + 2000 * 1000 * 3, '\x11');
    FILE* file = harness::stream_of(bytes);
    std::vector<rgb_pixel> row(2000);
    rows_read = 0;
    harness::arm_error_capture();
    if (setjmp(harness::error_jump) == 0) {
        const harness::header h = harness::next_header(file);
        for (; rows_read < h.rows; ++rows_read) {
            if (rows_read == rows_before && ftruncate(fileno(file), static_cast<off_t>(size)) != 0)
                std::abort();
            ppm_readppmrow(file, row.data(), h.cols, h.maxval, h.format);
        }
        int end = 0;
        ppm_nextimage(file, &end);
    }
    harness::disarm_error_capture();
    pm_close(file);
    return harness::last_error();
}

// A file that another process cuts short while it is read ends the run with
// one line, as any input that ends early does, at the pixel where it now
// ends: never with a crash, and never with zeros for the bytes it lost.
TEST(streams, a_file_cut_short_while_it_is_read) {
    // Cut in row 175: its first 1519 pixels are there.
    int rows_read = 0;
    EXPECT_EQ(cut_short_error(1048576, 100, rows_read), "togray: input: row 175: image data ends early (1519 of 2000 pixels read)");
    EXPECT_EQ(rows_read, 174);
    // Cut within the raster's last row, whose first 1661 pixels are there.
    EXPECT_EQ(cut_short_error(5999000, 900, rows_read), "togray: input: row 1000: image data ends early (1661 of 2000 pixels read)");
    EXPECT_EQ(rows_read, 999);
}
#endif

// Closing standard input releases its reading state and buffer like any input's.
TEST(streams, closing_standard_input_releases_its_state) {
    EXPECT_EXIT(
        {
            pm_openr("-");
            pm_close(stdin);
            std::exit(tovrex::release_input(stdin) ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

#ifndef _WIN32
// A terminal hands over a piece of a line at a time, ended by the
// end-of-file character (^D), which alone ends the input: a read of one
// byte is no end, what follows it is read after it, and what is typed
// after the end is never read.
TEST(streams, a_terminal_is_read_up_to_its_end) {
    const int controller = posix_openpt(O_RDWR | O_NOCTTY);
    if (controller < 0)
        GTEST_SKIP() << "no pseudo-terminal here";
    ASSERT_EQ(grantpt(controller), 0);
    ASSERT_EQ(unlockpt(controller), 0);
    const int terminal = open(ptsname(controller), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    termios settings{};
    ASSERT_EQ(tcgetattr(terminal, &settings), 0);
    settings.c_lflag |= ICANON;
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    settings.c_cc[VEOF] = '\x04';
    ASSERT_EQ(tcsetattr(terminal, TCSANOW, &settings), 0);
    const std::string typed = " \x04P2 1 1 9 7\x04\x04" "8\n";
    ASSERT_EQ(write(controller, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    FILE* file = fdopen(terminal, "rb");
    ASSERT_NE(file, nullptr);
    rgb_pixel pixel{};
    int cols = 0, rows = 0, format = 0, end_of_stream = 0;
    sample maxval = 0;
    harness::arm_error_capture();
    if (setjmp(harness::error_jump) == 0) {
        ppm_nextimage(file, &end_of_stream);
        ppm_readppminit(file, &cols, &rows, &maxval, &format);
        ppm_readppmrow(file, &pixel, 1, maxval, format);
        ppm_nextimage(file, &end_of_stream);
    }
    harness::disarm_error_capture();
    EXPECT_STREQ(harness::last_error(), "");
    EXPECT_EQ(pixel, (rgb_pixel{7, 7, 7}));
    EXPECT_EQ(end_of_stream, 1);
    pm_close(file);
    close(controller);
}
#endif

#ifdef F_SETPIPE_SZ
// An input pipe is made larger, so that its writer and the reader take
// turns less often; where the system allows no pipe of that size, nothing
// changes.
TEST(streams, an_input_pipe_is_enlarged) {
    FILE* file = harness::stream_of("P5 1 1 255\n\x07"s, harness::source::pipe);
    const int before = fcntl(fileno(file), F_GETPIPE_SZ);
    int end = 0;
    ppm_nextimage(file, &end);
    const int after = fcntl(fileno(file), F_GETPIPE_SZ);
    pm_close(file);
    std::ifstream limit("/proc/sys/fs/pipe-max-size");
    int largest = 0;
    if (!(limit >> largest) || largest < 1024 * 1024)
        GTEST_SKIP() << "the system allows no pipe of 1 MiB";
    EXPECT_LT(before, 1024 * 1024);
    EXPECT_EQ(after, 1024 * 1024);

    // A pipe made larger already stays as large: with the size to enlarge
    // to set at 128 KiB, one of 1 MiB is left as it is, and one of 64 KiB
    // grows to 128 KiB.
    pm_set_input_pipe_size(128 * 1024);
    for (const int size : {1024 * 1024, 64 * 1024}) {
        FILE* pipe = harness::stream_of("P5 1 1 255\n\x07"s, harness::source::pipe);
        ASSERT_EQ(fcntl(fileno(pipe), F_SETPIPE_SZ, size), size);
        ppm_nextimage(pipe, &end);
        EXPECT_EQ(fcntl(fileno(pipe), F_GETPIPE_SZ), size > 128 * 1024 ? size : 128 * 1024);
        pm_close(pipe);
    }
    pm_set_input_pipe_size(1024 * 1024);
}
#endif

// Eight input streams can be read at once, taking turns; a ninth is refused
// with the limit, and closing them frees their places.
TEST(streams, eight_inputs_at_once_and_no_more) {
    constexpr int most = 8;
    FILE* files[most + 1];
    for (int i = 0; i <= most; ++i)
        files[i] = harness::stream_of("P5 1 1 255\n"s + static_cast<char>(i + 1));
    rgb_pixel pixels[most] = {};
    int cols = 0, rows = 0, format = 0, end_of_stream = 0;
    sample maxval = 0;
    harness::arm_error_capture();
    if (setjmp(harness::error_jump) == 0) {
        for (int i = 0; i < most; ++i) {
            ppm_nextimage(files[i], &end_of_stream);
            ppm_readppminit(files[i], &cols, &rows, &maxval, &format);
        }
        for (int i = 0; i < most; ++i)
            ppm_readppmrow(files[i], &pixels[i], 1, 255, format);
    }
    EXPECT_STREQ(harness::last_error(), "");
    for (int i = 0; i < most; ++i)
        EXPECT_EQ(pixels[i], (rgb_pixel{sample(i + 1), sample(i + 1), sample(i + 1)})) << "stream " << i + 1;
    if (setjmp(harness::error_jump) == 0)
        ppm_nextimage(files[most], &end_of_stream);
    EXPECT_STREQ(harness::last_error(), "togray: too many input streams open at once (at most 8)");
    harness::disarm_error_capture();
    for (FILE* file : files)
        pm_close(file);
}

// A message about rows (here an allocation) names the input whose header
// was read last: closing another input leaves it named, and closing it
// leaves no input named, nor a stream that is gone.
TEST(streams, messages_name_the_current_input_until_it_is_closed) {
    FILE* current = harness::stream_of("P5 1 1 255\n\x01P5 1 1 255\n\x02"s);
    FILE* other = harness::stream_of("P5 1 1 255\n\x03"s);
    rgb_pixel pixel{};
    int cols = 0, rows = 0, format = 0, end_of_stream = 0;
    sample maxval = 0;
    harness::arm_error_capture();
    if (setjmp(harness::error_jump) == 0) {
        for (int image = 0; image < 2; ++image) {
            ppm_nextimage(current, &end_of_stream);
            ppm_readppminit(current, &cols, &rows, &maxval, &format);
            ppm_readppmrow(current, &pixel, 1, 255, format);
        }
        ppm_nextimage(other, &end_of_stream);
        pm_close(other);
        pm_allocrow(-5, sizeof(sample));
    }
    EXPECT_STREQ(harness::last_error(), "togray: input: image 2: cannot allocate a row of -5 elements");
    pm_close(current);
    if (setjmp(harness::error_jump) == 0)
        pm_allocrow(-5, sizeof(sample));
    EXPECT_STREQ(harness::last_error(), "togray: cannot allocate a row of -5 elements");
    harness::disarm_error_capture();
}


}  // namespace
