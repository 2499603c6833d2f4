#include "store/cp932.h"

#include <array>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <vector>

namespace ostrel::cp932 {

bool isBoundary(std::string_view s, std::size_t base, std::size_t pos)
{
    // Walking back over the run of bytes that could be lead bytes: the byte before the run cannot be a
    // lead byte, so the run starts a character, and its bytes pair up from there.
    std::size_t run = 0;
    while (pos - run > base && isLeadByte(static_cast<unsigned char>(s[pos - run - 1])))
        ++run;
    return run % 2 == 0;
}

namespace {

// Finds `needle` at a character boundary at or after `from`, using memchr/memcmp for the candidates.
// `base` is a character boundary at or before every candidate still to come: a match is checked by
// walking back from it to `base` over bytes that could lead, and `base` then moves up to the match, so no
// byte is walked over twice and the search stays linear even through a run of characters whose both
// bytes could lead (─ is 0x84 0x9F). Candidates that do not match cost no walk at all.
std::size_t findAt(std::string_view s, std::string_view needle, std::size_t from)
{
    if (needle.empty() || from > s.size())
        return npos;
    std::size_t base = from;
    std::size_t pos = from;
    while (pos + needle.size() <= s.size()) {
        const void *hit = std::memchr(s.data() + pos, needle[0], s.size() - needle.size() + 1 - pos);
        if (!hit)
            return npos;
        pos = static_cast<const char *>(hit) - s.data();
        const bool match = needle.size() == 1
            || (s[pos + 1] == needle[1]
                && std::memcmp(s.data() + pos + 2, needle.data() + 2, needle.size() - 2) == 0);
        if (match) {
            if (isBoundary(s, base, pos))
                return pos;
            base = pos - 1; // `pos` is the second byte of the character that starts just before it
        }
        ++pos;
    }
    return npos;
}

} // namespace

std::size_t find(std::string_view s, std::string_view needle, std::size_t from)
{
    return findAt(s, needle, from);
}

std::size_t find(std::string_view s, char c, std::size_t from)
{
    return findAt(s, std::string_view(&c, 1), from);
}

std::size_t reverseFind(std::string_view s, char c)
{
    std::size_t found = npos;
    for (std::size_t pos = find(s, c); pos != npos; pos = find(s, c, pos + 1))
        found = pos;
    return found;
}

bool contains(std::string_view s, std::string_view needle)
{
    return find(s, needle) != npos;
}

std::size_t count(std::string_view s, char c)
{
    std::size_t n = 0;
    for (std::size_t pos = find(s, c); pos != npos; pos = find(s, c, pos + 1))
        ++n;
    return n;
}

std::size_t replaceAll(std::string &s, std::string_view from, std::string_view to)
{
    std::size_t pos = find(s, from);
    if (pos == npos)
        return 0;
    std::string out;
    out.reserve(s.size() + (to.size() > from.size() ? 16 * (to.size() - from.size()) : 0));
    std::size_t done = 0;
    std::size_t count = 0;
    while (pos != npos) {
        out.append(s, done, pos - done);
        out.append(to);
        done = pos + from.size();
        ++count;
        pos = find(s, from, done);
    }
    out.append(s, done, npos);
    s = std::move(out);
    return count;
}

std::size_t removeAll(std::string &s, char c)
{
    return replaceAll(s, std::string_view(&c, 1), {});
}

void trimLeft(std::string &s, std::string_view set)
{
    // A lead byte is never in the set, so the leading run is plain bytes.
    std::size_t n = 0;
    while (n < s.size() && set.find(s[n]) != std::string_view::npos)
        ++n;
    s.erase(0, n);
}

void trimRight(std::string &s, std::string_view set)
{
    // Set characters are single bytes; the trailing run of them is cut except for a first byte that
    // is the second half of a double-byte character.
    std::size_t end = s.size();
    while (end > 0 && set.find(s[end - 1]) != std::string_view::npos)
        --end;
    if (end < s.size() && !isBoundary(s, 0, end))
        ++end;
    s.resize(end);
}

std::string foldAsciiCase(std::string_view s)
{
    std::string folded(s);
    for (std::size_t i = 0; i < folded.size(); i += charLength(folded, i))
        if (folded[i] >= 'A' && folded[i] <= 'Z')
            folded[i] = static_cast<char>(folded[i] - 'A' + 'a');
    return folded;
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && foldAsciiCase(a) == foldAsciiCase(b);
}

namespace {

constexpr char16_t Replacement = 0xFFFD;

struct Tables
{
    std::array<char16_t, 256> single {};
    std::vector<char16_t> pairs = std::vector<char16_t>(65536, Replacement);
    std::vector<std::uint16_t> reverse; // UTF-16 unit -> CP932 code (0 = none), built on first use
};

char16_t convertOne(iconv_t cd, const char *in, std::size_t inLen)
{
    char16_t out[4];
    char *inPtr = const_cast<char *>(in);
    char *outPtr = reinterpret_cast<char *>(out);
    std::size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLen, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLen != 0
        || outLeft != sizeof out - 2)
        return Replacement;
    return out[0];
}

const Tables &conversionTables()
{
    static const std::unique_ptr<Tables> tables = [] {
        auto t = std::make_unique<Tables>();
        iconv_t cd = iconv_open("UTF-16LE", "CP932");
        for (int b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            t->single[b] = b < 0x80 ? char16_t(b) : (cd == iconv_t(-1) ? Replacement : convertOne(cd, &c, 1));
        }
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (!isLeadByte(static_cast<unsigned char>(lead)) || cd == iconv_t(-1))
                continue;
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                const char in[2] = { static_cast<char>(lead), static_cast<char>(trail) };
                t->pairs[lead << 8 | trail] = convertOne(cd, in, 2);
            }
        }
        if (cd != iconv_t(-1))
            iconv_close(cd);
        return t;
    }();
    return *tables;
}

