// Where a photo's time goes in togray-folder: the CPU time of decoding it to
// gray, of the gray conversion alone, and of each encoding, through the
// program's own functions (bench/folder_compare runs it on a 4000 x 3000 one).
//
//   folder_stages PHOTO [REPEATS]
#include "encode.h"
#include "gray_png.h"
#include "gray_rows.h"
#include "photo.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <vips/vips.h>

namespace {

// Each stage runs this many times and the median is shown: a single run on
// a shared machine can be far off.
constexpr int default_repeats = 5;
// Enough for any machine; more would only take minutes.
constexpr int max_repeats = 99;
constexpr int usage_status = 2;
constexpr double ms_per_second = 1000.0;
// libdeflate's level that makes about the size of zlib's default, which
// most PNG writers use.
constexpr int zlib_like_png_level = 6;
constexpr int rgb_bands = 3;

// CPU time of the whole process: libvips could work in threads of its own.
double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A row of the table; `bytes` 0 for a stage that writes no file.
void print_stage(const std::string& stage, double seconds, std::size_t bytes) {
    std::printf("| %s | %.1f ms | %s |\n", stage.c_str(), seconds * ms_per_second,
                bytes == 0 ? "" : std::to_string(bytes).c_str());
}

// A decoder as a worker runs it on a file it opened: reading the file, the
// decoder, and the gray conversion of the rows as they come.
using decoder = bool(int source, std::size_t before_row, gray_photo& photo, std::string& why, gray_scratch& scratch);

bool time_decode(const char* path, int repeats, decoder* decode, gray_photo& photo, gray_scratch& scratch,
                 double& median_seconds) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::perror(path);
            return false;
        }
        std::string why;
        const double start = cpu_seconds();
        const bool decoded = decode(fd, bytes_before_row(photo_output::png), photo, why, scratch);
        times.push_back(cpu_seconds() - start);
        close(fd);
        if (!decoded) {
            std::fprintf(stderr, "folder_stages: %s: %s\n", path, why.c_str());
            return false;
        }
    }
    median_seconds = median(times);
    return true;
}

// gray_row_8 alone, on the photo's colour rows decoded by libvips (the same
// pixels as the program's decoder gives), row after row as the decoder
// hands them over.
bool time_gray(const char* path, int repeats, gray_scratch& scratch, double& median_seconds) {
    VipsImage* image = vips_image_new_from_file(path, nullptr);
    if (image == nullptr || vips_image_get_bands(image) != rgb_bands || vips_image_get_format(image) != VIPS_FORMAT_UCHAR) {
        std::fprintf(stderr, "folder_stages: %s: not an 8-bit colour photo that libvips reads\n", path);
        if (image != nullptr)
            g_object_unref(image);
        return false;
    }
    const auto width = static_cast<std::size_t>(vips_image_get_width(image));
    const auto height = static_cast<std::size_t>(vips_image_get_height(image));
    std::size_t size = 0;
    auto* colour = static_cast<unsigned char*>(vips_image_write_to_memory(image, &size));
    g_object_unref(image);
    malloc_buffer gray;
    if (colour == nullptr || !allocate_buffer(gray, width * height)) {
        std::fprintf(stderr, "folder_stages: %s: not enough memory\n", path);
        g_free(colour);
        return false;
    }
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        const double start = cpu_seconds();
        for (std::size_t y = 0; y < height; ++y)
            gray_row_8(colour + y * width * rgb_bands, rgb_bands, width, gray.data + y * width, scratch);
        times.push_back(cpu_seconds() - start);
    }
    g_free(colour);
    median_seconds = median(times);
    return true;
}

// encode_photo with these settings on the decoded photo, given back its
// decoded bytes before each run (the PNG writer filters them in place).
bool time_encode(gray_photo& photo, const malloc_buffer& decoded, const encode_settings& settings, int repeats,
                 double& median_seconds, std::size_t& bytes_written) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        std::memcpy(photo.storage.data, decoded.data, decoded.size);
        malloc_buffer bytes;
        std::string why;
        const double start = cpu_seconds();
        const bool encoded = encode_photo(photo, settings, bytes, why);
        times.push_back(cpu_seconds() - start);
        if (!encoded) {
            std::fprintf(stderr, "folder_stages: %s\n", why.c_str());
            return false;
        }
        bytes_written = bytes.size;
    }
    median_seconds = median(times);
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    int repeats = default_repeats;
    if (argc == 3)
        repeats = std::atoi(argv[2]);
    if (argc < 2 || argc > 3 || repeats < 1 || repeats > max_repeats) {
        std::fprintf(stderr, "usage: folder_stages PHOTO [REPEATS, 1 to %d, default %d]\n", max_repeats,
                     default_repeats);
        return usage_status;
    }
    const char* path = argv[1];
    if (!start_libvips(argv[0])) {
        std::fprintf(stderr, "folder_stages: libvips did not start\n");
        return 1;
    }
    gray_scratch scratch;
    gray_photo photo;
    double decode_seconds = 0;
    double libvips_seconds = 0;
    double gray_seconds = 0;
    if (!time_decode(path, repeats, decode_photo_with_libvips, photo, scratch, libvips_seconds) ||
        !time_decode(path, repeats, decode_photo, photo, scratch, decode_seconds) ||
        !time_gray(path, repeats, scratch, gray_seconds))
        return 1;
    malloc_buffer decoded;
    if (!allocate_buffer(decoded, photo.storage.size)) {
        std::fprintf(stderr, "folder_stages: not enough memory\n");
        return 1;
    }
    std::memcpy(decoded.data, photo.storage.data, decoded.size);

    std::printf("%s: %zu x %zu, %d-bit gray; CPU time, median of %d runs:\n\n", path, photo.image.width,
                photo.image.height, 8 * photo.image.bytes_per_sample, repeats);
    std::printf("| stage | CPU time | bytes written |\n| --- | ---: | ---: |\n");
    print_stage("decode and gray (`decode_photo`)", decode_seconds, 0);
    print_stage("the same by libvips alone (`decode_photo_with_libvips`)", libvips_seconds, 0);
    print_stage("gray alone (`gray_row_8`)", gray_seconds, 0);
    print_stage("decode alone (the difference)", decode_seconds - gray_seconds, 0);
    const encode_settings encodings[] = {
        {photo_output::png, default_png_level, default_jpeg_quality},
        {photo_output::png, zlib_like_png_level, default_jpeg_quality},
        {photo_output::jpeg, default_png_level, default_jpeg_quality},
    };
    for (const encode_settings& settings : encodings) {
        double seconds = 0;
        std::size_t bytes = 0;
        if (!time_encode(photo, decoded, settings, repeats, seconds, bytes))
            return 1;
        const std::string stage = settings.output == photo_output::png
                                      ? "PNG, level " + std::to_string(settings.png_level)
                                      : "JPEG, quality " + std::to_string(settings.jpeg_quality);
        print_stage(stage + " (`encode_photo`)", seconds, bytes);
    }
    end_libvips();
    return std::fflush(stdout) == 0 ? 0 : 1;
}
