// Messages: cut at their size between two characters, the bytes they name,
// names as words of the commands they suggest, and the noun after a count.
#include "command_words.h"
#include "library_harness.h"
#include "scan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using std::string_literals::operator""s;

// The message of pm_error("%s", text), as the harness catches it.
std::string error_of(const std::string& text) {
    harness::arm_error_capture();
    if (setjmp(harness::error_jump) == 0)
        pm_error("%s", text.c_str());
    harness::disarm_error_capture();
    return harness::last_error();
}

// A message longer than its room is cut, and never inside a character: the
// first bytes of one would reach the terminal alone.
TEST(messages, a_message_cut_at_its_size_ends_at_a_character) {
    struct cut_case {
        std::size_t letters;
        std::string character;
        std::size_t kept;  // of the character's bytes
    } const cases[] = {{1014, "\xc3\xa9", 0}, {1013, "\xe2\x82\xac", 0}, {1012, "\xf0\x9f\x98\x80", 0},
                       {1013, "\xc3\xa9", 2}, {1014, "x", 1}};
    for (const cut_case& c : cases) {
        EXPECT_EQ(error_of(std::string(c.letters, 'a') + c.character + "and more"),
                  "togray: " + std::string(c.letters, 'a') + c.character.substr(0, c.kept))
            << c.letters << " letters";
    }
}

// A byte in a message: a printable one between quotes, any other by its
// value. Each has a text of its own, so that two may stand in one message.
TEST(messages, bytes_named_each_in_a_text_of_its_own) {
    const struct {
        int byte;
        const char* name;
    } cases[] = {{'!', "'!'"},        {'x', "'x'"},          {'~', "'~'"},         {' ', "byte 0x20"},
                 {'\n', "byte 0x0a"}, {0x7f, "byte 0x7f"},   {0xff, "byte 0xff"},  {0, "byte 0x00"},
                 {tovrex::end_of_input, "the end of the input"}};
    for (const auto& c : cases)
        EXPECT_STREQ(tovrex::describe_byte(c.byte).text, c.name) << c.byte;
    const tovrex::byte_name first = tovrex::describe_byte('x'), second = tovrex::describe_byte('\n');
    EXPECT_STREQ(first.text, "'x'");
    EXPECT_STREQ(second.text, "byte 0x0a");
}

// A name goes into a suggested command only when no common shell takes any
// of its bytes for anything but itself, a file's name behind "./" when it
// is relative, so that no tool takes it for an option, a protocol or a
// format prefix; any other file name gives the placeholder, and a program's
// name that is no plain word (a letter or a digit first and last) is left
// to the caller to replace.
TEST(messages, names_as_words_of_suggested_commands) {
    struct word_case {
        const char* name;
        const char* word;
    } const cases[] = {
        {"azAZ09._/+-@:.png", "./azAZ09._/+-@:.png"},
        {"/photos/2024/cat.png", "/photos/2024/cat.png"},
        {"./cat.png", "./cat.png"},
        {"../photos/cat.png", "../photos/cat.png"},
#ifdef _WIN32
        // A drive's root, where a letter or a digit names the drive.
        {"C:/photos/cat.png", "C:/photos/cat.png"},
        {"-:/cat.png", "./-:/cat.png"},
#endif
        {".hidden.png", "./.hidden.png"},
        {"-dash.png", "./-dash.png"},
        {"png:photo", "./png:photo"},
        {"concat:a.qoi", "./concat:a.qoi"},
        {"=ls", "FILE"},
        {"a==ls", "FILE"},
        {"a=x:=ls", "FILE"},
        {"my photo.png", "FILE"},
        {"it's.png", "FILE"},
        {"x\\';touch PWNED;#", "FILE"},
        {"trailing\\", "FILE"},
        {"a!b.png", "FILE"},
        {"$HOME;rm *", "FILE"},
        {"`id`.png", "FILE"},
        {"a,b.png", "FILE"},
        {"%PATH%.png", "FILE"},
        {"~/photo.png", "FILE"},
        {"caf\xc3\xa9.png", "FILE"},
        {"", "FILE"},
    };
    for (const word_case& c : cases) {
        char word[64];
        tovrex::file_word(word, sizeof word, c.name, "FILE");
        EXPECT_STREQ(word, c.word) << c.name;
    }
    // A name too long for its room, "./" included, is no name at all.
    char word[] = "##########";
    tovrex::file_word(word, 9, "abcdefg", "FILE");
    EXPECT_STREQ(word, "FILE");
    tovrex::file_word(word, 10, "abcdefg", "FILE");
    EXPECT_STREQ(word, "./abcdefg");
    EXPECT_EQ(word[9], '\0');
    // Even the placeholder stays within the room it is given.
    char small[] = "######";
    tovrex::file_word(small, 4, "a b", "FILE");
    EXPECT_EQ(std::string(small, sizeof small), "FIL\0##\0"s);

    for (const char* name : {"togray", "t", "7", "gray.bin", "a.exe", "t+1", "a-b_c@d:e9"})
        EXPECT_TRUE(tovrex::is_command_word(name)) << name;
    for (const char* name : {"", ".", "..", "..exe", "_t", ".t", "t.", "t_", "t-", "-x", "=ls", "@t", "+t",
                             "tg;touch X", "my tool", "t!", "bin/t", "t=x"})
        EXPECT_FALSE(tovrex::is_command_word(name)) << name;
}

