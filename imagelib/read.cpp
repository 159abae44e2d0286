// Reading: image detection, headers and rows of the seven formats (plain and
// raw PBM, PGM and PPM, and PAM, whose header read_pam.cpp reads), delivered
// as rows of colour pixels.
#include "errors.h"
#include "formats.h"
#include "levels/sample_loops.h"
#include "program_name.h"
#include "read_pam.h"
#include "scan.h"
#include "signatures.h"
#include "sizes.h"
#include "stream.h"
#include "tovrex_harness.h"

#include <array>
#include <cstdint>

namespace tovrex {
namespace {

// A row of pixels is a row of samples in the order red, green, blue.
static_assert(sizeof(rgb_pixel) == 3 * sizeof(sample));

sample* samples_of(rgb_pixel* row) {
    return reinterpret_cast<sample*>(row);
}

// Bytes after the last image that are not an image are counted to this
// many for the message: reading on through an endless source must stop.
constexpr std::uint64_t max_junk_counted = 1 << 20;

// The format of a magic number P1 to P6; P7, PAM, has its format from its
// header's depth.
image_format format_of_magic_digit(int digit) {
    int format = 0;
    while (traits(static_cast<image_format>(format)).magic_digit != digit)
        ++format;
    return static_cast<image_format>(format);
}

// Ends the run with a message about a row whose data ended after `read` of
// its `cols` pixels.
[[noreturn]] void data_ends_early(input_stream* s, std::size_t read, std::size_t cols) {
    input_error(s, "image data ends early (%zu of %zu %s read)", read, cols, noun_for(cols, "pixel", "pixels"));
}

// Reads one header number, called `what` in messages, from 0 to `limit`.
std::uint64_t read_header_number(input_stream* s, const char* what, std::uint64_t limit) {
    const int first = skip_separators(s);
    if (first == end_of_input)
        input_error(s, "header ends early: no %s", what);
    if (byte_kinds[first] != kind_digit)
        input_error(s, "bad header: expected the %s as a decimal number, found %s", what, describe_byte(first).text);
    const std::uint64_t value = read_decimal(s, comments::join_digits);
    const int next = peek_byte(s);
    if (next != end_of_input && !is_space(next))
        input_error(s, "bad header: %s followed by %s", what, describe_byte(next).text);
    check_header_number(s, what, value, limit);
    return value;
}

// Ends the run with a message about a sample above maxval in the row being
// read, at its column (column 0 is the first).
[[noreturn]] void sample_above_maxval(input_stream* s, std::size_t column, std::uint64_t value) {
    input_error(s, "column %zu: sample %llu exceeds maxval %u", column + 1, static_cast<unsigned long long>(value),
                s->maxval);
}

// Where a plain sample stands in its row, for messages: the sample's index
// among the row's samples, their number, and the samples a pixel has.
struct sample_place {
    std::size_t index;
    std::size_t count;
    std::size_t samples_per_pixel;
};

// Reads one sample of a plain raster, whatever its shape. Kept out of line:
// the fast path of read_plain_samples calls it only now and then.
[[gnu::noinline]] sample read_plain_sample(input_stream* s, const sample_place& place) {
    const std::size_t column = place.index / place.samples_per_pixel;
    const int first = skip_separators(s);
    if (first == end_of_input)
        data_ends_early(s, column, place.count / place.samples_per_pixel);
    if (!is_digit(first))
        input_error(s, "column %zu: expected a decimal sample, found %s", column + 1, describe_byte(first).text);
    const std::uint64_t value = read_decimal(s, comments::join_digits);
    const int next = peek_byte(s);
    if (next != end_of_input && !is_space(next))
        input_error(s, "column %zu: sample is not a decimal number: digits followed by %s", column + 1,
                    describe_byte(next).text);
    if (value > s->maxval) {
        if (value >= decimal_cap)
            input_error(s, "column %zu: sample of more than %d digits exceeds maxval %u", column + 1,
                        decimal_cap_digits, s->maxval);
        sample_above_maxval(s, column, value);
    }
    return static_cast<sample>(value);
}

// Reports the first sample above maxval among `count` raw pixels of
// `samples_per_pixel` samples from `bytes`, if there is one; the first pixel
// stands at column `first_column`. It reads the bytes, not the pixels
// delivered, so that an alpha sample is checked too.
void check_raw_samples(input_stream* s, const unsigned char* bytes, std::size_t count, std::size_t samples_per_pixel,
                       std::size_t bytes_per_sample, std::size_t first_column) {
    for (std::size_t i = 0; i < count * samples_per_pixel; ++i) {
        const sample v = bytes_per_sample == 1 ? bytes[i] : static_cast<sample>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
        if (v > s->maxval)
            sample_above_maxval(s, first_column + i / samples_per_pixel, v);
    }
}

// Reads a raw row of fixed-size pixels, a buffer's worth of whole pixels at
// a time; a pixel split between two reads is joined by refill.
void read_raw_row(input_stream* s, rgb_pixel* row, std::size_t cols, std::size_t samples_per_pixel,
                  std::size_t bytes_per_sample, unpack_function* unpack) {
    const std::size_t bytes_per_pixel = samples_per_pixel * bytes_per_sample;
    std::size_t done = 0;
    while (done < cols) {
        const std::size_t whole_pixels = (s->end - s->pos) / bytes_per_pixel;
        if (whole_pixels == 0) {
            if (!refill(s))
                data_ends_early(s, done, cols);
            continue;
        }
        const std::size_t count = whole_pixels < cols - done ? whole_pixels : cols - done;
        const unsigned char* bytes = s->buffer + s->pos;
        if (unpack(bytes, count, row + done) > s->maxval)
            check_raw_samples(s, bytes, count, samples_per_pixel, bytes_per_sample, done);
        s->pos += count * bytes_per_pixel;
        done += count;
    }
}

// Raw PBM: 8 pixels a byte, first pixel in the top bit, 1 for black; each
// row starts on a new byte.
void read_raw_bitmap_row(input_stream* s, rgb_pixel* row, int cols) {
    int done = 0;
    while (done < cols) {
        if (s->pos == s->end && !refill(s))
            data_ends_early(s, static_cast<std::size_t>(done), static_cast<std::size_t>(cols));
        const unsigned bits = s->buffer[s->pos++];
        const int count = cols - done < bitmap_pixels_per_byte ? cols - done : bitmap_pixels_per_byte;
        for (int i = 0; i < count; ++i) {
            const sample white = ((bits >> (bitmap_pixels_per_byte - 1 - i)) & 1) ^ 1;
            row[done + i] = {white, white, white};
        }
        done += count;
    }
}

// What two bytes of a plain raster are, as a number: an entry of the pair
// table is one of these plus the value of the leading digits, so that a
// single comparison tells the kinds apart.
enum digit_pair : std::uint16_t {
    pair_other = 0,               // no digit first, or a digit and a byte that is neither
    pair_digit_space = 0x100,     // one digit and a separator: 0x100 + the digit
    pair_two_digits = 0x200,      // two digits: 0x200 + their value, up to 99
};
constexpr std::uint16_t pair_value_mask = 0xff;

// Indexed by two bytes as one little-endian 16-bit number: first byte low.
constexpr std::array<std::uint16_t, 65536> make_digit_pairs() {
    std::array<std::uint16_t, 65536> pairs{};
    for (unsigned first = '0'; first <= '9'; ++first) {
        for (unsigned second = 0; second < 256; ++second) {
            std::uint16_t entry = pair_other;
            if (byte_kinds[second] == kind_digit)
                entry = static_cast<std::uint16_t>(pair_two_digits + (first - '0') * 10 + (second - '0'));
            else if (byte_kinds[second] == kind_space)
                entry = static_cast<std::uint16_t>(pair_digit_space + (first - '0'));
            pairs[first | second << 8] = entry;
        }
    }
    return pairs;
}

constexpr std::array<std::uint16_t, 65536> digit_pairs = make_digit_pairs();

std::uint16_t pair_at(const unsigned char* p) {
    // Built from its bytes, so the index does not depend on the machine's byte order.
    return digit_pairs[static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8];
}

// Plain samples almost always come as a few digits and one separator. This
// takes such a sample straight from the buffer, two digits a table lookup
// (against a digit at a time: 0.090 against 0.104 s of CPU time, median of
// 20 alternating runs on a 2000 x 1500 plain image, a 14 % gain),
// and returns false for anything else (a longer separator, a comment, the
// end of the buffered data, which the sentinel marks, more than five digits,
// a sample above maxval, or an error), which read_plain_sample then handles
// in full. It reads at most two bytes past a non-digit, within the padding.
inline bool take_simple_sample(const unsigned char*& p, sample maxval, sample& value) {
    const std::uint16_t first = pair_at(p);
    sample v = first & pair_value_mask;
    std::size_t length = 2;  // of the sample with its separator
    if (first >= pair_two_digits) {
        const std::uint16_t second = pair_at(p + 2);
        if (second >= pair_two_digits) {
            // Four digits; a fifth may follow, and then a separator.
            v = v * 100 + (second & pair_value_mask);
            const unsigned digit = static_cast<unsigned>(p[4]) - '0';
            std::size_t digits = 4;
            if (digit <= 9) {
                v = v * 10 + digit;
                digits = 5;
            }
            if (byte_kinds[p[digits]] != kind_space)
                return false;
            length = digits + 1;
        } else if (second >= pair_digit_space) {
            v = v * 10 + (second & pair_value_mask);
            length = 4;
        } else if (byte_kinds[p[2]] == kind_space) {
            length = 3;
        } else {
            return false;
        }
    } else if (first < pair_digit_space) {
        return false;
    }
    if (v > maxval)
        return false;
    value = v;
    p += length;
    return true;
}

// The vector levels' plain readers read a block past the buffered data.
static_assert(buffer_padding >= plain_read_ahead, "the bytes after the data hold a plain reader's block");

// Takes sample i of a plain row with the scalar reader: the simple form
// straight from the buffer, anything else in full.
inline void take_plain_sample(input_stream* s, const unsigned char*& p, sample maxval, sample* samples, std::size_t i,
                              std::size_t count, std::size_t samples_per_pixel) {
    if (!take_simple_sample(p, maxval, samples[i])) {
        s->pos = static_cast<std::size_t>(p - s->buffer);
        samples[i] = read_plain_sample(s, {i, count, samples_per_pixel});
        p = s->buffer + s->pos;
        // Take the separator too, so that the next sample starts at its digits.
        if (byte_kinds[*p] == kind_space)
            ++p;
    }
}

// The samples that the vector levels' fast paths took, for harnesses
// (pm_fast_plain_samples): which reader takes a sample shows in time alone,
// never in the pixels. A plain integer, as the library is used from one
// thread, added to once a call of the fast path, which mostly takes a row.
std::size_t fast_plain_samples = 0;

// Reads the samples of a plain row. The vector level's fast path, where it
// has one, takes all it can; the rest, a sample at a time, the scalar
// reader, which alone reads the baseline's rows (in a loop of its own:
// sharing the fast path's made it 7 to 10 % slower). The read position is
// where a digit before it never joins one at it: past the whitespace after
// the header's maxval, or a sample with its one whitespace byte, or at the
// end of the input.
void read_plain_samples(input_stream* s, sample* samples, std::size_t count, std::size_t samples_per_pixel) {
    const sample maxval = s->maxval;
    plain_function* const fast = current_sample_loops().plain.read;
    const unsigned char* p = s->buffer + s->pos;
    if (fast == nullptr) {
        for (std::size_t i = 0; i < count; ++i)
            take_plain_sample(s, p, maxval, samples, i, count, samples_per_pixel);
        s->pos = static_cast<std::size_t>(p - s->buffer);
        return;
    }
    // Where the fast path takes no sample, the input may be of a kind it
    // leaves to the scalar reader (numbers with many leading zeros), which
    // then reads on alone for a while, so that the fast path's tries cost
    // little.
    constexpr std::size_t samples_alone = 16;
    std::size_t next_try = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i >= next_try) {
            const std::size_t taken = fast(p, maxval, samples + i, count - i);
            fast_plain_samples += taken;
            i += taken;
            if (i == count)
                break;
            if (taken == 0)
                next_try = i + samples_alone;
        }
        take_plain_sample(s, p, maxval, samples, i, count, samples_per_pixel);
    }
    s->pos = static_cast<std::size_t>(p - s->buffer);
}

