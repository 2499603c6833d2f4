// The character-aware find of CP932 text, against a plain forward walk by character as the reference; the
// conversion from Unicode with its mapping table; the UTF-8 check, each of its ways against the definition.
#include "store/cp932.h"

#include "store/utf8check.h"
#include "utf8reference.h"

#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <iconv.h>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace ostrel;

namespace {

// Every character start in order, then a byte comparison there: slow and obviously right.
std::size_t referenceFind(std::string_view s, std::string_view needle, std::size_t from)
{
    // Without this an empty needle would match at once at from, since an empty substr equals it.
    if (needle.empty())
        return cp932::npos;
    // The step is a whole character, so at stays on character starts as long as from is one. The
    // bound is checked before substr, so a needle longer than what is left ends the walk.
    for (std::size_t at = from; at + needle.size() <= s.size(); at += cp932::charLength(s, at)) {
        if (s.substr(at, needle.size()) == needle)
            return at;
    }
    return cp932::npos;
}

TEST(Cp932Find, MatchesOnlyAtCharacterBoundaries)
{
    const std::string dash = "\x84\x9F"; // ─: both bytes could lead
    // 4000 bytes of 84 with the second made 9F: the first character is 84 9F and the others are 84
    // 84. From 2 the needle 84 84 therefore matches at 2, while 9F 84 occurs only at byte 1,
    // inside the first character, and must not be found.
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
                // 40000 bytes in which 9F 84 occurs at every odd offset but the last, each time
                // across two characters, so a plain byte search would stop at 1.
                std::string t;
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
        // Holds the reference to the written answers too, since the random test below has nothing
        // else to go by.
        EXPECT_EQ(referenceFind(c.text, c.needle, c.from), c.found);
    }
}

TEST(Cp932Find, AgreesWithAForwardWalkOnRandomText)
{
    // Bytes drawn from lead bytes, their usual second bytes and ASCII, so boundaries are dense and odd.
    const unsigned char alphabet[] = { 0x84, 0x9F, 0x90, 0x53, 0x82, 0xA0, 'a', '\r', '\n', 0xE0, 0x40 };
    // A fixed seed gives the same texts on each run, so the round in a failure message is enough
    // to find the case again.
    std::mt19937 random(5);
    for (int round = 0; round < 2000; ++round) {
        // 0 to 63 bytes. The empty text is drawn too; its only start is 0, where no needle fits.
        std::string text(random() % 64, '\0');
        for (char &c : text)
            c = static_cast<char>(alphabet[random() % std::size(alphabet)]);
        std::string needle(1 + random() % 3, '\0');
        for (char &c : needle)
            c = static_cast<char>(alphabet[random() % std::size(alphabet)]);
        // Walks over character starts only, because a search is meant to begin at one. The end of
        // the text is tried as a start as well.
        for (std::size_t from = 0; from <= text.size(); from += cp932::charLength(text, from)) {
            ASSERT_EQ(cp932::find(text, needle, from), referenceFind(text, needle, from))
                << "round " << round << " from " << from;
            // Leaves before the loop asks charLength for a character at the end, where there is
            // none.
            if (from == text.size())
                break;
        }
    }
}

// Encodes one code point by its size: lead bits first, then six bits to each trail byte. 心,
// U+5FC3, takes the third branch: E0 | 5 is E5, then 80 | 3F is BF and 80 | 03 is 83. Surrogates
// and values past U+10FFFF are not refused, so the caller must not pass them.
std::string utf8Of(char32_t c)
{
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | c >> 6);
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | c >> 12);
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | c >> 18);
        s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

struct TableLine
{
    // Counted from 1 over all lines of the file, comments included, so that a failure message
    // leads to the line.
    int number;
    char32_t from;
    // Empty for a character that is mapped to nothing.
    std::string to; // UTF-8
};

