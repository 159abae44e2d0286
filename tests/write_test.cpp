// The writer: exact bytes of raw and plain PGM, line limits, and misuse.
#include "library_harness.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using std::string_literals::operator""s;

// Writes one image with the given form and returns the bytes, or the error.
std::string write_image(int cols, sample maxval, const std::vector<std::vector<sample>>& rows, int forceplain) {
    harness::output_capture capture;
    harness::open_capture(capture);
    pgm_writepgminit(capture.file, cols, static_cast<int>(rows.size()), maxval, forceplain);
    for (const std::vector<sample>& row : rows)
        pgm_writepgmrow(capture.file, row.data(), cols, maxval, forceplain);
    return harness::close_capture(capture);
}

TEST(writes_raw, one_byte_samples_below_256) {
    EXPECT_EQ(write_image(3, 255, {{0, 128, 255}, {1, 2, 3}}, 0), "P5\n3 2\n255\n\x00\x80\xff\x01\x02\x03"s);
    EXPECT_EQ(write_image(2, 15, {{15, 0}}, 0), "P5\n2 1\n15\n\x0f\x00"s);
}

TEST(writes_raw, two_byte_big_endian_samples_from_256) {
    EXPECT_EQ(write_image(2, 256, {{256, 255}}, 0), "P5\n2 1\n256\n\x01\x00\x00\xff"s);
    EXPECT_EQ(write_image(2, 65535, {{65535, 0x1234}}, 0), "P5\n2 1\n65535\n\xff\xff\x12\x34"s);
}

// An image of no pixels is complete with its header, whatever its height:
// a row for an image of width 0 is one too many.
TEST(writes_raw, header_alone_for_empty_images) {
    EXPECT_EQ(write_image(5, 300, {}, 0), "P5\n5 0\n300\n");
    harness::output_capture capture;
    harness::open_capture(capture);
    pgm_writepgminit(capture.file, 0, 2, 255, 0);
    harness::arm_error_capture();
    if (setjmp(harness::error_jump) == 0)
        pgm_writepgmrow(capture.file, nullptr, 0, 255, 0);
    harness::disarm_error_capture();
    EXPECT_STREQ(harness::last_error(), "togray: PGM row written with no image rows left");
    EXPECT_EQ(harness::close_capture(capture), "P5\n0 2\n255\n");
}

// An image one byte longer than the 128 KiB output buffer ends with a write
// of that one byte, which comes out too.
TEST(writes_raw, the_byte_past_a_full_output_buffer) {
    constexpr int cols = 131057;  // and a header of 16 bytes: 131073 in all
    std::vector<sample> row(cols);
    std::string expected = "P5\n131057 1\n255\n";
    for (int i = 0; i < cols; ++i) {
        row[i] = static_cast<sample>(i % 251);
        expected += static_cast<char>(row[i]);
    }
    const std::string written = write_image(cols, 255, {row}, 0);
    EXPECT_EQ(written.size(), 131073u);
    EXPECT_TRUE(written == expected);
}

TEST(writes_plain, rows_on_their_own_lines) {
    EXPECT_EQ(write_image(3, 300, {{0, 150, 300}, {7, 8, 9}}, 1), "P2\n3 2\n300\n0 150 300\n7 8 9\n");
}

TEST(writes_plain, lines_never_pass_70_characters) {
    const std::vector<sample> row(100, 65535);
    const std::string text = write_image(100, 65535, {row, row}, 1);
    std::istringstream lines(text);
    std::string line;
    int samples = 0;
    for (int n = 0; std::getline(lines, line); ++n) {
        EXPECT_LE(line.size(), 70u) << line;
        if (n >= 3) {
            std::istringstream words(line);
            for (std::string word; words >> word; ++samples)
                EXPECT_EQ(word, "65535");
        }
    }
    EXPECT_EQ(samples, 200);
}

TEST(writer_rejects, what_a_reader_could_not_take_back) {
    const std::vector<sample> above = {256};
    struct fault {
        int cols;
        int rows;
        sample maxval;
        const char* message;
    } const faults[] = {
        {-1, 1, 255, "cannot write a PGM image of -1 x 1 with maxval 255"},
        {1, -1, 255, "cannot write a PGM image of 1 x -1"},
        {1, 1, 0, "with maxval 0"},
        {1, 1, 65536, "with maxval 65536"},
        {1, 1, 255, "cannot write gray sample 256: exceeds maxval 255"},
    };
    for (const fault& f : faults) {
        harness::output_capture capture;
        harness::open_capture(capture);
        harness::arm_error_capture();
        if (setjmp(harness::error_jump) == 0) {
            pgm_writepgminit(capture.file, f.cols, f.rows, f.maxval, 0);
            pgm_writepgmrow(capture.file, above.data(), f.cols, f.maxval, 0);
        }
        harness::disarm_error_capture();
        EXPECT_NE(std::string(harness::last_error()).find(f.message), std::string::npos)
            << "got: " << harness::last_error() << "\nwanted: " << f.message;
        harness::close_capture(capture);
    }
}