// Counts of samples are size_t: three samples a pixel of a row as wide as
// an int allows do not fit an int.
void read_plain_color_row(input_stream* s, rgb_pixel* row, std::size_t cols) {
    read_plain_samples(s, samples_of(row), 3 * cols, 3);
}

void read_plain_gray_row(input_stream* s, rgb_pixel* row, std::size_t cols) {
    // The gray samples go to the front of the row and are spread from the
    // back, so each is read before its place is written.
    sample* samples = samples_of(row);
    read_plain_samples(s, samples, cols, 1);
    for (std::size_t i = cols; i-- > 0;) {
        const sample v = samples[i];
        row[i] = {v, v, v};
    }
}

// Plain PBM: one '0' (white) or '1' (black) a pixel, separators optional.
void read_plain_bitmap_row(input_stream* s, rgb_pixel* row, int cols) {
    for (int i = 0; i < cols; ++i) {
        const int c = skip_separators(s);
        if (c == end_of_input)
            data_ends_early(s, static_cast<std::size_t>(i), static_cast<std::size_t>(cols));
        if (c != '0' && c != '1')
            input_error(s, "column %d: expected '0' or '1' for a bitmap pixel, found %s", i + 1, describe_byte(c).text);
        ++s->pos;
        const sample white = c == '0' ? 1 : 0;
        row[i] = {white, white, white};
    }
}