// The mapping table as the file in the source tree has it, read here on its own: every line that is not
// a comment must be a mapping.
std::vector<TableLine> mappingTableFile()
{
    std::ifstream in(OSTREL_SOURCE_DIR "/store/cp932mappings.txt");
    // An EXPECT, since googletest's ASSERT macros need a function that returns void. A file that
    // did not open gives no lines, and the count check in the test fails as well.
    EXPECT_TRUE(in) << "store/cp932mappings.txt";
    std::vector<TableLine> lines;
    // Takes "U+" and at least four hex digits. The end pointer has to reach the end of the token,
    // so "U+30G0" is refused though its first digits parse.
    const auto codePoint = [](const std::string &token, char32_t &c) {
        std::uint32_t value = 0;
        const bool ok = token.size() >= 6 && token.starts_with("U+")
            && std::from_chars(token.data() + 2, token.data() + token.size(), value, 16).ptr
                == token.data() + token.size();
        c = value;
        return ok;
    };
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        // Without a '#' find gives npos, and substr then keeps the whole line.
        std::istringstream fields(line.substr(0, line.find('#')));
        std::vector<std::string> tokens;
        for (std::string token; fields >> token;)
            tokens.push_back(token);
        if (tokens.empty())
            continue;
        TableLine entry { number, 0, {} };
        // The size is tested first, so a line with a single token fails without being parsed.
        // Reading goes on after a failure, and one run reports all bad lines.
        EXPECT_TRUE(tokens.size() >= 2 && codePoint(tokens[0], entry.from))
            << "line " << number << ": " << line;
        for (std::size_t i = 1; i < tokens.size(); ++i) {
            // A lone "-" leaves the target empty. Next to other tokens it is a mistake and fails
            // below as too short. A line "U+00BD U+0031 U+002F U+0032" would give "1/2".
            if (tokens[i] == "-" && tokens.size() == 2)
                continue;
            char32_t c = 0;
            EXPECT_TRUE(codePoint(tokens[i], c)) << "line " << number << ": " << line;
            entry.to += utf8Of(c);
        }
        lines.push_back(entry);
    }
    return lines;
}

// Converts into a fresh string with MissingMark for what has no mapping; the tests of typed text
// further down get a question mark instead.
std::string convert(std::string_view text, cp932::UnicodeForm form, cp932::ConversionNotes *notes)
{
    std::string out;
    cp932::appendFromUnicode(out, text, form, cp932::MissingMark, notes);
    return out;
}

TEST(Cp932FromUnicode, EachMappingOfTheTableIsOfACharacterCp932LacksToTextItHolds)
{
    const std::vector<TableLine> lines = mappingTableFile();
    // Guards the loop below, which would pass without checking anything if the table came back
    // empty or cut short.
    EXPECT_GT(lines.size(), 250u);
    std::set<char32_t> seen;
    for (const TableLine &line : lines) {
        SCOPED_TRACE("line " + std::to_string(line.number) + ": " + utf8Of(line.from));
        EXPECT_TRUE(seen.insert(line.from).second) << "listed twice";
        // What it becomes is text CP932 holds as it is...
        cp932::ConversionNotes target;
        const std::string to = convert(line.to, cp932::UnicodeForm::Utf8, &target);
        // Both counts are unsigned, so one check of the sum covers the two: the target may use
        // neither the table nor the mark.
        EXPECT_EQ(target.mapped + target.replaced, 0u);
        // The way back must give the target unchanged, so the bytes stand for that very text and
        // not for a look-alike.
        EXPECT_EQ(cp932::toUtf8(to), line.to);
        // ...and the character itself is written as that text, counted as mapped. A character CP932 held
        // would come back as itself.
        cp932::ConversionNotes notes;
        EXPECT_EQ(convert(utf8Of(line.from), cp932::UnicodeForm::Utf8, &notes), to);
        EXPECT_EQ(notes.mapped, 1u);
        EXPECT_EQ(notes.replaced, 0u);
        EXPECT_NE(cp932::toUtf8(to), utf8Of(line.from));
    }
}

