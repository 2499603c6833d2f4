// The CP932 helpers over arbitrary bytes, each checked against a model that goes one character at a time:
// character boundaries, the character-aware finds, replacements and trims, the ASCII case fold, and every
// conversion to and from Unicode. Conversions work character by character, so a whole text converts as
// its characters do one by one; Unicode text made from CP932 converts back to CP932 that gives the same
// Unicode again (CP932 has a few characters twice, so the bytes themselves need not come back, but the
// bytes that do come back are stable). A character CP932 lacks becomes what the mapping table gives, or '?'.
//
// Input: the last byte picks a needle length (0 to 4); the needle is that many bytes before it, the text
// everything in front of them. The same bytes are also read as UTF-8 and as UTF-16 units.

#include "fuzzcheck.h"
#include "store/cp932.h"
#include "tests/utf8reference.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace ostrel;
using fuzz::require;

constexpr char16_t Replacement = 0xFFFD;

std::vector<bool> boundariesOf(std::string_view s)
{
    std::vector<bool> boundary(s.size() + 1, false);
    for (std::size_t at = 0; at < s.size(); at += cp932::charLength(s, at))
        boundary[at] = true;
    boundary[s.size()] = true;
    return boundary;
}

std::vector<std::string_view> charactersOf(std::string_view s)
{
    std::vector<std::string_view> chars;
    for (std::size_t at = 0; at < s.size(); at += cp932::charLength(s, at))
        chars.push_back(s.substr(at, cp932::charLength(s, at)));
    return chars;
}

void checkBoundaries(std::string_view s, const std::vector<bool> &boundary)
{
    // The end of a text that ends in a lone lead byte is no position a caller asks about.
    for (std::size_t at = 0; at < s.size(); ++at)
        require(cp932::isBoundary(s, 0, at) == boundary[at], "isBoundary agrees with a walk from the start");
}

void checkToUnicode(std::string_view s)
{
    const std::u16string units = cp932::toUtf16(s);
    std::u16string joined;
    for (const std::string_view c : charactersOf(s)) {
        const std::u16string one = cp932::toUtf16(c);
        require(one.size() == 1, "each CP932 character is one UTF-16 unit");
        require(one[0] < 0xD800 || one[0] > 0xDFFF, "no character becomes a surrogate");
        if (c.size() == 1 && cp932::isLeadByte(static_cast<unsigned char>(c[0])))
            require(one[0] == Replacement, "a lead byte standing alone is no character");
        if (c.size() == 1 && static_cast<unsigned char>(c[0]) < 0x80)
            require(one[0] == static_cast<unsigned char>(c[0]), "ASCII stays ASCII");
        joined += one;
    }
    require(units == joined, "a text converts as its characters do");

    // Every unit is a character of the basic plane, so the UTF-8 must decode to exactly the units.
    const std::string utf8 = cp932::toUtf8(s);
    std::vector<char32_t> points;
    require(ostrel::testing::decodeUtf8Reference(utf8, &points), "the UTF-8 made is well-formed");
    require(points == std::vector<char32_t>(units.begin(), units.end()), "toUtf8 is the UTF-8 of toUtf16");
    require(cp932::isValidUtf8(utf8), "the UTF-8 made is taken as well-formed");

    const std::string back = cp932::fromUtf16(units);
    require(cp932::fromUtf8(utf8) == back, "from UTF-8 and from UTF-16 agree");
    require(cp932::fromUtf16(cp932::toUtf16(back)) == back, "CP932 that came back from Unicode is stable");
    if (units.find(Replacement) == std::u16string::npos) {
        require(cp932::toUtf16(back) == units, "Unicode made from CP932 comes back unchanged");
        require(cp932::toUtf8(back) == utf8, "UTF-8 made from CP932 comes back unchanged");
    }
}