const std::vector<std::uint16_t> &reverseTable()
{
    static const std::vector<std::uint16_t> reverse = [] {
        std::vector<std::uint16_t> r(65536, 0);
        iconv_t cd = iconv_open("CP932", "UTF-16LE");
        if (cd == iconv_t(-1))
            return r;
        for (std::uint32_t u = 0x80; u < 0x10000; ++u) {
            if (u >= 0xD800 && u <= 0xDFFF)
                continue;
            const char16_t unit = static_cast<char16_t>(u);
            char *inPtr = reinterpret_cast<char *>(const_cast<char16_t *>(&unit));
            std::size_t inLeft = 2;
            unsigned char out[4];
            char *outPtr = reinterpret_cast<char *>(out);
            std::size_t outLeft = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
                continue;
            const std::size_t n = sizeof out - outLeft;
            r[u] = n == 1 ? out[0] : n == 2 ? std::uint16_t(out[0] << 8 | out[1]) : 0;
        }
        iconv_close(cd);
        return r;
    }();
    return reverse;
}

void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one UTF-8 sequence at `pos`; returns its length, 0 when the bytes there are not valid UTF-8.
std::size_t decodeUtf8(std::string_view s, std::size_t pos, char32_t &c)
{
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
    const unsigned char b0 = b(0);
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || pos + len > s.size())
        return 0;
    c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t i = 1; i < len; ++i) {
        if ((b(i) & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (b(i) & 0x3F);
    }
    static constexpr char32_t minimum[5] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (c < minimum[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return len;
}

void appendCp932(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
        return;
    }
    const std::uint16_t code = c < 0x10000 ? reverseTable()[c] : 0;
    if (code == 0)
        out += '?';
    else if (code < 0x100)
        out += static_cast<char>(code);
    else {
        out += static_cast<char>(code >> 8);
        out += static_cast<char>(code & 0xFF);
    }
}

} // namespace

std::u16string toUtf16(std::string_view s)
{
    const Tables &t = conversionTables();
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size();) {
        const auto b = static_cast<unsigned char>(s[pos]);
        if (charLength(s, pos) == 2) {
            out += t.pairs[b << 8 | static_cast<unsigned char>(s[pos + 1])];
            pos += 2;
        } else {
            out += isLeadByte(b) ? Replacement : t.single[b];
            ++pos;
        }
    }
    return out;
}

std::string toUtf8(std::string_view s)
{
    std::string out;
    out.reserve(s.size() + s.size() / 2);
    for (char16_t unit : toUtf16(s))
        appendUtf8(out, unit);
    return out;
}

std::string fromUtf8(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size();) {
        char32_t c = 0;
        const std::size_t len = decodeUtf8(s, pos, c);
        if (len == 0) {
            out += '?';
            ++pos;
            continue;
        }
        appendCp932(out, c);
        pos += len;
    }
    return out;
}

std::string fromUtf16(std::u16string_view s)
{
    std::string out;
    out.reserve(s.size() * 2);
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendCp932(out, c);
    }
    return out;
}

bool isValidUtf8(std::string_view s)
{
    for (std::size_t pos = 0; pos < s.size();) {
        char32_t c = 0;
        const std::size_t len = decodeUtf8(s, pos, c);
        if (len == 0)
            return false;
        pos += len;
    }
    return true;
}

std::string nameToStoreText(std::string_view onDiskName)
{
    return isValidUtf8(onDiskName) ? fromUtf8(onDiskName) : std::string(onDiskName);
}

} // namespace ostrel::cp932