TEST(Cp932FromUnicode, CharactersCp932LacksAreMappedOrMarkedAndCounted)
{
    using Place = cp932::ConversionNotes::Place;
    const std::string geta = "\x81\xAC";
    const struct
    {
        const char *name;
        std::string text;
        cp932::UnicodeForm form;
        std::string expected;
        std::size_t mapped, replaced;
        std::vector<Place> firstMapped, firstReplaced;
    } cases[] = {
        { "characters CP932 holds", "心筋梗塞 ｱ ①Ⅰ～", cp932::UnicodeForm::Utf8,
            "\x90\x53\x8B\xD8\x8D\x5B\x8D\xC7 \xB1 \x87\x40\x87\x54\x81\x60", 0, 0, {}, {} },
        { "forms JIS-based converters write", "〜‖−¢£¬—", cp932::UnicodeForm::Utf8,
            "\x81\x60\x81\x61\x81\x7C\x81\x91\x81\x92\x81\xCA\x81\x5C", 7, 0,
            { { 1, 0x301C }, { 1, 0x2016 }, { 1, 0x2212 }, { 1, 0xA2 }, { 1, 0xA3 } }, {} },
        { "JIS X 0213 forms, one beyond the basic plane", "剝塡頰𠮷", cp932::UnicodeForm::Utf8,
            "\x94\x8D\x93\x55\x96\x6A\x8B\x67", 4, 0,
            { { 1, 0x525D }, { 1, 0x5861 }, { 1, 0x9830 }, { 1, 0x20BB7 } }, {} },
        { "a mapping to several characters and one to none", "½\u200Bx", cp932::UnicodeForm::Utf8, "1/2x", 2,
            0, { { 1, 0xBD }, { 1, 0x200B } }, {} },
        { "a character listed nowhere, on its line", "a\nb\r\n𩸽", cp932::UnicodeForm::Utf8,
            "a\nb\r\n" + geta, 0, 1, {}, { { 3, 0x29E3D } } },
        { "only the first five places are kept", "한국어입니다", cp932::UnicodeForm::Utf8,
            geta + geta + geta + geta + geta + geta, 0, 6, {},
            { { 1, 0xD55C }, { 1, 0xAD6D }, { 1, 0xC5B4 }, { 1, 0xC785 }, { 1, 0xB2C8 } } },
        { "UTF-16BE", std::string("\x30\x1C\x00\x0A\x5F\xC3", 6), cp932::UnicodeForm::Utf16Be,
            "\x81\x60\n\x90\x53", 1, 0, { { 1, 0x301C } }, {} },
        { "a surrogate pair in UTF-16LE", std::string("\x42\xD8\xB7\xDF", 4), cp932::UnicodeForm::Utf16Le,
            "\x8B\x67", 1, 0, { { 1, 0x20BB7 } }, {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cp932::ConversionNotes notes;
        // The UTF-16 rows give their length because a zero byte would end the literal. In the
        // little-endian pair 42 D8 B7 DF the units are D842 and DFB7: 10000 + (42 << 10) + 3B7 is
        // U+20BB7, one character and one mapping.
        EXPECT_EQ(convert(c.text, c.form, &notes), c.expected);
        EXPECT_EQ(notes.mapped, c.mapped);
        EXPECT_EQ(notes.replaced, c.replaced);
        EXPECT_EQ(notes.firstMapped, c.firstMapped);
        EXPECT_EQ(notes.firstReplaced, c.firstReplaced);
    }
}

TEST(Cp932FromUnicode, ALongTextConvertsAsItsCharactersDoOneByOne)
{
    // Runs of ASCII of every length between Japanese, mapped and missing characters, so that the eight
    // characters taken at a time start and end everywhere; the characters alone are converted one by one.
    const std::string_view pieces[]
        = { "a", "abcdefg", "abcdefghijklmnop", "心", "ｱ", "〜", "𩸽", "½", "\n", "é", "\xE2\x80\x8B" };
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        std::string text, oneByOne;
        std::size_t mapped = 0, replaced = 0;
        for (int k = static_cast<int>(random() % 200); k > 0; --k) {
            const std::string_view piece = pieces[random() % std::size(pieces)];
            text += piece;
            cp932::ConversionNotes notes;
            oneByOne += convert(piece, cp932::UnicodeForm::Utf8, &notes);
            mapped += notes.mapped;
            replaced += notes.replaced;
        }
        cp932::ConversionNotes notes;
        ASSERT_EQ(convert(text, cp932::UnicodeForm::Utf8, &notes), oneByOne) << "round " << round;
        EXPECT_EQ(notes.mapped, mapped);
        EXPECT_EQ(notes.replaced, replaced);
    }
}

TEST(Cp932FromUnicode, Utf8DecodesAsIconvDoesMalformedBytesIncluded)
{
    // The slow model: iconv decodes, a byte it refuses (or a sequence the end cuts off) is one malformed
    // character and decoding goes on at the next byte; each character then goes through the UTF-16 path.
    using Place = cp932::ConversionNotes::Place;
    const auto model = [](std::string_view text, cp932::ConversionNotes &notes) {
        std::string out;
        std::size_t line = 1;
        // Keeps the first places only; the counts are raised apart from it and have no such limit.
        const auto keep = [&](std::vector<Place> &places, Place place) {
            if (places.size() < cp932::ConversionNotes::KeptPlaces)
                places.push_back(place);
        };
        // UTF-32LE writes no byte order mark, and its four bytes are a char32_t as a little-endian
        // machine holds it.
        iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
        for (std::size_t at = 0; at < text.size();) {
            char *in = const_cast<char *>(text.data() + at);
            // Four bytes are the longest UTF-8 character, so more input is not needed to decode
            // one.
            std::size_t inLeft = std::min<std::size_t>(text.size() - at, 4);
            char32_t c = 0;
            char *outPtr = reinterpret_cast<char *>(&c);
            std::size_t outLeft = sizeof c;
            // Back to the initial state, so that a sequence refused or cut off before has no
            // effect on this one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // There is room for exactly one character, so iconv stops after it even if the four
            // bytes hold more: of "abcd" it takes the "a" and moves in by one. The result is
            // ignored, because outLeft tells whether a character was written.
            iconv(cd, &in, &inLeft, &outPtr, &outLeft);
            if (outLeft != 0) {
                out += cp932::MissingMark;
                ++notes.replaced;
                // A malformed byte is noted as itself, with the flag set. The cut-off E5 BF thus
                // gives two marks and two places, E5 and then BF.
                keep(notes.firstReplaced, { line, static_cast<unsigned char>(text[at]), true });
                ++at;
                continue;
            }
            at = static_cast<std::size_t>(in - text.data());
            std::string unit;
            // D7C0 is D800 less 40, the part of c >> 10 that comes from the 10000 a surrogate pair
            // leaves out. U+29E3D gives D7C0 + A7 = D867 and DC00 | 23D = DE3D.
            for (const char32_t u : c < 0x10000
                    ? std::u32string { c }
                    : std::u32string { 0xD7C0 + (c >> 10), 0xDC00 | (c & 0x3FF) }) {
                unit += static_cast<char>(u & 0xFF);
                unit += static_cast<char>(u >> 8);
            }
            cp932::ConversionNotes one;
            // The table and the mark come from the converter under test, so what the two sides are
            // compared on is the decoding of UTF-8.
            out += convert(unit, cp932::UnicodeForm::Utf16Le, &one);
            notes.mapped += one.mapped;
            notes.replaced += one.replaced;
            // The single character was converted as a text of its own, so its line is replaced by
            // the one counted here.
            for (const Place &place : one.firstMapped)
                keep(notes.firstMapped, { line, place.character, false });
            for (const Place &place : one.firstReplaced)
                keep(notes.firstReplaced, { line, place.character, false });
            // Raised after the places are noted: a line feed still belongs to the line it ends.
            line += c == '\n';
        }
        iconv_close(cd);
        return out;
    };
    // Well-formed characters of every length, long ASCII runs, and the sequences UTF-8 forbids: stray
    // trail bytes, overlong forms, encoded surrogates, code points past U+10FFFF, cut-off sequences.
    const std::string_view pieces[] = { "a", "\n", "0123456789abcdefghij", "\xC3\xA9", "\xE5\xBF\x83",
        "\xE3\x80\x9C", "\xF0\xA9\xB8\xBD", "\xC2\xBD", "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF", "\x80", "\xBF",
        "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF",
        "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\xE5\xBF", "\xF0\xA9\xB8",
        "\xC3", std::string_view("\0", 1) };
    std::mt19937 random(23);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        // Neighbours may join up: E5 BF followed by 80 is a well-formed character. That is why the
        // model decodes the finished text and not the pieces.
        for (int k = static_cast<int>(random() % 120); k > 0; --k)
            text += pieces[random() % std::size(pieces)];
        cp932::ConversionNotes expected, notes;
        ASSERT_EQ(convert(text, cp932::UnicodeForm::Utf8, &notes), model(text, expected))
            << "round " << round;
        EXPECT_EQ(notes.mapped, expected.mapped);
        EXPECT_EQ(notes.replaced, expected.replaced);
        EXPECT_EQ(notes.firstMapped, expected.firstMapped);
        EXPECT_EQ(notes.firstReplaced, expected.firstReplaced);
    }
}