// A header's width and height are a claim. When the input is a regular
// file, the claim is held against the bytes the file still holds before any
// row is allocated for it, so that a short file that declares a huge image
// fails at once with the sizes, instead of asking for gigabytes of rows.
void check_claim(input_stream* s, image_format format, int cols, int rows, sample maxval) {
    std::uint64_t left = 0;
    if (!bytes_left_in_file(s, left))
        return;
    std::uint64_t needed = 0;
    const bool fits = least_raster_bytes(format, static_cast<std::uint64_t>(cols), static_cast<std::uint64_t>(rows),
                                         maxval, needed);
    if (fits && needed <= left)
        return;
    const auto shown_left = static_cast<unsigned long long>(left);
    if (!fits)
        input_error(s, "image of %d x %d pixels needs more raster data than any file holds (%llu %s)", cols, rows,
                    shown_left, noun_for(left, "byte follows", "bytes follow"));
    input_error(s, "image of %d x %d pixels needs %s%llu %s of raster data, but only %llu %s", cols, rows,
                traits(format).plain ? "at least " : "", static_cast<unsigned long long>(needed),
                noun_for(needed, "byte", "bytes"), shown_left, noun_for(left, "byte follows", "bytes follow"));
}

// Ends the run with a message for an input whose first byte is no 'P':
// what it looks like, when its first bytes are those of another image
// format, with the command that makes it readable. Only bytes that start
// the input are taken for another format's: after whitespace or a comment,
// they are no file's first bytes.
[[noreturn]] void not_an_image(input_stream* s) {
    unsigned char first[max_signature_length];
    std::size_t size = 0;
    for (int c; size < sizeof first && (c = peek_byte(s)) != end_of_input; ++s->pos)
        first[size++] = static_cast<unsigned char>(c);
    const other_format* format = s->skipped_to_image ? nullptr : other_format_of(first, size);
    if (format == nullptr)
        input_error(s, "not a PPM, PGM, PBM or PAM image (bad magic number; expected P1 to P7)");
    // The command names the file where its name is safe in a command, else
    // FILE stands in for it.
    char name[command_word_size];
    input_as_command_word(s, name);
    input_error(s, "not a PPM, PGM, PBM or PAM image (it looks like %s: convert it first, e.g. %s%s%s | %s)",
                format->name, format->command_before_name, name, format->command_after_name, program_in_commands());
}

