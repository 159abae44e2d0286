// The options, their help, and the checks of their values.
#include "options.h"

#include "gray_png.h"
#include "messages.h"

#include <cstdio>
#include <cstring>
#include <string>

#ifndef TOGRAY_VERSION
// Must be a string literal, since --version joins it to its neighbours at compile time.
#define TOGRAY_VERSION "unknown"
#endif

namespace {

// -j takes at most this many jobs: more threads than any machine has
// processors only cost memory.
constexpr int max_jobs = 1024;

// The ranges and defaults are typed out here, so they need changing by hand along with the limits
// and the settings' defaults.
constexpr char usage_text[] =
    "Usage: togray-folder [-f] [-j N] [-t png|jpg] [-q QUALITY] [-z LEVEL] [--prune] [--] SOURCE DEST\n"
    "Convert every image under SOURCE to a gray image under DEST, at the same\n"
    "relative path: JPEG, PNG, TIFF, WebP, GIF, BMP and HEIC photos to gray PNG\n"
    "(or JPEG), and PPM, PGM, PBM and PAM files to PGM with togray\n"
    "(SOURCE/a/cat.jpg becomes DEST/a/cat.jpg.png). Only what changed is\n"
    "converted again.\n"
    "\n"
    "  -f          convert every image, even where its result is up to date\n"
    "  -j N        convert N images at a time (default: one per processor)\n"
    "  -t png|jpg  write photos as gray PNG (default; 16-bit where the photo is)\n"
    "              or as gray JPEG\n"
    "  -q QUALITY  JPEG quality, 1 to 100 (default 90)\n"
    "  -z LEVEL    PNG compression, 1 (fastest, the default) to 12 (smallest)\n"
    "  --prune     remove the results whose source is gone\n"
    "  -h, --help  print this help and exit\n"
    "  --version   print the version and exit\n"
    "  --          end the options, for a SOURCE that starts with a dash\n"
    "\n"
    "See togray-folder(1).\n";

// An option that takes a whole number, and what its message calls it.
struct number_option {
    // Both ends are allowed values.
    int low;
    int high;
    // Stands in the middle of the message, as in "-j takes a whole number of jobs from 1 to 1024,
    // not 'x'".
    const char* what;
};
constexpr number_option jobs_option = {1, max_jobs, "a whole number of jobs"};
constexpr number_option quality_option = {min_jpeg_quality, max_jpeg_quality, "a JPEG quality"};
constexpr number_option level_option = {min_png_level, max_png_level, "a PNG compression level"};

// A whole number from `low` to `high`, written in decimal digits alone.
bool whole_number(const char* text, int low, int high, int& value) {
    // Nine digits make at most 999999999, which fits even a 32-bit long, so the loop needs no
    // overflow check. Leading zeros count towards the nine.
    if (*text == '\0' || std::strlen(text) > 9)
        return false;
    long number = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        number = number * 10 + (*p - '0');
    }
    if (number < low || number > high)
        return false;
    // Written only after every check, so a refused value leaves the setting as it was.
    value = static_cast<int>(number);
    return true;
}

}  // namespace

// Options and folders may come in any order, and a repeated option's last value wins. `chosen` is
// filled in along the way, so after a failure it may hold some of the settings; source and dest
// are set only when the result is parsed::run.
parsed parse_options(int argc, char* argv[], options& chosen) {
    const char* words[2] = {nullptr, nullptr};
    int word_count = 0;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // A lone "-" counts as a folder's name, and so does everything after "--".
        if (options_ended || arg[0] != '-' || arg[1] == '\0') {
            // Checked before storing, which keeps `words` within its two places.
            if (word_count == 2) {
                say("needs a SOURCE and a DEST folder, and no more (try 'togray-folder --help')");
                return parsed::failed;
            }
            words[word_count++] = arg;
            continue;
        }
        const std::string option(arg);
        if (option == "--") {
            options_ended = true;
        } else if (option == "-h" || option == "--help") {
            std::fputs(usage_text, stdout);
            // The flush brings out a write error that buffering would hide, so help that could not
            // be written counts as failed. Arguments after --help are not looked at.
            return std::fflush(stdout) == 0 ? parsed::done : parsed::failed;
        } else if (option == "--version") {
            std::fputs("togray-folder " TOGRAY_VERSION "\n", stdout);
            return std::fflush(stdout) == 0 ? parsed::done : parsed::failed;
        } else if (option == "-f") {
            chosen.convert_all = true;
        } else if (option == "--prune") {
            chosen.remove_without_source = true;
        } else if (option.size() >= 2 && std::strchr("jtqzd", option[1]) != nullptr &&
                   (option.size() == 2 || option[1] != '-')) {
            // An option with a value, given apart ("-j 4") or joined ("-j4").
            const char letter = option[1];
            // "-j4" gives "4" from the same argument. "-j 4" takes the next one and moves `i` past
            // it, so that it is not read again as a folder. The next argument is taken even if it
            // starts with a dash: "-j -f" tries "-f" as the number.
            const char* value = option.size() > 2 ? arg + 2 : (i + 1 < argc ? argv[++i] : nullptr);
            if (value == nullptr) {
                say("-%c needs a value (try 'togray-folder --help')", letter);
                return parsed::failed;
            }
            // For messages only; the checks below read the value as it was given.
            const std::string value_shown = shown(value);
            bool good = true;
            switch (letter) {
            case 'j':
            case 'q':
            case 'z': {
                // The three number options differ only in their limits and in the setting they
                // fill, so the letter picks both and one check serves them all.
                const number_option& number = letter == 'j' ? jobs_option : letter == 'q' ? quality_option : level_option;
                int& to = letter == 'j' ? chosen.jobs : letter == 'q' ? chosen.encode.jpeg_quality : chosen.encode.png_level;
                good = whole_number(value, number.low, number.high, to);
                if (!good)
                    say("-%c takes %s from %d to %d, not '%s'", letter, number.what, number.low, number.high,
                        value_shown.c_str());
                break;
            }
            case 't':
                if (std::strcmp(value, "png") == 0) {
                    chosen.encode.output = photo_output::png;
                } else if (std::strcmp(value, "jpg") == 0 || std::strcmp(value, "jpeg") == 0) {
                    chosen.encode.output = photo_output::jpeg;
                } else {
                    say("-t takes png or jpg, not '%s'", value_shown.c_str());
                    good = false;
                }
                break;
            // Checked but not stored: the option changes no setting.
            case 'd':
                // Earlier versions chose the photos' decoder; libvips is now
                // the only one, and "-d vips" still says so.
                if (std::strcmp(value, "vips") != 0) {
                    say("-d takes vips alone: libvips decodes every photo (ImageMagick's decoding is gone), not '%s'",
                        value_shown.c_str());
                    good = false;
                }
                break;
            }
            // Each case has already printed its own message by now.
            if (!good)
                return parsed::failed;
        } else {
            // Single letters cannot be joined, so "-fj" ends here too.
            say("unknown option '%s' (try 'togray-folder --help')", shown(arg).c_str());
            return parsed::failed;
        }
    }
    // Only too few can get this far; a third folder was refused in the loop.
    if (word_count != 2) {
        say("needs a SOURCE and a DEST folder (try 'togray-folder --help')");
        return parsed::failed;
    }
    // These point into argv and are not copies, so argv's strings must outlast `chosen`.
    chosen.source = words[0];
    chosen.dest = words[1];
    return parsed::run;
}