TEST(Cp932FromUnicode, TypedTextTakesTheSameTableWithAQuestionMarkForTheRest)
{
    // What the term box and the command line hand over: the term a UTF-8 file stores is the term typed.
    EXPECT_EQ(cp932::fromUtf8("剝離"), "\x94\x8D\x97\xA3");
    EXPECT_EQ(cp932::fromUtf16(u"1〜2µg"),
        "1\x81\x60"
        "2\x83\xCAg");
    // One question mark for the whole character without a mapping, but one for each byte of the
    // sequence cut off at the end.
    EXPECT_EQ(cp932::fromUtf8("𩸽 \xE3\x81"), "? ??");
    // A surrogate without its partner counts as one missing character. The literal is split
    // because "b" is a hex digit and would be read as part of the escape.
    EXPECT_EQ(cp932::fromUtf16(std::u16string(u"a\xDC00"
                                              "b")),
        "a?b");
}

TEST(Utf8Check, EveryWayAgreesWithTheDefinition)
{
    // Texts of every length around the blocks the vector checks take (16, 32 and 64 bytes), with an error
    // put anywhere, sequences cut off at the end, and long ASCII runs between multi-byte characters.
    const std::string_view pieces[] = { "a", "\n", "\xC3\xA9", "\xE3\x81\x82", "\xF0\x9F\x98\x80",
        "\xED\x9F\xBF", "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xC2\x80", "0123456789abcdef0123456789abcde" };
    const unsigned char wrong[]
        = { 0x80, 0xBF, 0xC0, 0xC1, 0xF5, 0xFF, 0xE0, 0xED, 0xF0, 0xF4, 0xE3, 0xC3, 0x90, 0xA0 };
    for (const auto checker : { ostrel::store::Utf8Checker::Scalar, ostrel::store::Utf8Checker::Ssse3,
             ostrel::store::Utf8Checker::Avx2 }) {
        // A way this CPU lacks is left out, so what a run covers depends on the machine.
        if (!ostrel::store::hasUtf8Checker(checker))
            continue;
        // Seeded anew for each way, so all of them see the same texts.
        std::mt19937 random(7);
        for (int round = 0; round < 40000; ++round) {
            std::string text;
            // The long ASCII piece has 31 bytes, one short of a 32-byte block, so what follows it
            // keeps shifting against the block edges.
            for (int k = static_cast<int>(random() % 40); k > 0; --k)
                text += pieces[random() % std::size(pieces)];
            // Half of the rounds try to overwrite one byte. The text may stay well-formed, for
            // instance when A0 replaces a trail byte, so the reference decides and not the fact
            // that a byte was changed.
            if (random() % 2 && !text.empty())
                text[random() % text.size()] = static_cast<char>(wrong[random() % std::size(wrong)]);
            // Any length from 0 to the full one. The + 1 makes the full length possible and keeps
            // the modulus from being zero for an empty text.
            if (random() % 4 == 0)
                text.resize(random() % (text.size() + 1));
            const auto scan = ostrel::store::scanUtf8(text, checker);
            const bool valid = ostrel::testing::decodeUtf8Reference(text);
            bool ascii = true;
            for (const char c : text)
                ascii = ascii && static_cast<unsigned char>(c) < 0x80;
            ASSERT_EQ(scan.valid, valid) << "way " << static_cast<int>(checker) << ", round " << round;
            // The ascii flag has a meaning only for well-formed text, so it is left alone
            // otherwise.
            if (valid) {
                ASSERT_EQ(scan.ascii, ascii) << "way " << static_cast<int>(checker) << ", round " << round;
            }
        }
        // A lead byte as the very last byte of a whole block.
        for (const std::size_t size : { 16u, 32u, 64u, 128u }) {
            // The text fills its last block exactly, so no byte follows that would show the
            // sequence to be incomplete; the check has to notice it at the end. The next text has
            // the same length and ends with the whole sequence, which must pass.
            const std::string cut = std::string(size - 1, 'a') + "\xE3";
            EXPECT_FALSE(ostrel::store::scanUtf8(cut, checker).valid) << size;
            EXPECT_TRUE(ostrel::store::scanUtf8(std::string(size - 3, 'a') + "\xE3\x81\x82", checker).valid);
        }
    }
    EXPECT_TRUE(cp932::isValidUtf8(""));
    // One character in CP932, but 82 is a trail byte in UTF-8 and cannot start a sequence.
    EXPECT_FALSE(cp932::isValidUtf8("\x82\xA0"));
}

} // namespace