// Counts the bytes from the read position to the end of the input: the
// size a regular file says, else by reading on, up to max_junk_counted.
// Returns false when there are more than that.
bool count_bytes_left(input_stream* s, std::uint64_t& count) {
    if (bytes_left_in_file(s, count))
        return true;
    count = 0;
    do {
        count += s->end - s->pos;
        s->pos = s->end;
    } while (count <= max_junk_counted && refill(s));
    return count <= max_junk_counted;
}

// Ends the run with a message about the bytes after the last image, which
// are not an image: how many, and the first of them.
[[noreturn]] void report_junk(input_stream* s) {
    const byte_name first = describe_byte(s->buffer[s->pos]);
    std::uint64_t count = 0;
    if (!count_bytes_left(s, count))
        fail("%s: more than %llu bytes after image %d are not an image, starting with %s", s->display_name,
             static_cast<unsigned long long>(max_junk_counted), s->image_number, first.text);
    if (count == 1)
        fail("%s: 1 byte after image %d is not an image: %s", s->display_name, s->image_number, first.text);
    fail("%s: %llu bytes after image %d are not an image, starting with %s", s->display_name,
         static_cast<unsigned long long>(count), s->image_number, first.text);
}

}  // namespace
}  // namespace tovrex

using namespace tovrex;

