// The PAM header, as the format is published: the magic number P7 on a line
// of its own, then lines of a keyword, whitespace and a value (WIDTH,
// HEIGHT, DEPTH and MAXVAL once each, TUPLTYPE any number of times, its
// values joined with a space), comment lines that start with '#' and blank
// lines, and last a line ENDHDR, whose line end the raster follows.
#include "read_pam.h"

#include "errors.h"
#include "printable.h"
#include "program_name.h"
#include "scan.h"
#include "sizes.h"

#include <cstdint>
#include <cstring>

namespace tovrex {
namespace {

// The numeric fields, each required once.
enum field { field_width, field_height, field_depth, field_maxval, field_count };
constexpr const char* field_names[field_count] = {"WIDTH", "HEIGHT", "DEPTH", "MAXVAL"};

// Width and height are ints, as in the other formats, and the maxval that of
// every format. (The depth is checked after ENDHDR: see read_field.)
std::uint64_t field_limit(field f) {
    return f == field_maxval ? max_maxval : max_dimension;
}

// The depths a header without a tuple type may have (1 to max_pam_depth),
// each of which says how a tuple is read.
constexpr char depths_read[] = "1 gray, 2 gray and alpha, 3 RGB, 4 RGB and alpha";

// The tuple types read, each with its depth. Black and white, 0 black and
// maxval white, is gray on that maxval: ImageMagick writes it with maxval
// 255 or 65535 for gray images that hold only black and white.
struct tuple_type {
    const char* name;
    int depth;
};
constexpr tuple_type tuple_types[] = {
    {"GRAYSCALE", 1}, {"GRAYSCALE_ALPHA", 2}, {"RGB", 3},
    {"RGB_ALPHA", 4}, {"BLACKANDWHITE", 1},   {"BLACKANDWHITE_ALPHA", 2},
};

// Keywords are short words of capitals: a longer word is kept cut, for its
// message.
constexpr std::size_t keyword_size = 32;

// TUPLTYPE values, joined, are kept to this length: longer than every name
// above, and enough to show in a message. A value longer than that is
// judged whole all the same: it is cut, so it matches no name.
constexpr std::size_t tuple_type_size = 64;

// The joined TUPLTYPE values as far as they are kept, and whether more of
// them, other than blanks at the end, was left out.
struct tuple_type_text {
    char kept[tuple_type_size];
    bool cut;
};

// Blanks: whitespace within a line, where a line feed ends the line (a CR
// before it is a blank).
bool is_blank(int c) {
    return is_space(c) && c != '\n';
}

// Skips blanks and returns the next byte without taking it.
int skip_blanks(input_stream* s) {
    int c;
    while (is_blank(c = peek_byte(s)))
        ++s->pos;
    return c;
}

[[noreturn]] void header_ends_early(input_stream* s) {
    input_error(s, "header ends early: no ENDHDR");
}

// Whether nothing but whitespace follows the rest of the current line, which
// it takes.
bool input_ends_after_line(input_stream* s) {
    int c;
    while ((c = peek_byte(s)) != '\n' && c != end_of_input)
        ++s->pos;
    while (is_space(c = peek_byte(s)))
        ++s->pos;
    return c == end_of_input;
}

// Takes the end of a line that holds nothing more after `what`.
void end_line(input_stream* s, const char* what) {
    const int c = skip_blanks(s);
    if (c == end_of_input)
        header_ends_early(s);
    if (c != '\n')
        input_error(s, "bad header: %s followed by %s", what, describe_byte(c).text);
    ++s->pos;
}

// A byte of a keyword or a tuple type as the text kept of it holds it: as it
// is, for make_printable to show, but a zero byte, which would end the text
// early ("ENDHDR" and a zero is no ENDHDR): as '?', as a message shows it.
char kept_byte(int c) {
    return c == 0 ? '?' : static_cast<char>(c);
}

// Reads the bytes up to the next whitespace into `text` (of `size` bytes),
// cut to fit.
void read_word(input_stream* s, char* text, std::size_t size) {
    std::size_t length = 0;
    for (int c; (c = peek_byte(s)) != end_of_input && !is_space(c); ++s->pos)
        if (length + 1 < size)
            text[length++] = kept_byte(c);
    text[length] = '\0';
}

// Reads a field's value: one decimal number on the rest of the line.
std::uint64_t read_field(input_stream* s, field f) {
    const char* name = field_names[f];
    const int first = skip_blanks(s);
    if (first == end_of_input)
        header_ends_early(s);
    if (!is_digit(first))
        input_error(s, "bad header: expected the %s as a decimal number, found %s", name, describe_byte(first).text);
    const std::uint64_t value = read_decimal(s, comments::end_number);
    end_line(s, name);
    if (f == field_depth) {
        // Checked after ENDHDR, where a tuple type that is not read is
        // refused by its name whatever the depth; only a depth too long to
        // be held exactly is refused here.
        if (value >= decimal_cap)
            input_error(s, "DEPTH out of range: more than %d digits (%s)", decimal_cap_digits, depths_read);
        return value;
    }
    check_header_number(s, name, value, field_limit(f));
    return value;
}

// Reads a TUPLTYPE value (the rest of the line, less the blanks around it)
// and joins it to those before it with a space. Whatever does not fit is
// still looked at: a byte of it that is no blank makes the text cut, so
// that blanks cannot push the end of a value out of sight.
void read_tuple_type(input_stream* s, tuple_type_text& joined) {
    std::size_t length = std::strlen(joined.kept);
    std::size_t end = length;  // after the last byte that is no blank
    const auto put = [&](int c) {
        if (length + 1 < tuple_type_size) {
            joined.kept[length++] = kept_byte(c);
            if (!is_blank(c))
                end = length;
        } else if (!is_blank(c)) {
            joined.cut = true;
        }
    };
    if (length > 0)
        put(' ');
    bool has_value = false;
    int c = skip_blanks(s);
    for (; c != end_of_input && c != '\n'; c = peek_byte(s)) {
        ++s->pos;
        has_value = has_value || !is_blank(c);
        put(c);
    }
    if (c == end_of_input)
        header_ends_early(s);
    ++s->pos;
    if (!has_value)
        input_error(s, "bad header: TUPLTYPE without a value");
    // A cut text ends where it was cut; the value's own end is out of sight.
    joined.kept[joined.cut ? length : end] = '\0';
}

const tuple_type* find_tuple_type(const char* name) {
    for (const tuple_type& t : tuple_types)
        if (std::strcmp(t.name, name) == 0)
            return &t;
    return nullptr;
}

}  // namespace

void read_pam_header(input_stream* s, pam_header& header) {
    end_line(s, "magic number P7");
    std::uint64_t values[field_count] = {};
    bool given[field_count] = {};
    tuple_type_text tuple{};
    for (;;) {
        const int c = skip_blanks(s);
        if (c == end_of_input)
            header_ends_early(s);
        if (c == '\n') {
            ++s->pos;
            continue;
        }
        if (c == '#') {
            if (!skip_comment(s))
                header_ends_early(s);
            continue;
        }
        char keyword[keyword_size];
        read_word(s, keyword, sizeof keyword);
        if (std::strcmp(keyword, "ENDHDR") == 0) {
            // The raster follows ENDHDR's line end at once; an input that
            // ends there holds no raster, which an image of no pixels needs.
            if (skip_blanks(s) != end_of_input)
                end_line(s, "ENDHDR");
            break;
        }
        // A word that the input cuts short may be any keyword.
        if (peek_byte(s) == end_of_input)
            header_ends_early(s);
        if (std::strcmp(keyword, "TUPLTYPE") == 0) {
            read_tuple_type(s, tuple);
            continue;
        }
        int f = 0;
        while (f < field_count && std::strcmp(keyword, field_names[f]) != 0)
            ++f;
        if (f == field_count) {
            // A word on the input's last line may be a keyword cut short
            // (ENDHDR above all): the header ends there without ENDHDR.
            if (input_ends_after_line(s))
                header_ends_early(s);
            char shown[keyword_size];
            make_printable(shown, sizeof shown, keyword);
            input_error(s, "bad header: unknown keyword '%s'", shown);
        }
        if (given[f])
            input_error(s, "bad header: %s given twice", field_names[f]);
        values[f] = read_field(s, static_cast<field>(f));
        given[f] = true;
    }
    for (int f = 0; f < field_count; ++f)
        if (!given[f])
            input_error(s, "bad header: no %s before ENDHDR", field_names[f]);
    if (values[field_maxval] == 0)
        input_error(s, "MAXVAL 0 out of range (1 to %u)", max_maxval);
    if (values[field_depth] == 0)
        input_error(s, "DEPTH 0 out of range (at least 1)");

    // A tuple type not read is refused by its name, whatever its depth: its
    // samples mean something else (CMYK above all, which ImageMagick and
    // GraphicsMagick write with depth 4, and would pass for RGB and alpha).
    const tuple_type* t = tuple.cut ? nullptr : find_tuple_type(tuple.kept);
    if (t == nullptr && tuple.kept[0] != '\0') {
        char shown[tuple_type_size];
        make_printable(shown, sizeof shown, tuple.kept);
        char name[command_word_size];
        input_as_command_word(s, name);
        input_error(s,
                    "TUPLTYPE '%s%s' is not read: convert it to RGB first, e.g. convert %s -colorspace sRGB ppm:- | %s",
                    shown, tuple.cut ? "..." : "", name, program_in_commands());
    }
    const auto depth = static_cast<unsigned long long>(values[field_depth]);
    if (t != nullptr && depth != static_cast<unsigned long long>(t->depth))
        input_error(s, "bad header: TUPLTYPE %s needs DEPTH %d, not %llu", t->name, t->depth, depth);
    if (t == nullptr && depth > max_pam_depth)
        input_error(s, "DEPTH %llu out of range for no TUPLTYPE (%s)", depth, depths_read);
    header.cols = static_cast<int>(values[field_width]);
    header.rows = static_cast<int>(values[field_height]);
    header.depth = static_cast<int>(values[field_depth]);
    header.maxval = static_cast<sample>(values[field_maxval]);
}

}  // namespace tovrex
