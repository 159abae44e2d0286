// Micro-benchmarks of the row paths: luminance by tables and by formula,
// and reading and writing rows of each sample layout, at every vector level
// the processor has (the last argument: the level's place in the table of
// levels, 0 for the baseline). Rates are in pixels.
#include "convert_row.h"
#include "tovrex.h"
#include "vector_levels.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Reading and writing work on images of 1000 x 1000 pixels, so opening an image or writing its
// header comes once in 1000 timed rows.
constexpr int bench_cols = 1000;
constexpr int bench_rows = 1000;

// The fixed seed gives the same pixels on every run and at every level, so their times compare
// like with like. Samples fall in 0..maxval; maxval + 1 must not wrap to 0, since it is the
// divisor.
std::vector<rgb_pixel> random_pixels(int count, sample maxval) {
    std::mt19937 random(7);
    std::vector<rgb_pixel> pixels(static_cast<std::size_t>(count));
    for (rgb_pixel& p : pixels)
        p = {static_cast<sample>(random() % (maxval + 1)), static_cast<sample>(random() % (maxval + 1)),
             static_cast<sample>(random() % (maxval + 1))};
    return pixels;
}

// Forces the level named by the benchmark's last argument.
void use_level(const benchmark::State& state, int argument) {
    // The result of forcing is not checked here: every_level registers only levels that are
    // available.
    force_vector_level(static_cast<vector_level>(state.range(argument)));
}

// Argument 0 picks the method inside convert_row: 255 takes the tables, 65535 the formula. The
// same row is converted in each iteration.
void convert(benchmark::State& state) {
    use_level(state, 1);
    const auto maxval = static_cast<sample>(state.range(0));
    const std::vector<rgb_pixel> pixels = random_pixels(bench_cols, maxval);
    std::vector<sample> grays(bench_cols);
    for (auto _ : state) {
        convert_row(pixels.data(), grays.data(), bench_cols, maxval);
        benchmark::DoNotOptimize(grays.data());
    }
    state.SetItemsProcessed(state.iterations() * bench_cols);
}
// Registers one run for each pair of value and available level. The level goes second because
// use_level(state, 1) reads it there: with {255, 65535}, level 0 gives 255/0 and 65535/0 before
// level 1 starts.
void every_level(benchmark::internal::Benchmark* b, std::initializer_list<std::int64_t> first) {
    for (int level = 0; level < vector_level_count; ++level)
        if (vector_level_available(static_cast<vector_level>(level)))
            for (const std::int64_t value : first)
                b->Args({value, level});
}
BENCHMARK(convert)->Apply([](benchmark::internal::Benchmark* b) { every_level(b, {255, 65535}); })->Name("convert_row/maxval/level");

// An image of bench_rows rows in the given form, as a stream's bytes.
std::string image_bytes(char format, sample maxval) {
    const std::vector<rgb_pixel> pixels = random_pixels(bench_cols * bench_rows, maxval);
    std::string bytes = std::string("P") + format + "\n" + std::to_string(bench_cols) + " " +
                        std::to_string(bench_rows) + "\n" + std::to_string(maxval) + "\n";
    for (const rgb_pixel& p : pixels) {
        for (const sample v : {p.r, p.g, p.b}) {
            if (format == '3') {
                bytes += std::to_string(v);
                bytes += ' ';
            } else if (maxval > 255) {
                // Two-byte raw samples go high byte first: 1000 is written as 0x03, 0xe8.
                bytes += static_cast<char>(v >> 8);
                bytes += static_cast<char>(v & 0xff);
            } else {
                bytes += static_cast<char>(v);
            }
        }
    }
    return bytes;
}

void read_rows(benchmark::State& state, char format, sample maxval) {
    use_level(state, 1);
    // The stream opened below reads from this string's memory, so the string must outlive it and
    // stay unchanged.
    std::string bytes = image_bytes(format, maxval);
    std::vector<rgb_pixel> row(bench_cols);
    FILE* file = nullptr;
    int rows_left = 0, cols = 0, rows = 0, format_code = 0;
    sample header_maxval = 0;
    for (auto _ : state) {
        // True on the first iteration and again after each 1000 rows. The clock stops while the
        // image is reopened and its header parsed, so only row reading is timed.
        if (rows_left == 0) {
            state.PauseTiming();
            if (file != nullptr)
                pm_close(file);
            file = fmemopen(bytes.data(), bytes.size(), "rb");
            ppm_readppminit(file, &cols, &rows, &header_maxval, &format_code);
            rows_left = rows;
            state.ResumeTiming();
        }
        ppm_readppmrow(file, row.data(), cols, header_maxval, format_code);
        --rows_left;
        benchmark::DoNotOptimize(row.data());
    }
    if (file != nullptr)
        pm_close(file);
    state.SetItemsProcessed(state.iterations() * bench_cols);
}
// Format and maxval are captured by name, so argument 0 is an unused 0 that keeps the level at
// argument 1.
const auto levels = [](benchmark::internal::Benchmark* b) { every_level(b, {0}); };
BENCHMARK_CAPTURE(read_rows, raw_8_bit, '6', 255)->Apply(levels);
BENCHMARK_CAPTURE(read_rows, raw_16_bit, '6', 65535)->Apply(levels);
BENCHMARK_CAPTURE(read_rows, plain_8_bit, '3', 255)->Apply(levels);
BENCHMARK_CAPTURE(read_rows, plain_16_bit, '3', 65535)->Apply(levels);

void write_rows(benchmark::State& state, int plain, sample maxval) {
    use_level(state, 1);
    std::vector<sample> grays(bench_cols);
    std::mt19937 random(9);
    for (sample& g : grays)
        g = static_cast<sample>(random() % (maxval + 1));
    // Output to the null device keeps disk speed out of the rates.
    FILE* null_output = std::fopen("/dev/null", "wb");
    int rows_left = 0;
    for (auto _ : state) {
        // The header is written with the clock running, once in 1000 rows. After 2500 iterations
        // rows_left is 500, and the loop after the timing writes those rows.
        if (rows_left == 0) {
            pgm_writepgminit(null_output, bench_cols, bench_rows, maxval, plain);
            rows_left = bench_rows;
        }
        pgm_writepgmrow(null_output, grays.data(), bench_cols, maxval, plain);
        --rows_left;
    }
    // Finish the image so that the writer is left between images.
    for (; rows_left > 0; --rows_left)
        pgm_writepgmrow(null_output, grays.data(), bench_cols, maxval, plain);
    pm_close(null_output);
    // Counts the timed rows only, not those that finish the image.
    state.SetItemsProcessed(state.iterations() * bench_cols);
}
BENCHMARK_CAPTURE(write_rows, raw_8_bit, 0, 255)->Apply(levels);
BENCHMARK_CAPTURE(write_rows, raw_16_bit, 0, 65535)->Apply(levels);
BENCHMARK_CAPTURE(write_rows, plain_8_bit, 1, 255)->Apply(levels);

}  // namespace

BENCHMARK_MAIN();