std::size_t pm_fast_plain_samples() {
    return fast_plain_samples;
}

void pm_reset_fast_plain_samples() {
    fast_plain_samples = 0;
}

void ppm_nextimage(FILE* file, int* eofp) {
    input_stream* s = input_for(file);
    if (s->in_image)
        input_error(s, "next image looked for with %d %s of this one unread", s->rows_left,
                    noun_for(s->rows_left, "row", "rows"));
    const int first = peek_byte(s);
    const int next = skip_separators(s);
    // What skip_separators stops at is no separator: the same byte means
    // nothing was skipped.
    s->skipped_to_image = next != first;
    // After an image, anything but the start of a magic number is left over
    // from it (a raster longer than its header says) or junk: say so,
    // rather than blame an image that is not there.
    if (next != end_of_input && next != 'P' && s->image_number > 0)
        report_junk(s);
    *eofp = next == end_of_input ? 1 : 0;
}

void ppm_readppminit(FILE* file, int* colsp, int* rowsp, sample* maxvalp, int* formatp) {
    input_stream* s = input_for(file);
    if (s->in_image)
        input_error(s, "header read with %d %s of the image before it unread", s->rows_left,
                    noun_for(s->rows_left, "row", "rows"));
    ++s->image_number;
    current_input = s;

    const int first = peek_byte(s);
    const int magic = skip_separators(s);
    s->skipped_to_image = s->skipped_to_image || magic != first;
    if (magic == end_of_input)
        input_error(s, "no image: the input is empty");
    if (magic != 'P')
        not_an_image(s);
    ++s->pos;
    // A magic number is two bytes with nothing between them.
    const int digit = peek_byte(s);
    if (digit < '1' || digit > pam_magic_digit)
        input_error(s, "not a PPM, PGM, PBM or PAM image (bad magic number: P followed by %s; expected P1 to P7)",
                    describe_byte(digit).text);
    ++s->pos;
    image_format format;
    int cols = 0;
    int rows = 0;
    sample maxval = 1;
    if (digit == pam_magic_digit) {
        pam_header header{};
        read_pam_header(s, header);
        format = pam_format(header.depth);
        cols = header.cols;
        rows = header.rows;
        maxval = header.maxval;
    } else {
        format = format_of_magic_digit(digit);
        const int after_magic = peek_past_comments(s);
        if (after_magic == end_of_input)
            input_error(s, "header ends early: no width");
        if (!is_space(after_magic))
            input_error(s, "bad header: magic number P%c followed by %s", digit, describe_byte(after_magic).text);
        cols = static_cast<int>(read_header_number(s, "width", max_dimension));
        rows = static_cast<int>(read_header_number(s, "height", max_dimension));
        if (!traits(format).bitmap) {
            maxval = static_cast<sample>(read_header_number(s, "maxval", max_maxval));
            if (maxval == 0)
                input_error(s, "maxval 0 out of range (1 to %u)", max_maxval);
        }
        // A raw raster starts after exactly one whitespace byte, which the
        // last number was checked to be followed by; comments before it are
        // gone, and the line end that closes a comment is part of the
        // comment. Plain rasters skip separators themselves.
        if (!traits(format).plain && peek_byte(s) != end_of_input)
            ++s->pos;
    }
    check_claim(s, format, cols, rows, maxval);

    s->skipped_to_image = false;
    s->format = format;
    s->cols = cols;
    s->rows_left = rows;
    s->maxval = maxval;
    s->row_number = 0;
    s->in_image = has_pixels(cols, rows);
    *colsp = cols;
    *rowsp = rows;
    *maxvalp = maxval;
    *formatp = static_cast<int>(format);
}

