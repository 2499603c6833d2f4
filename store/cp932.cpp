#include "store/cp932.h"

#include "store/utf8check.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <optional>
#include <unicode/utf8.h>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Converts `count` codes of two bytes each, laid one after another in `in`, into `out`, one UTF-16 unit a
// code: a code CP932 does not define stops the conversion, stays U+FFFD, and the conversion goes on after
// it. One conversion for many codes rather than one each: the table is made before the first text shows.
void convertPairs(iconv_t cd, const char *in, std::size_t count, char16_t *out)
{
    std::vector<char32_t> decoded(count);
    for (std::size_t done = 0; done < count;) {
        char *inPtr = const_cast<char *>(in + 2 * done);
        std::size_t inLeft = 2 * (count - done);
        char *outPtr = reinterpret_cast<char *>(decoded.data());
        std::size_t outLeft = decoded.size() * sizeof(char32_t);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const bool stopped = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1);
        const std::size_t got = (decoded.size() * sizeof(char32_t) - outLeft) / sizeof(char32_t);
        if (2 * (count - done) - inLeft != 2 * got) {
            // A code that made more or fewer than one character: the rest one at a time.
            for (; done < count; ++done)
                out[done] = convertOne(cd, in + 2 * done, 2);
            return;
        }
        for (std::size_t k = 0; k < got; ++k)
            out[done + k] = decoded[k] < 0x10000 ? static_cast<char16_t>(decoded[k]) : Replacement;
        done += got;
        if (stopped)
            out[done++] = Replacement;
    }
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
        if (cd != iconv_t(-1))
            iconv_close(cd);
        cd = iconv_open("WCHAR_T", "CP932");
        if (cd == iconv_t(-1))
            return t;
        // Each lead byte's row of second bytes, 0x40 to 0xFC.
        constexpr int FirstTrail = 0x40, Trails = 0xFC - FirstTrail + 1;
        char row[2 * Trails];
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (!isLeadByte(static_cast<unsigned char>(lead)))
                continue;
            for (int k = 0; k < Trails; ++k) {
                row[2 * k] = static_cast<char>(lead);
                row[2 * k + 1] = static_cast<char>(FirstTrail + k);
            }
            convertPairs(cd, row, Trails, &t->pairs[lead << 8 | FirstTrail]);
        }
        iconv_close(cd);
        return t;
    }();
    return *tables;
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

// The mapping table, compiled in from store/cp932mappings.txt (see store/CMakeLists.txt).
constexpr std::string_view MappingTableText =
#include "cp932mappings.inc"
    ;

struct Mapping
{
    char32_t from;
    std::string to; // CP932
};

// What a Unicode character becomes: the CP932 code of each character CP932 holds (0 for none, and for
// U+0000, which is 0x00), and the mapping table's text for the others it lists.
struct FromUnicode
{
    std::vector<std::uint16_t> direct = std::vector<std::uint16_t>(0x10000, 0);
    std::vector<Mapping> mappings; // by code point
    std::size_t longest = 2; // bytes of the longest text one character becomes
};

void appendCode(std::string &out, std::uint16_t code)
{
    if (code >= 0x100)
        out += static_cast<char>(code >> 8);
    out += static_cast<char>(code & 0xFF);
}

// The code point of "U+XXXX".
std::optional<char32_t> parseCodePoint(std::string_view token)
{
    if (!token.starts_with("U+") || token.size() < 6 || token.size() > 8)
        return std::nullopt;
    std::uint32_t c = 0;
    const auto [end, error] = std::from_chars(token.data() + 2, token.data() + token.size(), c, 16);
    if (error != std::errc() || end != token.data() + token.size() || c > 0x10FFFF)
        return std::nullopt;
    return static_cast<char32_t>(c);
}

