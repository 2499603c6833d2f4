#pragma once
// CP932 (Shift_JIS) text helpers: character boundaries, character-aware finds and replacements, and
// conversion to and from Unicode for display.
//
// Contract:
// - Text is a byte string of CP932. A lead byte (0x81-0x9F, 0xE0-0xFC) takes the next byte with it, whatever
//   that byte is; a lead byte at the very end stands alone. Every other byte is a character of its own
//   (NUL included).
// - The character-aware operations match only at character boundaries, so a second byte (0x5C, 0x2C or the
//   bytes of a marker) inside a double-byte character is never taken for an ASCII character or a marker.
//   `from` arguments must be character boundaries. Positions are byte offsets; npos means "not found".
// - An empty needle finds nothing and replaces nothing.
// - Conversion to Unicode never fails: each CP932 character becomes exactly one UTF-16 unit, and a character
//   CP932 does not define becomes U+FFFD (for display only; the stored bytes are never rewritten).
// - Conversion from Unicode (UTF-8 decoded by ICU's U8_NEXT, UTF-16 by iconv) writes each character CP932
// holds as that
//   character; a character CP932 lacks as the mapping table gives it (store/cp932mappings.txt: 〜 as ～,
//   µ as μ, 剝 as 剥, é as e, ...), and any other character, and any malformed sequence (a byte that begins
//   no UTF-8 character, a lone surrogate, an odd last byte of UTF-16), as the text the caller names:
//   "?" for fromUtf8 and fromUtf16 (what is typed or given on the command line), 〓 for dictionary files.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::cp932 {

constexpr std::size_t npos = std::string_view::npos;

constexpr bool isLeadByte(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Length in bytes of the character that starts at `pos` (1 or 2).
inline std::size_t charLength(std::string_view s, std::size_t pos)
{
    return isLeadByte(static_cast<unsigned char>(s[pos])) && pos + 1 < s.size() ? 2 : 1;
}

// True when `pos` starts a character, given that `base` (<= pos) does.
bool isBoundary(std::string_view s, std::size_t base, std::size_t pos);

std::size_t find(std::string_view s, std::string_view needle, std::size_t from = 0);
std::size_t find(std::string_view s, char c, std::size_t from = 0);
// Last occurrence of the one-byte character `c`.
std::size_t reverseFind(std::string_view s, char c);
bool contains(std::string_view s, std::string_view needle);
std::size_t count(std::string_view s, char c);

// Replaces every occurrence, left to right, without rescanning replaced text. Returns the number replaced.
std::size_t replaceAll(std::string &s, std::string_view from, std::string_view to);
std::size_t removeAll(std::string &s, char c);

// Removes leading / trailing characters that are one of the (single-byte) characters of `set`.
void trimLeft(std::string &s, std::string_view set);
void trimRight(std::string &s, std::string_view set);

// ASCII letters folded to lower case, character by character: the second byte of a double-byte character
// (心 is 0x90 0x53, an 'S') is never folded, so two different characters never become equal.
std::string foldAsciiCase(std::string_view s);
bool equalIgnoringAsciiCase(std::string_view a, std::string_view b);

constexpr std::string_view WhiteSpace = " \t\r\n\v\f";
constexpr std::string_view LineEnd = "\r\n";

// The markers the readers write into stored text.
constexpr std::string_view CommaMarker = "\x84\xAE"; // a comma of the source text
constexpr std::string_view TabMarker = "\x84\xAF"; // a tab of a text content
constexpr std::string_view QuoteMarker = "\x84\xAC"; // a doubled quote
constexpr std::string_view LabelMarker = "\x84\xB9"; // the start of a column label
constexpr std::string_view LabelEnd = "\x81\x46 "; // full-width colon and a space

std::string toUtf8(std::string_view cp932);
std::u16string toUtf16(std::string_view cp932);
std::string fromUtf8(std::string_view utf8);
std::string fromUtf16(std::u16string_view utf16);

// The geta mark 〓, which Japanese typesetting uses for a missing character: what a dictionary file's
// character becomes that neither CP932 nor the mapping table has.
constexpr std::string_view MissingMark = "\x81\xAC";

enum class UnicodeForm { Utf8, Utf16Le, Utf16Be };

// What a conversion from Unicode did with the characters CP932 does not hold as they are.
struct ConversionNotes
{
    struct Place
    {
        std::size_t line; // 1 for the first line; a line ends at a line feed
        // The code point; of a malformed sequence, its first byte (UTF-8) or unit (UTF-16).
        char32_t character;
        bool malformed = false;
        bool operator==(const Place &) const = default;
    };
    static constexpr std::size_t KeptPlaces = 5;

    std::size_t mapped = 0; // characters written as the mapping table gives them
    std::size_t replaced = 0; // characters and malformed sequences written as the missing text
    std::vector<Place> firstMapped; // the first KeptPlaces of each, in text order
    std::vector<Place> firstReplaced;
};

// Appends `text` (in `form`, without a byte-order mark: one is taken as U+FEFF) to `out` as CP932, each
// character CP932 lacks as its mapping or as `missing`; `notes`, when given, counts them.
void appendFromUnicode(std::string &out, std::string_view text, UnicodeForm form, std::string_view missing,
    ConversionNotes *notes = nullptr);

// Well-formed UTF-8 (store/utf8check.h).
bool isValidUtf8(std::string_view s);
// A file or folder name as store text: a valid UTF-8 name converted to CP932, any other name byte for byte.
std::string nameToStoreText(std::string_view onDiskName);

} // namespace ostrel::cp932
