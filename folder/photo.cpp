// Photos to gray: the plain JPEG path first, else libvips's pipeline of
// loader, colour conversion to sRGB, flattening and cast, read a strip of
// rows at a time into togray's row conversion; then the orientation.
#include "photo.h"

#include "jpeg_direct.h"
#include "messages.h"
#include "orientation.h"
#include "photo_target.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>

namespace {

// Whether libvips was started: a run of PPM files alone never starts it,
// and its functions must not be called then. Set before the workers start.
bool libvips_started = false;

// Rows that libvips computes at a time: few enough to stay in the cache.
constexpr int strip_rows = 16;

// The largest file read whole into memory for the plain JPEG path; a larger
// one is decoded by libvips from the file, as it streams.
constexpr off_t max_file_in_memory = off_t{1} << 28;

constexpr double white_8 = 255.0;
constexpr double white_16 = 65535.0;

// libvips keeps one list of error messages for the whole process, which
// every thread's failures append to. Workers run libvips under a shared
// gate; one whose photo failed runs it again alone, with no other libvips
// work in flight, so that the messages it reads are its photo's own.
struct vips_gate {
    std::mutex lock;
    std::condition_variable changed;
    int running = 0;
    int waiting_alone = 0;
    bool alone = false;
};
vips_gate gate;

void enter_shared() {
    std::unique_lock<std::mutex> hold(gate.lock);
    gate.changed.wait(hold, [] { return !gate.alone && gate.waiting_alone == 0; });
    ++gate.running;
}

void leave_shared() {
    const std::lock_guard<std::mutex> hold(gate.lock);
    --gate.running;
    gate.changed.notify_all();
}

void enter_alone() {
    std::unique_lock<std::mutex> hold(gate.lock);
    ++gate.waiting_alone;
    gate.changed.wait(hold, [] { return !gate.alone && gate.running == 0; });
    --gate.waiting_alone;
    gate.alone = true;
}

void leave_alone() {
    const std::lock_guard<std::mutex> hold(gate.lock);
    gate.alone = false;
    gate.changed.notify_all();
}

// A libvips object that is released at scope end.
template <typename object_type>
struct vips_ref {
    object_type* p = nullptr;
    vips_ref() = default;
    vips_ref(const vips_ref&) = delete;
    vips_ref& operator=(const vips_ref&) = delete;
    ~vips_ref() {
        if (p != nullptr)
            g_object_unref(p);
    }
    // Takes the place of what it held, for a pipeline built a step at a time.
    object_type** replace() {
        if (p != nullptr)
            g_object_unref(p);
        p = nullptr;
        return &p;
    }
};

// Drops what libvips and the libraries under it would print.
void drop_message(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// The first line libvips left, worded for a person: without the name of the
// class that said it ("VipsJpeg: ", "VipsForeignLoad: ").
std::string vips_message() {
    char* buffer = vips_error_buffer_copy();
    std::string text = buffer != nullptr ? buffer : "";
    g_free(buffer);
    const std::size_t end = text.find('\n');
    if (end != std::string::npos)
        text.resize(end);
    const std::size_t colon = text.find(": ");
    if (colon != std::string::npos && text.find(' ') > colon)
        text.erase(0, colon + 2);
    // ImageMagick, under libvips for some formats, adds its own prefix, the
    // file's name as it knows it (none: the file is in memory) and where in
    // its source it failed: "libMagick error: improper image header `' @
    // error/bmp.c/ReadBMPImage/637".
    constexpr std::string_view magick_prefix = "libMagick error: ";
    if (text.compare(0, magick_prefix.size(), magick_prefix) == 0) {
        text.erase(0, magick_prefix.size());
        const std::size_t end = std::min(text.find(" `"), text.find(" @ "));
        if (end != std::string::npos)
            text.resize(end);
    }
    if (text.empty())
        return "libvips could not decode it";
    if (text == "source is not in a known format" || text == "buffer is not in a known format")
        return "not an image that libvips can read";
    if (text == "Premature end of input file" || text == "Premature end of JPEG file")
        return "the file is cut short: premature end of JPEG file";
    if (text[0] >= 'A' && text[0] <= 'Z' && text.size() > 1 && !(text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return shown(text);
}

// The pipeline from a source to 8- or 16-bit sRGB without alpha, read into
// the target's rows. False with `why` for a failure of this program's own
// (too large, no memory), or with `why` empty when libvips failed.
bool decode_with_vips(VipsSource* source, std::size_t before_row, gray_photo& photo, photo_target& target,
                      std::string& why, gray_scratch& scratch) {
    // Damaged and cut-short files fail; harmless warnings (odd metadata) do
    // not. Rows are read from top to bottom, so the loader streams.
    vips_ref<VipsImage> image;
    image.p = vips_image_new_from_source(source, "", "access", VIPS_ACCESS_SEQUENTIAL, "fail_on", VIPS_FAIL_ON_ERROR,
                                         nullptr);
    if (image.p == nullptr)
        return false;
    const VipsBandFormat format = vips_image_get_format(image.p);
    const bool sixteen = format != VIPS_FORMAT_UCHAR && format != VIPS_FORMAT_CHAR;
    const int orientation = vips_image_get_orientation(image.p);
    const auto width = static_cast<std::size_t>(vips_image_get_width(image.p));
    const auto height = static_cast<std::size_t>(vips_image_get_height(image.p));
    if (!photo_fits(width, height, sixteen ? 2 : 1, why))
        return false;

    // Colours to sRGB: by the photo's own profile, by libvips's CMYK profile
    // for CMYK without one, else by libvips's colour spaces.
    vips_ref<VipsImage> step;
    VipsImage* in = image.p;
    int status = 0;
    if (vips_image_get_typeof(in, VIPS_META_ICC_NAME) != 0)
        status = vips_icc_transform(in, step.replace(), "srgb", "embedded", TRUE, "depth", sixteen ? 16 : 8, nullptr);
    else if (vips_image_guess_interpretation(in) == VIPS_INTERPRETATION_CMYK)
        status = vips_icc_transform(in, step.replace(), "srgb", "input_profile", "cmyk", "depth", sixteen ? 16 : 8,
                                    nullptr);
    else
        status = vips_colourspace(in, step.replace(), sixteen ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB,
                                  nullptr);
    if (status != 0)
        return false;
    vips_ref<VipsImage> flat;
    in = step.p;
    if (vips_image_hasalpha(in)) {
        const double white = sixteen ? white_16 : white_8;
        VipsArrayDouble* background = vips_array_double_newv(3, white, white, white);
        status = vips_flatten(in, flat.replace(), "background", background, "max_alpha", white, nullptr);
        vips_area_unref(VIPS_AREA(background));
        if (status != 0)
            return false;
        in = flat.p;
    }
    vips_ref<VipsImage> cast;
    if (vips_cast(in, cast.replace(), sixteen ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR, nullptr) != 0)
        return false;
    in = cast.p;
    vips_ref<VipsImage> bands;
    if (vips_image_get_bands(in) != 1 && vips_image_get_bands(in) != 3) {
        if (vips_extract_band(in, bands.replace(), 0, "n", vips_image_get_bands(in) >= 3 ? 3 : 1, nullptr) != 0)
            return false;
        in = bands.p;
    }
    const int band_count = vips_image_get_bands(in);

    if (!prepare_target(width, height, sixteen ? 2 : 1, orientation, before_row, photo, target, why))
        return false;
    vips_ref<VipsRegion> region;
    region.p = vips_region_new(in);
    gray_image& to = *target.rows;
    for (std::size_t y = 0; y < height; y += strip_rows) {
        const std::size_t rows = height - y < strip_rows ? height - y : strip_rows;
        VipsRect strip = {0, static_cast<int>(y), static_cast<int>(width), static_cast<int>(rows)};
        if (vips_region_prepare(region.p, &strip) != 0)
            return false;
        for (std::size_t i = 0; i < rows; ++i) {
            const VipsPel* from = VIPS_REGION_ADDR(region.p, 0, static_cast<int>(y + i));
            unsigned char* row = to.first + (y + i) * to.stride;
            if (sixteen)
                gray_row_16(reinterpret_cast<const std::uint16_t*>(from), band_count, width, row, scratch);
            else
                gray_row_8(from, band_count, width, row, scratch);
        }
    }
    finish_target(photo, target);
    return true;
}

// A new source for the photo's bytes: the copy in memory where there is
// one, else the file from its start.
VipsSource* source_of(int fd, const malloc_buffer& file) {
    if (file.data != nullptr)
        return vips_source_new_from_memory(file.data, file.size);
    if (lseek(fd, 0, SEEK_SET) != 0)
        return nullptr;
    return vips_source_new_from_descriptor(fd);
}

bool vips_decode_once(int fd, const malloc_buffer& file, std::size_t before_row, gray_photo& photo, std::string& why,
                      gray_scratch& scratch) {
    vips_ref<VipsSource> source;
    source.p = source_of(fd, file);
    if (source.p == nullptr)
        return false;
    photo_target target;
    return decode_with_vips(source.p, before_row, photo, target, why, scratch);
}

// Reads the whole file into `file`; false with errno when it cannot.
bool read_whole(int fd, off_t size, malloc_buffer& file) {
    if (!allocate_buffer(file, static_cast<std::size_t>(size))) {
        errno = ENOMEM;
        return false;
    }
    std::size_t done = 0;
    while (done < file.size) {
        const ssize_t got = pread(fd, file.data + done, file.size - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    file.size = done;
    return true;
}

}  // namespace

bool start_libvips(const char* argv0) {
    if (VIPS_INIT(argv0) != 0)
        return false;
    libvips_started = true;
    // Each worker is one thread: libvips adds none of its own, and keeps no
    // cache of operations, which would hold on to photos already done.
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    g_log_set_default_handler(drop_message, nullptr);
    for (const char* domain : {"VIPS", "GLib", "GLib-GObject", "GModule"})
        g_log_set_handler(domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK & ~G_LOG_LEVEL_ERROR), drop_message,
                          nullptr);
    return true;
}

void end_libvips() {
    if (libvips_started)
        vips_shutdown();
}

void end_libvips_in_thread() {
    if (libvips_started)
        vips_thread_shutdown();
}

bool photo_fits(std::size_t width, std::size_t height, int bytes_per_sample, std::string& why) {
    const std::size_t sample_bytes = static_cast<std::size_t>(bytes_per_sample);
    if (width > 0 && height > 0 && height <= max_gray_bytes / sample_bytes / width)
        return true;
    why = "too large: " + std::to_string(width) + " x " + std::to_string(height) +
          " pixels; togray-folder converts photos of up to " + std::to_string(max_gray_bytes / sample_bytes / 1000000) +
          " million pixels at " + std::to_string(8 * bytes_per_sample) + " bits";
    return false;
}

bool prepare_target(std::size_t width, std::size_t height, int bytes_per_sample, int orientation,
                    std::size_t before_row, gray_photo& photo, photo_target& target, std::string& why) {
    if (!photo_fits(width, height, bytes_per_sample, why))
        return false;
    target.orientation = orientation;
    const bool turned = orientation != 1;
    const bool swapped = orientation_swaps_sides(orientation);
    if (!allocate_gray_image(photo.image, photo.storage, swapped ? height : width, swapped ? width : height,
                             bytes_per_sample, before_row) ||
        (turned && !allocate_gray_image(target.as_stored.image, target.as_stored.storage, width, height,
                                        bytes_per_sample, 0))) {
        why = "not enough memory";
        return false;
    }
    target.rows = turned ? &target.as_stored.image : &photo.image;
    return true;
}

void finish_target(gray_photo& photo, photo_target& target) {
    if (target.orientation != 1)
        orient_gray_image(target.as_stored.image, photo.image, target.orientation);
}

namespace {

// The photo's file in memory, where it is not too large (`file` left empty
// otherwise); false with `why` when it cannot be read or is empty.
bool read_photo(int source, malloc_buffer& file, std::string& why) {
    struct stat st;
    if (fstat(source, &st) != 0) {
        why = reason_for(errno);
        return false;
    }
    // libvips stops the process on an empty file read from its descriptor.
    if (st.st_size == 0) {
        why = "the file is empty";
        return false;
    }
    if (st.st_size > max_file_in_memory)
        return true;
    if (!read_whole(source, st.st_size, file)) {
        why = reason_for(errno);
        return false;
    }
    if (file.size == 0) {
        why = "the file is empty";
        return false;
    }
    return true;
}

// libvips's way, from the copy in memory or else the file.
bool decode_by_libvips(int source, const malloc_buffer& file, std::size_t before_row, gray_photo& photo,
                       std::string& why, gray_scratch& scratch) {
    enter_shared();
    bool decoded = vips_decode_once(source, file, before_row, photo, why, scratch);
    leave_shared();
    if (decoded || !why.empty())
        return decoded;
    // Again alone, for libvips's messages about this photo alone.
    enter_alone();
    vips_error_clear();
    decoded = vips_decode_once(source, file, before_row, photo, why, scratch);
    if (!decoded && why.empty())
        why = vips_message();
    leave_alone();
    return decoded;
}

}  // namespace

bool decode_photo(int source, std::size_t before_row, gray_photo& photo, std::string& why, gray_scratch& scratch) {
    why.clear();
    // The file in memory, where it is not too large: the plain JPEG path
    // reads it there, and libvips reads it there as well.
    malloc_buffer file;
    if (!read_photo(source, file, why))
        return false;
    if (file.data != nullptr) {
        photo_target target;
        switch (decode_plain_jpeg(file.data, file.size, before_row, photo, target, why, scratch)) {
        case direct_jpeg::decoded:
            return true;
        case direct_jpeg::failed:
            return false;
        case direct_jpeg::not_plain:
            break;
        }
    }
    return decode_by_libvips(source, file, before_row, photo, why, scratch);
}

bool decode_photo_with_libvips(int source, std::size_t before_row, gray_photo& photo, std::string& why,
                               gray_scratch& scratch) {
    why.clear();
    malloc_buffer file;
    return read_photo(source, file, why) && decode_by_libvips(source, file, before_row, photo, why, scratch);
}