// The table's lines: a line a mapping, its character first, then what it becomes ("-" for nothing); a line
// that does not parse, maps a character CP932 holds, or maps to one it lacks is left out (the tests
// check that the file has none).
std::vector<Mapping> parseMappings(const std::vector<std::uint16_t> &direct)
{
    const auto codeOf = [&](char32_t c) -> std::optional<std::uint16_t> {
        if (c < 0x80)
            return static_cast<std::uint16_t>(c);
        if (c < 0x10000 && direct[c] != 0)
            return direct[c];
        return std::nullopt;
    };
    std::vector<Mapping> mappings;
    std::string_view rest = MappingTableText;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        line = line.substr(0, line.find('#'));
        std::vector<std::string_view> tokens;
        for (std::size_t at = 0; at < line.size();) {
            const std::size_t start = line.find_first_not_of(" \t\r", at);
            if (start == std::string_view::npos)
                break;
            const std::size_t stop = std::min(line.find_first_of(" \t\r", start), line.size());
            tokens.push_back(line.substr(start, stop - start));
            at = stop;
        }
        if (tokens.size() < 2)
            continue;
        const std::optional<char32_t> from = parseCodePoint(tokens[0]);
        if (!from || codeOf(*from))
            continue;
        Mapping mapping { *from, {} };
        bool ok = true;
        for (std::size_t i = 1; i < tokens.size() && ok; ++i) {
            if (tokens[i] == "-" && tokens.size() == 2)
                continue;
            const std::optional<char32_t> to = parseCodePoint(tokens[i]);
            const std::optional<std::uint16_t> code = to ? codeOf(*to) : std::nullopt;
            ok = code && *to != '\n';
            if (ok)
                appendCode(mapping.to, *code);
        }
        if (ok)
            mappings.push_back(std::move(mapping));
    }
    // The first line of a character counts.
    std::stable_sort(
        mappings.begin(), mappings.end(), [](const Mapping &a, const Mapping &b) { return a.from < b.from; });
    mappings.erase(std::unique(mappings.begin(), mappings.end(),
                       [](const Mapping &a, const Mapping &b) { return a.from == b.from; }),
        mappings.end());
    return mappings;
}

const FromUnicode &fromUnicodeTables()
{
    static const std::unique_ptr<FromUnicode> tables = [] {
        auto t = std::make_unique<FromUnicode>();
        const Tables &to = conversionTables();
        // The inverse of the conversion to Unicode. CP932 has a few hundred characters twice (the NEC and
        // IBM extensions); for those iconv says which of the two codes a character goes to.
        std::vector<char16_t> twice;
        const auto add = [&](char16_t unit, int code) {
            if (unit == Replacement || unit < 0x80)
                return;
            if (t->direct[unit] == 0)
                t->direct[unit] = static_cast<std::uint16_t>(code);
            else
                twice.push_back(unit);
        };
        for (int b = 1; b < 0x80; ++b)
            t->direct[b] = static_cast<std::uint16_t>(b);
        for (int b = 0x80; b < 0x100; ++b)
            if (!isLeadByte(static_cast<unsigned char>(b)))
                add(to.single[b], b);
        for (int code = 0x8100; code < 0x10000; ++code)
            if (isLeadByte(static_cast<unsigned char>(code >> 8)))
                add(to.pairs[code], code);
        if (iconv_t cd = iconv_open("CP932", "UTF-16LE"); cd != iconv_t(-1)) {
            for (const char16_t unit : twice) {
                const unsigned char in[2]
                    = { static_cast<unsigned char>(unit & 0xFF), static_cast<unsigned char>(unit >> 8) };
                char *inPtr = reinterpret_cast<char *>(const_cast<unsigned char *>(in));
                std::size_t inLeft = 2;
                unsigned char out[2];
                char *outPtr = reinterpret_cast<char *>(out);
                std::size_t outLeft = 2;
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)
                    && outLeft == 0)
                    t->direct[unit] = static_cast<std::uint16_t>(out[0] << 8 | out[1]);
            }
            iconv_close(cd);
        }
        // U+FFFF, no character, is where every character beyond the basic plane is looked up.
        t->direct[0xFFFF] = 0;
        t->mappings = parseMappings(t->direct);
        for (const Mapping &mapping : t->mappings)
            t->longest = std::max(t->longest, mapping.to.size());
        return t;
    }();
    return *tables;
}

const Mapping *mappingFor(const FromUnicode &t, char32_t c)
{
    const auto found = std::lower_bound(t.mappings.begin(), t.mappings.end(), c,
        [](const Mapping &m, char32_t value) { return m.from < value; });
    return found != t.mappings.end() && found->from == c ? &*found : nullptr;
}

// Writes the characters iconv decoded into `out`, noting the places of the ones CP932 lacks.
class CharacterWriter
{
public:
    static constexpr std::size_t MostCharacters = 4096; // in one call of write

    CharacterWriter(
        std::string &out, std::size_t mostCharacters, std::string_view missing, ConversionNotes *notes)
        : m_tables(fromUnicodeTables())
        , m_out(out)
        , m_missing(missing)
        , m_notes(notes)
        , m_counted(out.size())
    {
        // Room for the longest text any character becomes, so that no character needs a check of its own;
        // the chunk then goes onto the text in one copy.
        // A chunk of UTF-8 runs past Utf8Block by at most the rest of a character or of sixteen bytes of
        // ASCII.
        m_chunk.resize((std::min(mostCharacters, std::max(MostCharacters, Utf8Block)) + 16)
            * std::max(m_tables.longest, missing.size()));
    }

