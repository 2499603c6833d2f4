// The character-aware find of CP932 text, against a plain forward walk by character as the reference.
#include "store/cp932.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace ostrel;

namespace {

// Every character start in order, then a byte comparison there: slow and obviously right.
std::size_t referenceFind(std::string_view s, std::string_view needle, std::size_t from)
{
    // An empty needle counts as not found; without this check the zero-length substr at `from`
    // would equal it and `from` would be returned.
    if (needle.empty())
        return cp932::npos;
    // `from` has to be a character start, since each step is measured from the one before. In
    // "\x90\x53 S" the walk visits 0, 2 and 3, so the 0x53 at offset 1 is never compared and S is
    // found at 3.
    for (std::size_t at = from; at + needle.size() <= s.size(); at += cp932::charLength(s, at)) {
        if (s.substr(at, needle.size()) == needle)
            return at;
    }
    return cp932::npos;
}

TEST(Cp932Find, MatchesOnlyAtCharacterBoundaries)
{
    const std::string dash = "\x84\x9F"; // ─: both bytes could lead
    // Only byte 1 becomes 0x9F, so the sole "\x9F\x84" lies at offset 1, inside the first
    // character, while "\x84\x84" matches at boundary 2.
    const std::string runs = std::string(2000 * 2, '\x84').replace(1, 1, "\x9F");
    const struct
    {
        const char *name;
        std::string text, needle;
        std::size_t from, found;
    } cases[] = {
        { "an ASCII byte inside a double-byte character", "\x90\x53 S", "S", 0, 3 },
        { "the second byte of one character and the first of the next", "\x82\xA0\x82\xA2", "\xA0\x82", 0,
            cp932::npos },
        { "a lone lead byte at the end stands alone", "ab\x90", "\x90", 0, 2 },
        { "a needle in a long run of lead-lead characters", std::string(20000 * 2, '\x84') + "\r\n", "\r\n",
            0, 40000 },
        { "a needle that only straddles characters of the run",
            [&] {
                std::string t;
                // The bytes 0x9F 0x84 then occur at odd offsets only, and every character starts
                // at an even one.
                for (int i = 0; i < 20000; ++i)
                    t += dash;
                return t;
            }(),
            "\x9F\x84", 0, cp932::npos },
        { "from a boundary inside the run", runs, "\x84\x84", 2, 2 },
        { "a match straddling the boundary it starts after", runs, "\x9F\x84", 0, cp932::npos },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cp932::find(c.text, c.needle, c.from), c.found);
        // The reference is held to the same table, because the random test below relies on it.
        EXPECT_EQ(referenceFind(c.text, c.needle, c.from), c.found);
    }
}

TEST(Cp932Find, AgreesWithAForwardWalkOnRandomText)
{
    // Bytes drawn from lead bytes, their usual second bytes and ASCII, so boundaries are dense and odd.
    const unsigned char alphabet[] = { 0x84, 0x9F, 0x90, 0x53, 0x82, 0xA0, 'a', '\r', '\n', 0xE0, 0x40 };
    // The fixed seed repeats the same texts on each run, so a reported round can be reproduced.
    std::mt19937 random(5);
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 64, '\0');
        for (char &c : text)
            c = static_cast<char>(alphabet[random() % std::size(alphabet)]);
        // One to three bytes, never empty; the text may be empty.
        std::string needle(1 + random() % 3, '\0');
        for (char &c : needle)
            c = static_cast<char>(alphabet[random() % std::size(alphabet)]);
        for (std::size_t from = 0; from <= text.size(); from += cp932::charLength(text, from)) {
            ASSERT_EQ(cp932::find(text, needle, from), referenceFind(text, needle, from))
                << "round " << round << " from " << from;
            // The end is searched from too, but no character starts there to measure, so the loop
            // leaves before its step.
            if (from == text.size())
                break;
        }
    }
}

} // namespace