void ppm_readppmrow(FILE* file, rgb_pixel* pixelrow, int cols, sample maxval, int format) {
    input_stream* s = input_for(file);
    if (!s->in_image)
        input_error(s, "row read with no image rows left");
    if (cols != s->cols || maxval != s->maxval || format != static_cast<int>(s->format))
        input_error(s, "row read with a width, maxval or format other than its header's");
    ++s->row_number;

    const bool two_bytes = maxval > max_one_byte_sample;
    const std::size_t bytes_per_sample = two_bytes ? 2 : 1;
    const raw_sample_loops& loops = *current_sample_loops().raw;
    const auto count = static_cast<std::size_t>(cols);
    const auto samples = static_cast<std::size_t>(traits(s->format).samples_per_pixel);
    // Raw pixels by their number of samples: gray; gray and alpha; RGB; RGB
    // and alpha, each of one byte and of two bytes a sample.
    unpack_function* const unpackers[max_pam_depth][2] = {{loops.unpack_gray8, loops.unpack_gray16},
                                                          {loops.unpack_gray_alpha8, loops.unpack_gray_alpha16},
                                                          {loops.unpack_rgb8, loops.unpack_rgb16},
                                                          {loops.unpack_rgba8, loops.unpack_rgba16}};
    switch (s->format) {
    case image_format::pbm_plain:
        read_plain_bitmap_row(s, pixelrow, cols);
        break;
    case image_format::pgm_plain:
        read_plain_gray_row(s, pixelrow, count);
        break;
    case image_format::ppm_plain:
        read_plain_color_row(s, pixelrow, count);
        break;
    case image_format::pbm_raw:
        read_raw_bitmap_row(s, pixelrow, cols);
        break;
    case image_format::pgm_raw:
    case image_format::ppm_raw:
    case image_format::pam_gray:
    case image_format::pam_gray_alpha:
    case image_format::pam_rgb:
    case image_format::pam_rgb_alpha:
        read_raw_row(s, pixelrow, count, samples, bytes_per_sample, unpackers[samples - 1][two_bytes]);
        break;
    }

    if (--s->rows_left == 0) {
        s->in_image = false;
        s->row_number = 0;
    }
}