    void write(const char32_t *characters, std::size_t n)
    {
        char *const start = m_chunk.data();
        char *d = start;
        const std::uint16_t *const direct = m_tables.direct.data(); // not reloaded after each byte written
        for (std::size_t i = 0; i < n;) {
#if defined(__SSE2__)
            // Eight ASCII characters at a time: most of a dictionary's glosses, readings and markup.
            if (i + 8 <= n) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(characters + i));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(characters + i + 4));
                if (_mm_movemask_epi8(_mm_cmpgt_epi32(_mm_or_si128(a, b), _mm_set1_epi32(0x7F))) == 0) {
                    _mm_storel_epi64(reinterpret_cast<__m128i *>(d),
                        _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_setzero_si128()));
                    d += 8;
                    i += 8;
                    continue;
                }
            }
            const std::size_t end = std::min(n, i + 8);
#else
            const std::size_t end = n;
#endif
            for (; i < end; ++i)
                d = writeCharacter(characters[i], direct, start, d);
        }
        m_out.append(start, static_cast<std::size_t>(d - start));
    }

    // Decodes UTF-8 with ICU's U8_NEXT and writes each character as write does, with no iconv and no
    // buffer of code points between: a run of ASCII goes across sixteen bytes at a time. A byte that
    // begins no well-formed sequence is one malformed character and decoding goes on after it, as
    // appendFromUnicode's iconv path does.
    void writeUtf8(std::string_view text)
    {
        const auto *p = reinterpret_cast<const std::uint8_t *>(text.data());
        const std::uint8_t *const end = p + text.size();
        const std::uint16_t *const direct = m_tables.direct.data();
        while (p < end) {
            char *const start = m_chunk.data();
            char *d = start;
            const std::uint8_t *const blockEnd = p + std::min<std::size_t>(Utf8Block, end - p);
            while (p < blockEnd) {
#if defined(__SSE2__)
                if (end - p >= 16) {
                    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                    if (_mm_movemask_epi8(bytes) == 0) {
                        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), bytes);
                        d += 16;
                        p += 16;
                        continue;
                    }
                }
#endif
                if (*p < 0x80) {
                    *d++ = static_cast<char>(*p++);
                    continue;
                }
                const std::uint8_t *const first = p;
                // At most a sequence's four bytes, so that the offset fits U8_NEXT's int32_t.
                const auto length = static_cast<std::int32_t>(std::min<std::ptrdiff_t>(end - p, 4));
                std::int32_t i = 0;
                UChar32 c = 0;
                U8_NEXT(p, i, length, c);
                p += i;
                if (c < 0) {
                    p = first + 1;
                    note(*first, true, false, std::string_view(start, static_cast<std::size_t>(d - start)));
                    std::memcpy(d, m_missing.data(), m_missing.size());
                    d += m_missing.size();
                    continue;
                }
                d = writeCharacter(static_cast<char32_t>(c), direct, start, d);
            }
            m_out.append(start, static_cast<std::size_t>(d - start));
        }
    }

    void writeMalformed(char32_t first)
    {
        note(first, true, false, {});
        m_out.append(m_missing);
    }

private:
    static constexpr std::size_t Utf8Block = 4096; // bytes of UTF-8 a chunk holds the text of

    // Writes `c` at `d`, in the chunk that begins at `start`; returns the end of what it wrote.
    char *writeCharacter(char32_t c, const std::uint16_t *direct, const char *start, char *d)
    {
        // One or two bytes, written without a branch: text that mixes ASCII with Japanese made a branch on
        // the kind of character mispredict at every change.
        const unsigned code = direct[c < 0x10000 ? c : 0xFFFF];
        if (code != 0 || c == 0) [[likely]] {
            const unsigned two = code > 0xFF;
            d[0] = static_cast<char>(code >> (8 * two));
            d[1] = static_cast<char>(code & 0xFF);
            return d + 1 + two;
        }
        const Mapping *mapping = mappingFor(m_tables, c);
        note(c, false, mapping != nullptr, std::string_view(start, static_cast<std::size_t>(d - start)));
        const std::string_view text = mapping ? std::string_view(mapping->to) : m_missing;
        std::memcpy(d, text.data(), text.size());
        return d + text.size();
    }

    // Counts a character CP932 lacks, which comes after `pending`, the text of the chunk not yet written.
    void note(char32_t c, bool malformed, bool mapped, std::string_view pending)
    {
        if (!m_notes)
            return;
        ++(mapped ? m_notes->mapped : m_notes->replaced);
        std::vector<ConversionNotes::Place> &places = mapped ? m_notes->firstMapped : m_notes->firstReplaced;
        if (places.size() >= ConversionNotes::KeptPlaces)
            return;
        // Lines are counted only up to the places kept: a line feed is never part of a CP932 character.
        if (m_counted < m_out.size()) {
            m_line += static_cast<std::size_t>(
                std::count(m_out.begin() + static_cast<std::ptrdiff_t>(m_counted), m_out.end(), '\n'));
            m_counted = m_out.size();
        }
        m_line += static_cast<std::size_t>(
            std::count(pending.begin() + (m_counted - m_out.size()), pending.end(), '\n'));
        m_counted = m_out.size() + pending.size();
        places.push_back({ m_line, c, malformed });
    }

    const FromUnicode &m_tables;
    std::string &m_out;
    std::string_view m_missing;
    ConversionNotes *m_notes;
    std::string m_chunk;
    std::size_t m_counted; // the place in the text (m_out, then the chunk) up to which lines are counted
    std::size_t m_line = 1;
};

