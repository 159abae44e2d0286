// Names as messages show them (printable.h): control characters and bytes
// that are no UTF-8 as '?', characters whole, and a name too long cut at its
// start. Built with tovrex_printable alone, which needs nothing else.
#include "printable.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

// The room that messages give an input's name.
constexpr std::size_t name_room = 256;

// Names in messages: control characters (C0, DEL and C1) and bytes that are
// no UTF-8 become '?', characters stay whole, and a name too long keeps its
// end after "...", cut between two characters.
TEST(printable, shows_names_safely) {
    const std::string long_path = std::string(200, 'a') + "/" + std::string(200, 'b') + "/bad.pgm";
    // The room after "..." holds an odd number of bytes, so keeping as much
    // as fits would split an accent.
    const std::string accents = [] {
        std::string e;
        for (int i = 0; i < 300; ++i)
            e += "\xc3\xa9";  // U+00E9, two bytes
        return e;
    }() + "/bad1.pgm";
    struct name_case {
        std::string name;
        std::string shown;
    } const cases[] = {
        {"photo.ppm", "photo.ppm"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80.ppm", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80.ppm"},
        {"tab\there\nnew\x7f", "tab?here?new?"},
        {"c1 \xc2\x85 \xc2\x9b[31m \xc2\xa0 end", "c1 ? ?[31m \xc2\xa0 end"},
        {"stray \x80 \xff \xc3 cut", "stray ? ? ? cut"},
        {"overlong \xc0\xaf \xe0\x80\xaf", "overlong ?? ???"},
        {"surrogate \xed\xa0\x80 big \xf4\x90\x80\x80", "surrogate ??? big ????"},
        {"cut at the end \xe2\x82", "cut at the end ??"},
        {long_path, "..." + long_path.substr(long_path.size() - 252)},
    };
    for (const name_case& c : cases) {
        char shown[name_room];
        tovrex::make_printable(shown, sizeof shown, c.name.c_str());
        EXPECT_EQ(std::string(shown), c.shown) << c.name;
    }
    // Cut between characters: the two bytes of an accent stay together.
    char shown[name_room];
    tovrex::make_printable(shown, sizeof shown, accents.c_str());
    const std::string kept = shown;
    EXPECT_EQ(kept.substr(0, 3), "...");
    EXPECT_EQ(kept.substr(kept.size() - 9), "/bad1.pgm");
    EXPECT_EQ(kept.size(), name_room - 2);
    EXPECT_EQ(kept[3], '\xc3') << kept;
}

}  // namespace
