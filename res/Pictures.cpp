/*
 * Keeps the application icon inside the program as XPM text and hands it out by resource id. The
 * table is 37 strings: one header, four colours and 32 rows of 32 characters, with one character
 * for each pixel. FindPicture returns a pointer to the first string and no length, so a reader
 * learns from the header how many strings follow. A header that promised more colours or rows than
 * there are would send that reader past the end of the table.
 */
#include "res/Pictures.h"

#include "res/ResourceIds.h"

namespace kelvara {
namespace {

// XPM: a width-height-colours-chars line, one line per colour, then the rows.
constexpr const char* kApplicationIconXpm[] = {"32 32 4 1",
                                               ". c None",
                                               "b c #1F4E8C",
                                               "d c #0E2A50",
                                               "w c #FFFFFF",
                                               "................................",
                                               ".....dddddddddddddddddddddd.....",
                                               "...ddbbbbbbbbbbbbbbbbbbbbbbdd...",
                                               "..dbbbbbbbbbbbbbbbbbbbbbbbbbbd..",
                                               "..dbbbbbbbbbbbbbbbbbbbbbbbbbbd..",
                                               ".dbbbbbbbbbbbbbbbbbbbbbbbbbbbbd.",
                                               ".dbbbbbwwwwbbbbbbbbbbwwwwbbbbbd.",
                                               ".dbbbbbwwwwbbbbbbbbbwwwwbbbbbbd.",
                                               ".dbbbbbwwwwbbbbbbbbwwwwbbbbbbbd.",
                                               ".dbbbbbwwwwbbbbbbbwwwwbbbbbbbbd.",
                                               ".dbbbbbwwwwbbbbbbwwwwbbbbbbbbbd.",
                                               ".dbbbbbwwwwbbbbbwwwwbbbbbbbbbbd.",
                                               ".dbbbbbwwwwbbbbwwwwbbbbbbbbbbbd.",
                                               ".dbbbbbwwwwbbbwwwwbbbbbbbbbbbbd.",
                                               ".dbbbbbwwwwbbwwwwbbbbbbbbbbbbbd.",
                                               ".dbbbbbwwwwbwwwwbbbbbbbbbbbbbbd.",
                                               ".dbbbbbwwwwwwwwbbbbbbbbbbbbbbbd.",
                                               ".dbbbbbwwwwbwwwwbbbbbbbbbbbbbbd.",
                                               ".dbbbbbwwwwbbwwwwbbbbbbbbbbbbbd.",
                                               ".dbbbbbwwwwbbbwwwwbbbbbbbbbbbbd.",
                                               ".dbbbbbwwwwbbbbwwwwbbbbbbbbbbbd.",
                                               ".dbbbbbwwwwbbbbbwwwwbbbbbbbbbbd.",
                                               ".dbbbbbwwwwbbbbbbwwwwbbbbbbbbbd.",
                                               ".dbbbbbwwwwbbbbbbbwwwwbbbbbbbbd.",
                                               ".dbbbbbwwwwbbbbbbbbwwwwbbbbbbbd.",
                                               ".dbbbbbwwwwbbbbbbbbbwwwwbbbbbbd.",
                                               ".dbbbbbbbbbbbbbbbbbbbbbbbbbbbbd.",
                                               "..dbbbbbbbbbbbbbbbbbbbbbbbbbbd..",
                                               "..dbbbbbbbbbbbbbbbbbbbbbbbbbbd..",
                                               "...ddbbbbbbbbbbbbbbbbbbbbbbdd...",
                                               ".....dddddddddddddddddddddd.....",
                                               "................................"};

}  // namespace

// The result points at constant data that lives as long as the program, so the caller keeps the
// pointer as long as it likes, never frees it and must not write through it.
const char* const* FindPicture(int id) {
    // The id is 128, a number that kMainFrameResource has too, so either name finds the icon here.
    if (id == kApplicationIcon) return kApplicationIconXpm;
    // Ids other than the icon's, zero and negative ones included, give null instead of some
    // default picture, so a caller tests the result before it reads the header string.
    return nullptr;
}

}  // namespace kelvara