// A count in a message takes the singular after 1 alone ("0 pixels", "1
// pixel", "2 pixels"): the pixels of a row, by each of the four ways rows
// are read, the raster bytes that a file's header claims and those that it
// holds, and the bytes after the last image. (A size, "1 x 1 pixels", is
// no count.)
TEST(messages, counts_take_the_singular_after_1_alone) {
    using harness::source;
    const std::string largest = "P6 2147483647 2147483647 65535\n";
    const struct {
        std::string input;
        source from;
        std::string message;
    } cases[] = {
        {"P5 1 1 255\n", source::pipe, "row 1: image data ends early (0 of 1 pixel read)"},
        {"P5 2 1 255\n", source::pipe, "row 1: image data ends early (0 of 2 pixels read)"},
        {"P5 2 1 255\n\x01"s, source::pipe, "row 1: image data ends early (1 of 2 pixels read)"},
        {"P4 1 1\n", source::pipe, "row 1: image data ends early (0 of 1 pixel read)"},
        {"P4 2 1\n", source::pipe, "row 1: image data ends early (0 of 2 pixels read)"},
        {"P2 1 1 9\n", source::pipe, "row 1: image data ends early (0 of 1 pixel read)"},
        {"P2 2 1 9\n1", source::pipe, "row 1: image data ends early (1 of 2 pixels read)"},
        {"P1 1 1\n", source::pipe, "row 1: image data ends early (0 of 1 pixel read)"},
        {"P1 2 1\n1", source::pipe, "row 1: image data ends early (1 of 2 pixels read)"},
        {"P5 1 1 255\n", source::file, "image of 1 x 1 pixels needs 1 byte of raster data, but only 0 bytes follow"},
        {"P5 2 1 255\n\x01"s, source::file,
         "image of 2 x 1 pixels needs 2 bytes of raster data, but only 1 byte follows"},
        {"P5 3 1 255\n\x01\x02"s, source::file,
         "image of 3 x 1 pixels needs 3 bytes of raster data, but only 2 bytes follow"},
        {largest, source::file,
         "image of 2147483647 x 2147483647 pixels needs more raster data than any file holds (0 bytes follow)"},
        {largest + "\x01", source::file,
         "image of 2147483647 x 2147483647 pixels needs more raster data than any file holds (1 byte follows)"},
        {largest + "\x01\x02", source::file,
         "image of 2147483647 x 2147483647 pixels needs more raster data than any file holds (2 bytes follow)"},
        {"P5 1 1 255\n\x01x"s, source::pipe, "1 byte after image 1 is not an image: 'x'"},
        {"P5 1 1 255\n\x01xy"s, source::pipe, "2 bytes after image 1 are not an image, starting with 'x'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(harness::decode(c.input, c.from).error, "togray: input: " + c.message) << c.input;
}

}  // namespace