const char *iconvName(UnicodeForm form)
{
    switch (form) {
    case UnicodeForm::Utf8:
        break;
    case UnicodeForm::Utf16Le:
        return "UTF-16LE";
    case UnicodeForm::Utf16Be:
        return "UTF-16BE";
    }
    return "UTF-8";
}

} // namespace

void appendFromUnicode(std::string &out, std::string_view text, UnicodeForm form, std::string_view missing,
    ConversionNotes *notes)
{
    static_assert(sizeof(wchar_t) == sizeof(char32_t), "glibc's WCHAR_T is UCS-4, iconv's own form");
    CharacterWriter writer(out, text.size(), missing, notes);
    if (form == UnicodeForm::Utf8) {
        writer.writeUtf8(text);
        return;
    }
    // iconv decodes UTF-16; what becomes of each character is the tables' part. Decoding into the converter's
    // own form (WCHAR_T) is a single step, several times faster than any other target.
    iconv_t cd = iconv_open("WCHAR_T", iconvName(form));
    const auto unitAt = [form](const char *p) {
        const auto b = [p](int i) { return static_cast<char32_t>(static_cast<unsigned char>(p[i])); };
        return form == UnicodeForm::Utf16Be ? b(0) << 8 | b(1) : b(1) << 8 | b(0);
    };
    char *in = const_cast<char *>(text.data());
    std::size_t inLeft = text.size();
    char32_t characters[CharacterWriter::MostCharacters];
    while (inLeft > 0) {
        std::size_t result = static_cast<std::size_t>(-1);
        int error = EILSEQ;
        if (cd != iconv_t(-1)) {
            char *outPtr = reinterpret_cast<char *>(characters);
            std::size_t outLeft = sizeof characters;
            result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
            error = errno;
            writer.write(characters, (sizeof characters - outLeft) / sizeof(char32_t));
        }
        if (result != static_cast<std::size_t>(-1) || error == E2BIG)
            continue;
        // A malformed sequence (EILSEQ), or one cut off by the end (EINVAL): its first byte or unit is one
        // missing character, and decoding goes on after it.
        const std::size_t skip = form == UnicodeForm::Utf8 || inLeft < 2 ? 1 : 2;
        writer.writeMalformed(skip == 2 ? unitAt(in) : static_cast<unsigned char>(*in));
        in += skip;
        inLeft -= skip;
    }
    if (cd != iconv_t(-1))
        iconv_close(cd);
}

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
    // ASCII is itself: most names and typed terms need neither iconv nor the tables (which a load of
    // CP932 files with ASCII names would otherwise build for nothing).
    if (const store::Utf8Scan scan = store::scanUtf8(s); scan.valid && scan.ascii)
        return std::string(s);
    std::string out;
    out.reserve(s.size());
    appendFromUnicode(out, s, UnicodeForm::Utf8, "?");
    return out;
}

std::string fromUtf16(std::u16string_view s)
{
    std::string out;
    out.reserve(s.size() * 2);
    const std::string_view bytes(reinterpret_cast<const char *>(s.data()), s.size() * sizeof(char16_t));
    appendFromUnicode(out, bytes,
        std::endian::native == std::endian::little ? UnicodeForm::Utf16Le : UnicodeForm::Utf16Be, "?");
    return out;
}

bool isValidUtf8(std::string_view s)
{
    return store::scanUtf8(s).valid;
}

std::string nameToStoreText(std::string_view onDiskName)
{
    return isValidUtf8(onDiskName) ? fromUtf8(onDiskName) : std::string(onDiskName);
}

} // namespace ostrel::cp932