void checkFromUtf8(std::string_view s)
{
    std::vector<char32_t> points;
    std::vector<std::string_view> pieces;
    const bool valid = ostrel::testing::decodeUtf8Reference(s, &points, &pieces);
    require(cp932::isValidUtf8(s) == valid, "isValidUtf8 accepts exactly well-formed UTF-8");
    const std::string converted = cp932::fromUtf8(s);
    require(cp932::nameToStoreText(s) == (valid ? converted : std::string(s)),
        "a name is converted only when it is UTF-8");
    if (!valid)
        return;
    std::string joined;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const char32_t c = points[i];
        const std::string_view one = pieces[i];
        const std::string character = cp932::fromUtf8(one);
        cp932::ConversionNotes notes;
        std::string noted;
        cp932::appendFromUnicode(noted, one, cp932::UnicodeForm::Utf8, "?", &notes);
        require(noted == character && notes.mapped + notes.replaced <= 1, "each character is counted once");
        if (c < 0x80)
            require(character == one, "ASCII stays ASCII");
        else if (notes.mapped == 0 && c >= 0x10000)
            require(character == "?", "CP932 has nothing beyond the basic plane but what the table maps");
        else if (notes.mapped == 0)
            require(charactersOf(character).size() == 1 && (character == "?") == (notes.replaced == 1),
                "a character becomes one CP932 character, its mapping, or '?'");
        joined += character;
    }
    require(converted == joined, "a UTF-8 text converts as its characters do");
}

// The bytes read as UTF-16 units, lone surrogates included: a pair is one character (which CP932 lacks, but
// the mapping table may map), anything else converts unit by unit.
void checkFromUtf16(std::string_view s)
{
    std::u16string units;
    for (std::size_t at = 0; at + 1 < s.size(); at += 2)
        units += static_cast<char16_t>(
            static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
    std::string joined;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00
            && units[i + 1] <= 0xDFFF) {
            const std::string pair = cp932::fromUtf16(std::u16string_view(&units[i], 2));
            cp932::ConversionNotes notes;
            std::string noted;
            cp932::appendFromUnicode(noted, s.substr(2 * i, 4), cp932::UnicodeForm::Utf16Le, "?", &notes);
            require(noted == pair && (pair == "?" ? notes.replaced : notes.mapped) == 1,
                "a pair is '?' or its mapping");
            joined += pair;
            ++i;
            continue;
        }
        const std::string character = cp932::fromUtf16(std::u16string_view(&unit, 1));
        cp932::ConversionNotes notes;
        std::string noted;
        cp932::appendFromUnicode(noted, s.substr(2 * i, 2), cp932::UnicodeForm::Utf16Le, "?", &notes);
        require(noted == character, "fromUtf16 is the conversion with '?' for what is missing");
        require(notes.mapped == 1 || charactersOf(character).size() == 1,
            "a unit becomes one CP932 character, its mapping, or '?'");
        if (unit < 0x80)
            require(character == std::string(1, static_cast<char>(unit)), "ASCII stays ASCII");
        joined += character;
    }
    require(cp932::fromUtf16(units) == joined, "a UTF-16 text converts as its characters do");
}

// The first match at a character boundary at or after `from`, found by walking the characters.
std::size_t modelFind(
    std::string_view s, std::string_view needle, std::size_t from, const std::vector<bool> &boundary)
{
    if (needle.empty())
        return cp932::npos;
    for (std::size_t at = from; at + needle.size() <= s.size(); ++at)
        if (boundary[at] && s.compare(at, needle.size(), needle) == 0)
            return at;
    return cp932::npos;
}

// Left to right; the text after a replaced match is read from the match's end, as a text of its own.
std::string modelReplace(std::string_view s, std::string_view from, std::string_view to, std::size_t *count)
{
    std::string out;
    *count = 0;
    for (std::size_t at = 0; at < s.size();) {
        if (!from.empty() && s.compare(at, from.size(), from) == 0) {
            out += to;
            at += from.size();
            ++*count;
            continue;
        }
        const std::size_t length = cp932::charLength(s, at);
        out += s.substr(at, length);
        at += length;
    }
    return out;
}

bool inSet(std::string_view c, std::string_view set)
{
    return c.size() == 1 && set.find(c[0]) != std::string_view::npos;
}

