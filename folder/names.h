// Which files are images to convert, and the names of their results: a
// result is the source's whole name with the output's extension added
// (cat.jpg becomes cat.jpg.png), so no two sources share a result.
#ifndef TOGRAY_FOLDER_NAMES_H
#define TOGRAY_FOLDER_NAMES_H

#include <string>
#include <string_view>

enum class image_kind {
    none,   // not an image that togray-folder converts
    pnm,    // PPM, PGM, PBM or PAM: converted by togray itself, to PGM
    photo,  // JPEG, PNG, TIFF, WebP, GIF, BMP, HEIC: decoded by libvips
};

// What the output of photos is.
enum class photo_output { png, jpeg };

// The kind of image a file is, by its extension, in either case.
image_kind kind_of_name(std::string_view name);

// The extension (".pgm", ".png" or ".jpg") of the result of an image.
const char* result_extension(image_kind kind, photo_output output);

// The result's name of a source file of that kind.
std::string result_name(std::string_view source_name, image_kind kind, photo_output output);

// Whether a name is one a result could have, whatever the output: the name
// of an image with ".pgm" (for PNM) or ".png" or ".jpg" (for photos) added;
// if so, *source_length is the length of its source's name.
bool is_result_name(std::string_view name, std::size_t* source_length);

// The temporary files of results: ".togray-folder-PID-N.tmp", in the
// result's own folder, named after the run's process so that a later run
// can tell a dead run's files from a live one's.
std::string temporary_name(long process, unsigned long long number);
// Whether a name is a temporary file's; if so, *process is the run's.
bool is_temporary_name(std::string_view name, long* process);

// The file in DEST that every run holds locked while it runs.
inline constexpr char lock_name[] = ".togray-folder.lock";

#endif