// The writer follows one image at a time: several streams take turns
// between images, and never in the middle of one.
TEST(writer_streams, take_turns_between_images) {
    harness::output_capture a, b;
    harness::open_capture(a);
    harness::open_capture(b);
    const sample first[] = {1, 2}, other[] = {9};
    pgm_writepgminit(a.file, 2, 1, 255, 0);
    pgm_writepgmrow(a.file, first, 2, 255, 0);
    pgm_writepgminit(b.file, 1, 1, 255, 0);
    pgm_writepgmrow(b.file, other, 1, 255, 0);
    pgm_writepgminit(a.file, 1, 2, 255, 0);
    pgm_writepgmrow(a.file, other, 1, 255, 0);
    harness::arm_error_capture();
    if (setjmp(harness::error_jump) == 0)
        pgm_writepgminit(b.file, 1, 1, 255, 0);
    harness::disarm_error_capture();
    EXPECT_STREQ(harness::last_error(), "togray: PGM output to another stream with 1 row of an image unwritten");
    pgm_writepgmrow(a.file, other, 1, 255, 0);
    EXPECT_EQ(harness::close_capture(b), "P5\n1 1\n255\n\x09"s);
    EXPECT_EQ(harness::close_capture(a), "P5\n2 1\n255\n\x01\x02P5\n1 2\n255\n\x09\x09"s);
}

// Calls out of order: an image of `rows` rows, `rows_written` rows of it,
// then, if asked, another header.
struct misuse {
    int rows;
    int rows_written;
    bool another_header;
    const char* message;
};

std::string error_of(const misuse& m) {
    harness::output_capture capture;
    harness::open_capture(capture);
    const sample row[] = {1};
    harness::arm_error_capture();
    if (setjmp(harness::error_jump) == 0) {
        pgm_writepgminit(capture.file, 1, m.rows, 255, 0);
        for (int written = 0; written < m.rows_written; ++written)
            pgm_writepgmrow(capture.file, row, 1, 255, 0);
        if (m.another_header)
            pgm_writepgminit(capture.file, 1, 1, 255, 0);
    }
    harness::disarm_error_capture();
    harness::close_capture(capture);
    return harness::last_error();
}

#ifndef _WIN32
// Runs `action` on the stream with errors captured: the message, or "".
std::string error_from(void (*action)(FILE*), FILE* file) {
    harness::arm_error_capture();
    if (setjmp(harness::error_jump) == 0)
        action(file);
    harness::disarm_error_capture();
    return harness::last_error();
}

void write_an_image(FILE* file) {
    const sample row[] = {1};
    pgm_writepgminit(file, 1, 1, 255, 0);
    pgm_writepgmrow(file, row, 1, 255, 0);
}

// A failed write is reported where it happens: the image's own bytes at the
// end of the image (the close then has nothing left to write); text that
// stdio holds for the stream, written there by others, when the writer
// starts an image after it or when the stream is closed. A close that fails
// leaves the stream to its owner.
TEST(writer_rejects, failed_writes_and_flushes) {
    const std::string no_space = "togray: output: write error: No space left on device";
    FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(error_from(write_an_image, full), no_space);
    EXPECT_EQ(error_from(pm_close, full), "");

    full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::fputs("text held by stdio\n", full);
    EXPECT_EQ(error_from(write_an_image, full), no_space);
    std::fclose(full);

    full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::fputs("text held by stdio\n", full);
    EXPECT_EQ(error_from(pm_close, full), no_space);
    std::fclose(full);

    // Text longer than stdio's buffer goes past it, and its write fails at
    // once: stdio keeps nothing, its flush succeeds, and only the stream's
    // error flag tells.
    full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    const std::string long_text(10000, 't');
    std::fwrite(long_text.data(), 1, long_text.size(), full);
    // The error's reason is gone: none is made up from what errno was left
    // holding by earlier calls.
    errno = EINTR;
    const std::string flag_only = error_from(pm_close, full);
    EXPECT_EQ(flag_only, "togray: output: write error: unknown error");
    if (!flag_only.empty())
        std::fclose(full);
}

// A stream without a descriptor (a memory stream) is written through stdio.
TEST(writes_raw, to_a_stream_without_a_descriptor) {
    char* bytes = nullptr;
    std::size_t size = 0;
    FILE* memory = open_memstream(&bytes, &size);
    ASSERT_NE(memory, nullptr);
    ASSERT_LT(fileno(memory), 0);
    const sample row[] = {7, 300};
    pgm_writepgminit(memory, 2, 1, 300, 0);
    pgm_writepgmrow(memory, row, 2, 300, 0);
    pm_close(memory);
    EXPECT_EQ(std::string(bytes, size), "P5\n2 1\n300\n\x00\x07\x01\x2c"s);
    std::free(bytes);
}
#endif

TEST(writer_rejects, calls_out_of_order) {
    const misuse cases[] = {
        {2, 1, true, "togray: PGM header written with 1 row of the image before it unwritten"},
        {3, 1, true, "togray: PGM header written with 2 rows of the image before it unwritten"},
        {1, 2, false, "togray: PGM row written with no image rows left"},
    };
    for (const misuse& m : cases)
        EXPECT_EQ(error_of(m), m.message);
}

}  // namespace
