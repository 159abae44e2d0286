// The command line as ppm_init takes it, in the test's own process: the
// arguments it leaves, and the program's name in messages and in the
// commands they suggest. (The options themselves are tested on the program,
// in program_test.cpp.)
#include "library_harness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The command line as ppm_init leaves it: files and "-" stay, "--" goes, and
// the program's name alone, or a count of 0, is left alone. (--plain is
// checked on the program itself: it changes the writer for the rest of a
// process.)
TEST(command_line, keeps_file_names_and_removes_the_end_of_options) {
    char program[] = "togray", dash[] = "-", end[] = "--", name[] = "-odd.ppm";
    char* argv[] = {program, dash, end, name, nullptr};
    int argc = 4;
    ppm_init(&argc, argv);
    ASSERT_EQ(argc, 3);
    EXPECT_STREQ(argv[1], "-");
    EXPECT_STREQ(argv[2], "-odd.ppm");
    EXPECT_EQ(argv[3], nullptr);

    // The program's name alone is left as it is.
    char* alone[] = {program, nullptr};
    int one = 1;
    ppm_init(&one, alone);
    EXPECT_EQ(one, 1);
    EXPECT_EQ(alone[0], program);
    EXPECT_EQ(alone[1], nullptr);

    char* empty[] = {nullptr};
    int none = 0;
    ppm_init(&none, empty);
    EXPECT_EQ(none, 0);
    EXPECT_EQ(empty[0], nullptr);
}

// What a program started as argv0 says of pm_error("what went wrong"), and
// of the unknown option -x.
void messages_of_a_program_started_as(const std::string& argv0, std::string& error, std::string& option) {
    std::string name = argv0, dash_x = "-x";
    char* argv[] = {name.data(), dash_x.data(), nullptr};
    int argc = 1;
    ppm_init(&argc, argv);
    harness::arm_error_capture();
    if (setjmp(harness::error_jump) == 0)
        pm_error("what went wrong");
    error = harness::last_error();
    // ppm_init ended the vector after the name: give it the option again.
    char* with_option[] = {name.data(), dash_x.data(), nullptr};
    int two = 2;
    if (setjmp(harness::error_jump) == 0)
        ppm_init(&two, with_option);
    option = harness::last_error();
    harness::disarm_error_capture();
}

// Messages name the program as argv[0] does: its base name, on Windows
// without ".exe"; an empty argv[0] names none. The command that a hint
// suggests names it so too where that name is a plain word (a letter or a
// digit first and last) shown whole, and else as the program calls itself.
TEST(command_line, messages_take_the_program_name_from_argv_0) {
    // A name longer than messages show is cut to "..." and its end.
    const std::string longest_whole(63, 'n'), cut = "n" + longest_whole;
    const std::string cut_shown = "..." + longest_whole.substr(3);
    struct name_case {
        std::string argv0;
        std::string error;   // of pm_error("what went wrong")
        std::string option;  // of the unknown option -x
    } const cases[] = {
        {"togray", "togray: what went wrong", "togray: unknown option '-x' (try 'togray --help')"},
        {"/usr/local/bin/gray", "gray: what went wrong", "gray: unknown option '-x' (try 'gray --help')"},
#ifdef _WIN32
        {"../build/TOGRAY.EXE", "TOGRAY: what went wrong", "TOGRAY: unknown option '-x' (try 'TOGRAY --help')"},
        {"a.exe", "a: what went wrong", "a: unknown option '-x' (try 'a --help')"},
        {"..exe", ".: what went wrong", ".: unknown option '-x' (try 'togray --help')"},
        {"C:\\tools\\togray.exe", "togray: what went wrong", "togray: unknown option '-x' (try 'togray --help')"},
#else
        {"../build/TOGRAY.EXE", "TOGRAY.EXE: what went wrong", "TOGRAY.EXE: unknown option '-x' (try 'TOGRAY.EXE --help')"},
        {"a.exe", "a.exe: what went wrong", "a.exe: unknown option '-x' (try 'a.exe --help')"},
        {"..exe", "..exe: what went wrong", "..exe: unknown option '-x' (try 'togray --help')"},
        {"back\\slash", "back\\slash: what went wrong", "back\\slash: unknown option '-x' (try 'togray --help')"},
#endif
        {"bin/annexe", "annexe: what went wrong", "annexe: unknown option '-x' (try 'annexe --help')"},
        {"togray.exe.old", "togray.exe.old: what went wrong",
         "togray.exe.old: unknown option '-x' (try 'togray.exe.old --help')"},
        {".exe", ".exe: what went wrong", ".exe: unknown option '-x' (try 'togray --help')"},
        {".", ".: what went wrong", ".: unknown option '-x' (try 'togray --help')"},
        {"..", "..: what went wrong", "..: unknown option '-x' (try 'togray --help')"},
        {"x/.", ".: what went wrong", ".: unknown option '-x' (try 'togray --help')"},
        {"_tg", "_tg: what went wrong", "_tg: unknown option '-x' (try 'togray --help')"},
        {"tg-", "tg-: what went wrong", "tg-: unknown option '-x' (try 'togray --help')"},
        {"t.g", "t.g: what went wrong", "t.g: unknown option '-x' (try 't.g --help')"},
        {"t", "t: what went wrong", "t: unknown option '-x' (try 't --help')"},
        {"a==ls", "a==ls: what went wrong", "a==ls: unknown option '-x' (try 'togray --help')"},
        {"a=x:=ls", "a=x:=ls: what went wrong", "a=x:=ls: unknown option '-x' (try 'togray --help')"},
        {longest_whole, longest_whole + ": what went wrong",
         longest_whole + ": unknown option '-x' (try '" + longest_whole + " --help')"},
        {cut, cut_shown + ": what went wrong", cut_shown + ": unknown option '-x' (try 'togray --help')"},
        {"bin/odd\nname", "odd?name: what went wrong", "odd?name: unknown option '-x' (try 'togray --help')"},
        {"caf\xc3\xa9", "caf\xc3\xa9: what went wrong", "caf\xc3\xa9: unknown option '-x' (try 'togray --help')"},
        {"tg;touch X", "tg;touch X: what went wrong", "tg;touch X: unknown option '-x' (try 'togray --help')"},
        {"-tg", "-tg: what went wrong", "-tg: unknown option '-x' (try 'togray --help')"},
        {"", "what went wrong", "unknown option '-x' (try 'togray --help')"},
    };
    for (const name_case& c : cases) {
        std::string error, option;
        messages_of_a_program_started_as(c.argv0, error, option);
        EXPECT_EQ(error, c.error) << c.argv0;
        EXPECT_EQ(option, c.option) << c.argv0;
    }
    char togray[] = "togray";
    char* argv[] = {togray, nullptr};
    int argc = 1;
    ppm_init(&argc, argv);
}

}  // namespace
