// Image and result names: extensions compared without regard to case, and
// the shape of the names of temporary files.
#include "names.h"

#include <cstdio>
#include <iterator>

namespace {

// Entries are lower case and without the dot: same_letters folds only the name's side, and
// kind_of_name cuts the dot off before it looks here.
constexpr std::string_view pnm_extensions[] = {"ppm", "pgm", "pbm", "pnm", "pam"};
constexpr std::string_view photo_extensions[] = {"jpg", "jpeg", "png", "tif", "tiff", "webp",
                                                  "gif", "bmp",  "heic", "heif"};

// Used both to write temporary names and to recognise them, so a change here also stops files left
// under the old names from being recognised.
constexpr std::string_view temporary_prefix = ".togray-folder-";
constexpr std::string_view temporary_suffix = ".tmp";

// Folds only `a`, so `b` must already be lower case. Only A to Z are folded, whatever the locale;
// other bytes must match exactly.
bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i])
            return false;
    }
    return true;
}

template <std::size_t count>
bool is_one_of(std::string_view extension, const std::string_view (&list)[count]) {
    for (const std::string_view known : list)
        if (same_letters(extension, known))
            return true;
    return false;
}

// The digits at the start of text, as a number; false when there are none
// or too many to be a process's or a counter's.
constexpr std::size_t max_digits = 18;

// On success `text` is moved past the digits; on failure it stays as it was, though `number` may
// have changed. Eighteen digits stay below 10^18, so the sum cannot overflow an unsigned long
// long.
bool take_number(std::string_view& text, unsigned long long& number) {
    std::size_t i = 0;
    number = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i < max_digits)
        number = number * 10 + static_cast<unsigned>(text[i++] - '0');
    // A digit still standing after the eighteenth means the number is too long; it is refused
    // rather than split in two.
    if (i == 0 || (i < text.size() && text[i] >= '0' && text[i] <= '9'))
        return false;
    text.remove_prefix(i);
    return true;
}

}  // namespace

image_kind kind_of_name(std::string_view name) {
    // The last dot decides: "cat.jpg.png" is judged by "png" alone. A name that ends in a dot has
    // an empty extension, which matches no list.
    const std::size_t dot = name.rfind('.');
    // A name that is all extension (".jpg") is a hidden file, not an image's.
    if (dot == std::string_view::npos || dot == 0)
        return image_kind::none;
    const std::string_view extension = name.substr(dot + 1);
    if (is_one_of(extension, pnm_extensions))
        return image_kind::pnm;
    if (is_one_of(extension, photo_extensions))
        return image_kind::photo;
    return image_kind::none;
}

const char* result_extension(image_kind kind, photo_output output) {
    if (kind == image_kind::pnm)
        return ".pgm";
    return output == photo_output::png ? ".png" : ".jpg";
}

std::string result_name(std::string_view source_name, image_kind kind, photo_output output) {
    std::string name(source_name);
    name += result_extension(kind, output);
    return name;
}

// Undoes result_name: "cat.jpg.png" splits into "cat.jpg", a photo, and ".png", so it fits with a
// source length of 7. "cat.png" leaves "cat", which is no image's name, and does not fit.
bool is_result_name(std::string_view name, std::size_t* source_length) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    const std::string_view extension = name.substr(dot);
    const image_kind kind = kind_of_name(name.substr(0, dot));
    // The added extension is compared with its case, as result_extension writes it: "cat.JPG.png"
    // fits, "cat.jpg.PNG" does not. For PNM the output passed makes no difference.
    const bool fits = (kind == image_kind::pnm && extension == result_extension(kind, photo_output::png)) ||
                      (kind == image_kind::photo && (extension == result_extension(kind, photo_output::png) ||
                                                     extension == result_extension(kind, photo_output::jpeg)));
    if (fits)
        *source_length = dot;
    return fits;
}

std::string temporary_name(long process, unsigned long long number) {
    char text[64];
    // With a 64-bit long the longest name is 15 + 20 + 1 + 20 + 4 = 60 characters, which fits with
    // its final null.
    std::snprintf(text, sizeof text, "%.*s%ld-%llu%.*s", static_cast<int>(temporary_prefix.size()),
                  temporary_prefix.data(), process, number, static_cast<int>(temporary_suffix.size()),
                  temporary_suffix.data());
    return text;
}

bool is_temporary_name(std::string_view name, long* process) {
    if (!name.starts_with(temporary_prefix) || !name.ends_with(temporary_suffix))
        return false;
    // The prefix and the suffix cannot overlap in a name that has both, so both can be cut off.
    name.remove_prefix(temporary_prefix.size());
    name.remove_suffix(temporary_suffix.size());
    unsigned long long run = 0;
    unsigned long long number = 0;
    // From ".togray-folder-812-3.tmp" the text left is "812-3": 812 is taken, then the dash, then
    // 3, and nothing may remain. `*process` is set only once all of this holds.
    if (!take_number(name, run) || name.empty() || name[0] != '-')
        return false;
    name.remove_prefix(1);
    if (!take_number(name, number) || !name.empty())
        return false;
    *process = static_cast<long>(run);
    return true;
}
