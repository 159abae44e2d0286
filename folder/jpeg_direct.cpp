// libjpeg with its defaults (accurate integer DCT, smooth upsampling) and the
// output colour space that libvips asks for, read a batch of rows at a time
// into the gray rows; a JPEG left to libvips is read through here first, for
// damage. Its errors jump back here (libjpeg's way); everything that owns
// memory belongs to the caller, so the jump leaves nothing behind.
#include "jpeg_direct.h"

#include "orientation.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
// libjpeg's header needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <jerror.h>

namespace {

struct failure_report {
    jpeg_error_mgr manager;  // first, so that libjpeg's pointer to it is one to this
    std::jmp_buf back;
    bool cut_short;
};

[[noreturn]] void on_error(j_common_ptr info) {
    std::longjmp(reinterpret_cast<failure_report*>(info->err)->back, 1);
}

// Whether a warning says that image data is damaged: libjpeg then goes on
// with samples it made up, a gray or smeared block, which is no image of
// the file's.
bool means_damage(int code) {
    return code == JWRN_HUFF_BAD_CODE || code == JWRN_ARITH_BAD_CODE || code == JWRN_HIT_MARKER ||
           code == JWRN_MUST_RESYNC || code == JWRN_BOGUS_PROGRESSION;
}

// Warnings are not printed. A file cut short is a failure, as it is for
// libvips, and so is damaged data, where libvips would go on; warnings
// about metadata and stray bytes between segments, which leave every sample
// as it was written, are let pass.
void on_message(j_common_ptr info, int level) {
    if (level >= 0)
        return;
    failure_report* report = reinterpret_cast<failure_report*>(info->err);
    if (info->err->msg_code == JWRN_JPEG_EOF)
        report->cut_short = true;
    else if (means_damage(info->err->msg_code))
        std::longjmp(report->back, 1);
}

constexpr char cut_short_text[] = "the file is cut short: premature end of JPEG file";

constexpr unsigned max_marker_length = 0xffff;

// The most memory libjpeg may take for one photo. A progressive JPEG keeps
// every coefficient of the image (2 bytes a sample) until its last scan, a
// few hundred kilobytes of file can ask for gigabytes, and a worker's memory
// must stay bounded: this much beside the gray image keeps a worker under
// three times the largest gray image.
constexpr long max_decoder_memory = 512L * 1024 * 1024;
constexpr char icc_signature[] = "ICC_PROFILE";  // with its zero, 12 bytes
constexpr char exif_signature[] = "Exif\0";      // with its zero, "Exif\0\0"

bool marker_starts_with(const jpeg_saved_marker_ptr marker, int code, const char* signature, std::size_t length) {
    return marker->marker == code && marker->data_length >= length && std::memcmp(marker->data, signature, length) == 0;
}

// The decoder's message, as libjpeg words it, starting in lower case.
std::string message_of(j_decompress_ptr info) {
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(reinterpret_cast<j_common_ptr>(info), text);
    if (text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

// Gives up the decoding, with `why` set to `reason` where one is given.
direct_jpeg failed_with(jpeg_decompress_struct& info, std::string& why, const char* reason) {
    jpeg_destroy_decompress(&info);
    if (reason != nullptr)
        why = reason;
    return direct_jpeg::failed;
}

// A source in memory never suspends: no rows, which would be a loop for
// ever, is a fault.
constexpr char no_rows_text[] = "libjpeg gave no rows";

// Ends a decoding that read every row: whole, or cut short, which libjpeg
// only warns of.
direct_jpeg finished(jpeg_decompress_struct& info, const failure_report& report, std::string& why,
                     direct_jpeg whole) {
    jpeg_finish_decompress(&info);
    if (report.cut_short)
        return failed_with(info, why, cut_short_text);
    jpeg_destroy_decompress(&info);
    return whole;
}

}  // namespace

direct_jpeg decode_plain_jpeg(const unsigned char* file, std::size_t size, std::size_t before_row, gray_photo& photo,
                              photo_target& target, std::string& why, gray_scratch& scratch) {
    // A JPEG starts with its SOI marker and another marker.
    if (size < 3 || file[0] != 0xff || file[1] != 0xd8 || file[2] != 0xff)
        return direct_jpeg::not_plain;
    jpeg_decompress_struct info;
    failure_report report;
    info.err = jpeg_std_error(&report.manager);
    report.manager.error_exit = on_error;
    report.manager.emit_message = on_message;
    report.cut_short = false;
    if (setjmp(report.back) != 0) {
        // A file cut short goes on with made-up data, which is then found
        // damaged: the cut is the cause.
        if (report.cut_short)
            why = cut_short_text;
        // Past its bound, libjpeg asks for a file to spill to, which it has not.
        else if (report.manager.msg_code == JERR_NO_BACKING_STORE)
            why = "too large: " + std::to_string(info.image_width) + " x " + std::to_string(info.image_height) +
                  " pixels, which libjpeg cannot decode in the " + std::to_string(max_decoder_memory >> 20) +
                  " MiB that togray-folder gives a photo";
        else
            why = message_of(&info);
        return failed_with(info, why, nullptr);
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = max_decoder_memory;
    jpeg_mem_src(&info, file, static_cast<unsigned long>(size));
    jpeg_save_markers(&info, JPEG_APP0 + 1, max_marker_length);
    jpeg_save_markers(&info, JPEG_APP0 + 2, max_marker_length);
    jpeg_read_header(&info, TRUE);

    // libvips takes the orientation of the last EXIF block.
    int orientation = 1;
    bool plain = info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB ||
                 info.jpeg_color_space == JCS_GRAYSCALE;
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
        if (marker_starts_with(marker, JPEG_APP0 + 2, icc_signature, sizeof icc_signature))
            plain = false;
        else if (marker_starts_with(marker, JPEG_APP0 + 1, exif_signature, sizeof exif_signature))
            orientation = exif_orientation(marker->data, marker->data_length);
    }
    if (!plain) {
        // libvips decodes it, and would take damaged data; decoded here first
        // at an eighth of its size (all of its data, little of the work),
        // damage and a cut fail it the same as a plain JPEG's.
        info.scale_num = 1;
        info.scale_denom = 8;
        info.dct_method = JDCT_IFAST;
        info.do_fancy_upsampling = FALSE;
        jpeg_start_decompress(&info);
        const std::size_t row_bytes =
            static_cast<std::size_t>(info.output_width) * static_cast<std::size_t>(info.output_components);
        if (!allocate_buffer(target.scanlines, row_bytes))
            return failed_with(info, why, "not enough memory");
        JSAMPROW row = target.scanlines.data;
        while (info.output_scanline < info.output_height)
            if (jpeg_read_scanlines(&info, &row, 1) == 0)
                return failed_with(info, why, no_rows_text);
        return finished(info, report, why, direct_jpeg::not_plain);
    }
    const int bands = info.jpeg_color_space == JCS_GRAYSCALE ? 1 : 3;
    info.out_color_space = bands == 1 ? JCS_GRAYSCALE : JCS_RGB;
    if (!prepare_target(info.image_width, info.image_height, 1, orientation, before_row, photo, target, why))
        return failed_with(info, why, nullptr);
    jpeg_start_decompress(&info);

    // libjpeg hands out rows in batches of rec_outbuf_height (at most 4, as
    // its largest upsampling).
    constexpr int max_batch = 16;
    const std::size_t row_bytes = static_cast<std::size_t>(info.output_width) * static_cast<std::size_t>(bands);
    const int batch = info.rec_outbuf_height < max_batch ? info.rec_outbuf_height : max_batch;
    if (!allocate_buffer(target.scanlines, row_bytes * static_cast<std::size_t>(batch)))
        return failed_with(info, why, "not enough memory");
    JSAMPROW rows[max_batch];
    for (int i = 0; i < batch; ++i)
        rows[i] = target.scanlines.data + row_bytes * static_cast<std::size_t>(i);
    gray_image& to = *target.rows;
    while (info.output_scanline < info.output_height) {
        const std::size_t y = info.output_scanline;
        const JDIMENSION got = jpeg_read_scanlines(&info, rows, static_cast<JDIMENSION>(batch));
        if (got == 0)
            return failed_with(info, why, no_rows_text);
        for (JDIMENSION i = 0; i < got; ++i)
            gray_row_8(rows[i], bands, to.width, to.first + (y + i) * to.stride, scratch);
    }
    const direct_jpeg outcome = finished(info, report, why, direct_jpeg::decoded);
    if (outcome == direct_jpeg::decoded)
        finish_target(photo, target);
    return outcome;
}
