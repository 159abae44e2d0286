// The gray PNG writer: the image's own bytes, Up-filtered in place behind
// their filter-type bytes, are the zlib stream's input, and libdeflate writes
// the stream straight into its place in the file.
#include "gray_png.h"

#include <libdeflate.h>

#include <cstdint>
#include <cstring>

namespace {

// PNG's sizes: every length in a chunk is below 2^31.
constexpr std::uint32_t max_png_length = 0x7fffffff;
constexpr unsigned char png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t chunk_length_bytes = 4;
constexpr std::size_t chunk_type_bytes = 4;
constexpr std::size_t chunk_crc_bytes = 4;
constexpr std::size_t chunk_frame_bytes = chunk_length_bytes + chunk_type_bytes + chunk_crc_bytes;
constexpr std::size_t ihdr_data_bytes = 13;
// Everything around the compressed stream: signature, IHDR, IDAT's frame, IEND.
constexpr std::size_t png_frame_bytes =
    sizeof png_signature + (chunk_frame_bytes + ihdr_data_bytes) + chunk_frame_bytes + chunk_frame_bytes;
constexpr unsigned char colour_type_gray = 0;
constexpr unsigned char filter_type_up = 2;

// libdeflate's compressor for one call, freed at scope end.
struct compressor_holder {
    libdeflate_compressor* compressor;
    explicit compressor_holder(int level) : compressor(libdeflate_alloc_compressor(level)) {}
    compressor_holder(const compressor_holder&) = delete;
    compressor_holder& operator=(const compressor_holder&) = delete;
    ~compressor_holder() { libdeflate_free_compressor(compressor); }
};

unsigned char* put_u32(unsigned char* at, std::uint32_t value) {
    at[0] = static_cast<unsigned char>(value >> 24);
    at[1] = static_cast<unsigned char>(value >> 16);
    at[2] = static_cast<unsigned char>(value >> 8);
    at[3] = static_cast<unsigned char>(value);
    return at + 4;
}

// Writes the length and type of the chunk at `chunk`; returns where its data
// goes.
unsigned char* start_chunk(unsigned char* chunk, std::uint32_t length, const char* type) {
    put_u32(chunk, length);
    std::memcpy(chunk + chunk_length_bytes, type, chunk_type_bytes);
    return chunk + chunk_length_bytes + chunk_type_bytes;
}

// Writes the CRC of the chunk at `chunk`, whose data ends at `data_end`: it
// covers type and data. Returns the chunk's end.
unsigned char* end_chunk(unsigned char* chunk, unsigned char* data_end) {
    const unsigned char* type = chunk + chunk_length_bytes;
    return put_u32(data_end, libdeflate_crc32(0, type, static_cast<std::size_t>(data_end - type)));
}

// Up-filters every row in place, bottom row first so that each row is taken
// from the row above while that one still holds its samples. The filter works
// on bytes, whatever the bit depth; row 0's is against a row of zeros, which
// leaves it as it is.
void filter_rows_up(gray_image& image) {
    const std::size_t row_bytes = image.width * static_cast<std::size_t>(image.bytes_per_sample);
    for (std::size_t y = image.height; y-- > 1;) {
        unsigned char* row = image.first + y * image.stride;
        const unsigned char* above = row - image.stride;
        for (std::size_t i = 0; i < row_bytes; ++i)
            row[i] = static_cast<unsigned char>(row[i] - above[i]);
    }
    unsigned char* const filter_bytes = image.first - png_bytes_before_row;
    for (std::size_t y = 0; y < image.height; ++y)
        filter_bytes[y * image.stride] = filter_type_up;
}

}  // namespace

bool encode_gray_png(gray_image& image, int level, malloc_buffer& png) {
    if (level < min_png_level || level > max_png_level)
        return false;
    if (image.bytes_per_sample != 1 && image.bytes_per_sample != 2)
        return false;
    // IHDR holds width and height as PNG lengths, and 0 is no image.
    if (image.width == 0 || image.width > max_png_length || image.height == 0 || image.height > max_png_length)
        return false;
    // The rows with their filter bytes must be one block, to be deflated in
    // one call. A row of fewer than 2^31 samples of 2 bytes, and its filter
    // byte, fits a size_t of 32 bits; their product is checked.
    const std::size_t filtered_row_bytes =
        png_bytes_before_row + image.width * static_cast<std::size_t>(image.bytes_per_sample);
    if (image.stride != filtered_row_bytes || image.height > SIZE_MAX / filtered_row_bytes)
        return false;
    const std::size_t filtered_bytes = filtered_row_bytes * image.height;

    // Everything that can run out of memory comes before the image is changed.
    compressor_holder holder(level);
    if (holder.compressor == nullptr)
        return false;
    const std::size_t bound = libdeflate_zlib_compress_bound(holder.compressor, filtered_bytes);
    if (bound > SIZE_MAX - png_frame_bytes || !allocate_buffer(png, png_frame_bytes + bound))
        return false;

    std::memcpy(png.data, png_signature, sizeof png_signature);
    unsigned char* const ihdr = png.data + sizeof png_signature;
    unsigned char* at = start_chunk(ihdr, ihdr_data_bytes, "IHDR");
    at = put_u32(at, static_cast<std::uint32_t>(image.width));
    at = put_u32(at, static_cast<std::uint32_t>(image.height));
    *at++ = static_cast<unsigned char>(8 * image.bytes_per_sample);  // bit depth
    *at++ = colour_type_gray;
    *at++ = 0;  // compression method: deflate, the only one
    *at++ = 0;  // filter method: the five filters, the only one
    *at++ = 0;  // no interlace
    unsigned char* const idat = end_chunk(ihdr, at);

    filter_rows_up(image);
    // The stream's length goes in front of it once it is known.
    unsigned char* const stream = start_chunk(idat, 0, "IDAT");
    const std::size_t stream_bytes =
        libdeflate_zlib_compress(holder.compressor, image.first - png_bytes_before_row, filtered_bytes, stream, bound);
    // One IDAT holds the whole stream, and a chunk's length must fit 31
    // bits. A buffer of the bound's size always takes the stream, so 0 (no
    // room) does not come, but costs nothing to check.
    if (stream_bytes == 0 || stream_bytes > max_png_length) {
        png = malloc_buffer();
        return false;
    }
    put_u32(idat, static_cast<std::uint32_t>(stream_bytes));
    unsigned char* const iend = end_chunk(idat, stream + stream_bytes);
    at = end_chunk(iend, start_chunk(iend, 0, "IEND"));
    png.size = static_cast<std::size_t>(at - png.data);
    return true;
}