void checkFinds(std::string_view s, std::string_view needle, const std::vector<bool> &boundary)
{
    for (std::size_t from = 0; from <= s.size(); from += 1 + s.size() / 7) {
        if (!boundary[from])
            continue;
        require(cp932::find(s, needle, from) == modelFind(s, needle, from, boundary),
            "find matches at character boundaries only, the first from `from` on");
        if (!needle.empty())
            require(cp932::find(s, needle[0], from) == modelFind(s, needle.substr(0, 1), from, boundary),
                "a one-byte find matches whole characters only");
    }
    require(
        cp932::contains(s, needle) == (modelFind(s, needle, 0, boundary) != cp932::npos), "contains is find");
    // reverseFind and count take a one-byte character; a lead byte is one only at the very end.
    if (needle.empty() || cp932::isLeadByte(static_cast<unsigned char>(needle[0])))
        return;
    const char c = needle[0];
    std::size_t last = cp932::npos;
    std::size_t count = 0;
    for (std::size_t at = 0; at < s.size(); ++at) {
        if (boundary[at] && s[at] == c) {
            last = at;
            ++count;
        }
    }
    require(cp932::reverseFind(s, c) == last, "reverseFind gives the last whole-character match");
    require(cp932::count(s, c) == count, "count counts whole-character matches");
}

void checkReplacements(std::string_view s, std::string_view needle)
{
    // The readers' and the content box's own replacements, and the input's needle.
    const std::string_view pairs[][2] = {
        { needle, cp932::CommaMarker },
        { cp932::CommaMarker, "," },
        { "\"\"", cp932::QuoteMarker },
        { ",", cp932::LineEnd },
        { "\t", cp932::TabMarker },
        { cp932::TabMarker, "\t" },
    };
    for (const auto &[from, to] : pairs) {
        std::string text(s);
        std::size_t expectedCount = 0;
        const std::string expected = modelReplace(s, from, to, &expectedCount);
        require(cp932::replaceAll(text, from, to) == expectedCount && text == expected,
            "replaceAll replaces whole-character matches left to right");
    }
    if (!needle.empty()) {
        std::string text(s);
        std::size_t expectedCount = 0;
        const std::string expected = modelReplace(s, needle.substr(0, 1), {}, &expectedCount);
        require(cp932::removeAll(text, needle[0]) == expectedCount && text == expected,
            "removeAll removes whole characters");
    }
}

void checkTrimsAndFold(std::string_view s, std::string_view other)
{
    const auto chars = charactersOf(s);
    for (const std::string_view set :
        { cp932::WhiteSpace, std::string_view("\"\r\n"), std::string_view("\"") }) {
        std::size_t first = 0;
        while (first < chars.size() && inSet(chars[first], set))
            ++first;
        std::size_t last = chars.size();
        while (last > 0 && inSet(chars[last - 1], set))
            --last;
        std::string left, right;
        for (std::size_t i = first; i < chars.size(); ++i)
            left += chars[i];
        for (std::size_t i = 0; i < last; ++i)
            right += chars[i];
        std::string text(s);
        cp932::trimLeft(text, set);
        require(text == left, "trimLeft removes leading characters of the set");
        text = s;
        cp932::trimRight(text, set);
        require(text == right, "trimRight removes trailing characters of the set, never half a character");
    }

    const auto fold = [](std::string_view t) {
        std::string folded;
        for (const std::string_view c : charactersOf(t))
            folded += c.size() == 1 && c[0] >= 'A' && c[0] <= 'Z' ? std::string(1, char(c[0] - 'A' + 'a'))
                                                                  : std::string(c);
        return folded;
    };
    require(cp932::foldAsciiCase(s) == fold(s), "only single-byte letters fold");
    require(cp932::equalIgnoringAsciiCase(s, other) == (fold(s) == fold(other)),
        "equal when the folds are equal");
    const std::string upper = [&] {
        std::string t;
        for (const std::string_view c : chars)
            t += c.size() == 1 && c[0] >= 'a' && c[0] <= 'z' ? std::string(1, char(c[0] - 'a' + 'A'))
                                                             : std::string(c);
        return t;
    }();
    require(cp932::equalIgnoringAsciiCase(s, upper), "a text equals its upper-case form");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    std::string_view text = input;
    std::string_view needle;
    if (!text.empty()) {
        const std::size_t length
            = std::min<std::size_t>(static_cast<unsigned char>(text.back()) % 5, text.size() - 1);
        text.remove_suffix(1);
        needle = text.substr(text.size() - length);
        text.remove_suffix(length);
    }
    const std::vector<bool> boundary = boundariesOf(text);
    checkBoundaries(text, boundary);
    checkToUnicode(input);
    checkFromUtf8(input);
    checkFromUtf16(input);
    checkFinds(text, needle, boundary);
    checkReplacements(text, needle);
    checkTrimsAndFold(text, needle);
    return 0;
}
