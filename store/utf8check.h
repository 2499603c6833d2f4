#pragma once
// Whether bytes are well-formed UTF-8, at the speed of a pass over memory: every file of a dictionary is
// looked at before it is read, and nearly all of them are CP932, which the check gives up on within its
// first non-ASCII character.
//
// Contract: well-formed means RFC 3629 UTF-8: shortest forms only, no surrogates (U+D800 to U+DFFF), nothing
// above U+10FFFF, and no sequence cut off by the end. Empty text is well-formed and ASCII. NUL and every
// other ASCII byte are characters like any other. Safe to call from several threads.

#include <string_view>

namespace ostrel::store {

struct Utf8Scan
{
    bool valid = true; // well-formed UTF-8
    bool ascii = true; // no byte of 0x80 or more (meaningful only when valid)
};

Utf8Scan scanUtf8(std::string_view bytes);

// The ways of checking, for the tests to run each: scanUtf8 takes the fastest the CPU has.
enum class Utf8Checker { Scalar, Ssse3, Avx2 };
bool hasUtf8Checker(Utf8Checker checker);
Utf8Scan scanUtf8(std::string_view bytes, Utf8Checker checker);

} // namespace ostrel::store
