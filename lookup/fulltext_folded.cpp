// The full-text search with folding: contents are folded as they are scanned, and only around the places
// where a character that can become one of the term's characters occurs, so no folded copy of the contents
// is ever made.
#include "lookup/fulltext.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lookup/bytesearch.h"
#include "lookup/folding.h"
#include "lookup/fulltextscan.h"
#include "store/cp932.h"
#include "store/dictionarystore.h"

namespace ostrel::lookup {

namespace {

// The folded term as characters, matched against a stream of folded characters (Knuth-Morris-Pratt, so
// the stream is never read twice).
class FoldedPattern
{
public:
    explicit FoldedPattern(std::vector<FoldCode> codes)
        : m_codes(std::move(codes))
        , m_fallback(m_codes.size(), 0)
    {
        for (std::size_t i = 1, k = 0; i < m_codes.size(); ++i) {
            while (k > 0 && m_codes[i] != m_codes[k])
                k = m_fallback[k - 1];
            if (m_codes[i] == m_codes[k])
                ++k;
            m_fallback[i] = k;
        }
    }

    std::size_t size() const { return m_codes.size(); }
    const std::vector<FoldCode> &codes() const { return m_codes; }

    // The state after `code`: the characters of the term matched so far; size() completes a match.
    std::size_t advance(std::size_t state, FoldCode code) const
    {
        if (state == m_codes.size())
            state = m_fallback[state - 1];
        while (state > 0 && m_codes[state] != code)
            state = m_fallback[state - 1];
        return m_codes[state] == code ? state + 1 : 0;
    }

private:
    std::vector<FoldCode> m_codes;
    std::vector<std::size_t> m_fallback;
};

std::vector<FoldCode> foldedCodes(std::string_view text, const Folding &folding)
{
    std::vector<FoldCode> codes;
    FoldCode previous = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const Folding::Step step = folding.step(text, pos, previous);
        codes.push_back(step.code);
        previous = step.code;
        pos += step.length;
    }
    return codes;
}

// The byte forms of the characters that can make one character of the term, and of those that can make
// the next one: a content whose folded form holds the term holds one of the first, byte for byte, with
// one of the second starting one to four bytes after it (a character, or a kana and its sound mark, takes
// up to four), and so does a content that holds the term itself. The first are looked for sixteen places
// at a time, the second only where one of the first lies.
class AnchorSearch
{
public:
    AnchorSearch() = default;
    AnchorSearch(const std::vector<FoldCode> &first, const std::vector<FoldCode> &second)
        : m_first(anchors(first))
        , m_second(anchors(second))
    {
        for (const Anchor &a : m_first)
            m_startsFirst[a.first] = true;
        for (const Anchor &a : m_second)
            m_startsSecond[a.first] = true;
#if defined(__SSE2__)
        // Double-byte forms that share their first byte (the full-width letters, the kana of one kind)
        // share its comparison.
        for (const Anchor &a : m_first) {
            if (!a.two) {
                m_singles.push_back({ _mm_set1_epi8(static_cast<char>(a.first)) });
                continue;
            }
            auto lead = std::find_if(
                m_leads.begin(), m_leads.end(), [&](const Lead &l) { return l.byte == a.first; });
            if (lead == m_leads.end()) {
                m_leads.push_back({ a.first, { _mm_set1_epi8(static_cast<char>(a.first)) }, {} });
                lead = m_leads.end() - 1;
            }
            lead->trails.push_back({ _mm_set1_epi8(static_cast<char>(a.second)) });
        }
#endif
    }

    // The first place at or after `from` where a first anchor's bytes lie and, when there are second
    // anchors, one of theirs follows closely; character boundaries or not.
    std::size_t find(std::string_view text, std::size_t from) const
    {
        const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
        const std::size_t size = text.size();
#if defined(__SSE2__)
        // A block reads the 16 bytes of its places and the one after them; the last block overlaps the
        // one before it, its places already seen masked off, so no place is looked at byte by byte.
        if (size >= 17) {
            while (from < size - 1) {
                const std::size_t base = std::min(from, size - 17);
                for (unsigned found = mask(bytes + base) & (~0u << (from - base)); found;
                     found &= found - 1) {
                    const std::size_t q = base + __builtin_ctz(found);
                    if (followed(bytes, size, q))
                        return q;
                }
                from = base + 16;
            }
            return from < size && at(m_first, bytes, size, from) && followed(bytes, size, from)
                ? from
                : detail::npos;
        }
        // A short text (a word list's contents are a few bytes each) is read into one block padded with
        // zero bytes, which no trail byte equals, so it takes one block's comparisons instead of a loop
        // over its bytes.
        if (from < size) {
            const __m128i here = shortBlock(bytes, size);
            for (unsigned found = maskOf(here, _mm_srli_si128(here, 1)) & (~0u << from) & ((1u << size) - 1);
                 found; found &= found - 1) {
                const std::size_t q = __builtin_ctz(found);
                if (followed(bytes, size, q))
                    return q;
            }
        }
        return detail::npos;
#endif
        for (; from < size; ++from)
            if (m_startsFirst[bytes[from]] && at(m_first, bytes, size, from) && followed(bytes, size, from))
                return from;
        return detail::npos;
    }

private:
    struct Anchor
    {
        unsigned char first;
        unsigned char second;
        bool two;
    };

    static std::vector<Anchor> anchors(const std::vector<FoldCode> &codes)
    {
        std::vector<Anchor> out;
        for (const FoldCode code : codes)
            out.push_back({ static_cast<unsigned char>(code >= 0x100 ? code >> 8 : code),
                static_cast<unsigned char>(code & 0xFF), code >= 0x100 });
        return out;
    }

    static bool at(
        const std::vector<Anchor> &anchors, const unsigned char *bytes, std::size_t size, std::size_t pos)
    {
        if (pos >= size)
            return false;
        for (const Anchor &a : anchors)
            if (bytes[pos] == a.first && (!a.two || (pos + 1 < size && bytes[pos + 1] == a.second)))
                return true;
        return false;
    }

    bool followed(const unsigned char *bytes, std::size_t size, std::size_t q) const
    {
        if (m_second.empty())
            return true;
        for (std::size_t d = 1; d <= 4 && q + d < size; ++d)
            if (m_startsSecond[bytes[q + d]] && at(m_second, bytes, size, q + d))
                return true;
        return false;
    }

#if defined(__SSE2__)
    struct Byte
    {
        __m128i each; // the byte in all sixteen places
    };
    struct Lead
    {
        unsigned char byte;
        Byte lead;
        std::vector<Byte> trails;
    };

    // Bit i: a first anchor's bytes start at p + i. Reads 17 bytes from p.
    unsigned mask(const unsigned char *p) const
    {
        return maskOf(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1)));
    }

    // Bit i: a first anchor's bytes start at place i of `here`, `next` holding the byte after each place.
    unsigned maskOf(__m128i here, __m128i next) const
    {
        __m128i any = _mm_setzero_si128();
        for (const Byte &single : m_singles)
            any = _mm_or_si128(any, _mm_cmpeq_epi8(here, single.each));
        for (const Lead &lead : m_leads) {
            __m128i trail = _mm_setzero_si128();
            for (const Byte &t : lead.trails)
                trail = _mm_or_si128(trail, _mm_cmpeq_epi8(next, t.each));
            any = _mm_or_si128(any, _mm_and_si128(_mm_cmpeq_epi8(here, lead.lead.each), trail));
        }
        return static_cast<unsigned>(_mm_movemask_epi8(any));
    }

    // The `size` (1 to 16) bytes at p, then zero bytes, read without going past the text's end and
    // without a round trip through memory: two overlapping loads, the second shifted into place.
    static __m128i shortBlock(const unsigned char *p, std::size_t size)
    {
        std::uint64_t low = 0, high = 0;
        if (size >= 8) {
            std::memcpy(&low, p, 8);
            if (size > 8) {
                std::memcpy(&high, p + size - 8, 8);
                high >>= 8 * (16 - size);
            }
        } else if (size >= 4) {
            std::uint32_t first, last;
            std::memcpy(&first, p, 4);
            std::memcpy(&last, p + size - 4, 4);
            low = first | static_cast<std::uint64_t>(last) << 8 * (size - 4);
        } else {
            for (std::size_t i = 0; i < size; ++i)
                low |= static_cast<std::uint64_t>(p[i]) << 8 * i;
        }
        return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
    }

    std::vector<Byte> m_singles;
    std::vector<Lead> m_leads;
#endif
    std::vector<Anchor> m_first;
    std::vector<Anchor> m_second;
    // By byte: an anchor of the kind starts with it.
    std::array<bool, 256> m_startsFirst {};
    std::array<bool, 256> m_startsSecond {};
};

// How often the bytes of `sources` are met in the sampled text: a double-byte character counted as its
// rarer byte.
double frequency(const std::vector<FoldCode> &sources, const std::size_t (&counts)[256])
{
    double total = 0;
    for (const FoldCode code : sources)
        total += static_cast<double>(
            code >= 0x100 ? std::min(counts[code >> 8], counts[code & 0xFF]) : counts[code]);
    return total;
}

// Whether a content's folded form holds the term, checked around the anchors only: the folding starts at
// a character boundary found a little before each anchor, before a character whose folding does not
// depend on the one before it, and runs a little past it; a stream still running from an earlier anchor
// goes on instead. A long run of lead-range bytes, where no boundary is found near, makes the content be
// folded from its start once.
class FoldedContentMatcher
{
public:
    FoldedContentMatcher(
        const FoldedPattern &pattern, const Folding &folding, const std::size_t (&counts)[256])
        : m_pattern(pattern)
        , m_folding(folding)
    {
        // The character whose forms the sample meets least often, the last one only for a term of one
        // character, as the next one's forms are looked for after it.
        std::vector<std::vector<FoldCode>> sources;
        for (const FoldCode code : pattern.codes())
            sources.push_back(folding.sources(code));
        double best = -1;
        for (std::size_t i = 0; i + 1 < sources.size() || (i == 0 && sources.size() == 1); ++i) {
            const double often = frequency(sources[i], counts);
            if (best < 0 || often < best) {
                best = often;
                m_anchorIndex = i;
            }
        }
        m_anchors = AnchorSearch(sources[m_anchorIndex],
            m_anchorIndex + 1 < sources.size() ? sources[m_anchorIndex + 1] : std::vector<FoldCode> {});
    }

    // False when no anchor lies in `text`: then neither the term nor its folded form does.
    bool mayMatch(std::string_view text) const { return m_anchors.find(text, 0) != detail::npos; }

    bool matches(std::string_view text) const
    {
        // A character of the term stands for at most four bytes: a kana and its sound mark.
        const std::size_t before = 4 * m_anchorIndex + 4;
        const std::size_t after = 4 * (m_pattern.size() - m_anchorIndex) + 4;
        Stream stream;
        // An anchor whose window the stream has passed already needs no look: the search goes on after them.
        const auto next = [&](std::size_t q) {
            return std::max(q + 1, stream.valid && stream.pos > after ? stream.pos - after : 0);
        };
        for (std::size_t q = m_anchors.find(text, 0); q != detail::npos; q = m_anchors.find(text, next(q))) {
            const std::size_t windowStart = q > before ? q - before : 0;
            if (!stream.valid || stream.pos < windowStart) {
                const std::size_t start = safeStart(text, windowStart);
                if (start == detail::npos) {
                    Stream whole { 0, 0, 0, true };
                    return run(text, whole, text.size());
                }
                stream = Stream { start, 0, 0, true };
            }
            if (run(text, stream, std::min(text.size(), q + after)))
                return true;
        }
        return false;
    }

private:
    struct Stream
    {
        std::size_t pos = 0;
        FoldCode previous = 0;
        std::size_t state = 0;
        bool valid = false;
    };

    // Folds from the stream's position on to `end`; true on a match.
    bool run(std::string_view text, Stream &stream, std::size_t end) const
    {
        while (stream.pos < end && stream.pos < text.size()) {
            const Folding::Step step = m_folding.step(text, stream.pos, stream.previous);
            stream.state = m_pattern.advance(stream.state, step.code);
            if (stream.state == m_pattern.size())
                return true;
            stream.previous = step.code;
            stream.pos += step.length;
        }
        return false;
    }

    // A character boundary at or before `pos` whose character folds without the one before it; none when
    // none is found within a few bytes.
    std::size_t safeStart(std::string_view text, std::size_t pos) const
    {
        constexpr int MostSteps = 16;
        for (int steps = 0; steps < MostSteps; ++steps) {
            // Before a byte that cannot lead a double-byte character, a character always ends.
            std::size_t at = pos;
            for (std::size_t run = 0; at > 0 && cp932::isLeadByte(static_cast<unsigned char>(text[at - 1]));
                 --at)
                if (++run > 64)
                    return detail::npos;
            if (at == text.size() || at == 0)
                return at;
            std::size_t length;
            if (!m_folding.needsPrevious(detail::codeAt(text, at, length)))
                return at;
            pos = at - 1;
        }
        return detail::npos;
    }

    const FoldedPattern &m_pattern;
    const Folding &m_folding;
    std::size_t m_anchorIndex = 0;
    AnchorSearch m_anchors;
};

} // namespace

std::vector<std::string_view> listFullTextTitles(
    const store::DictionaryStore &store, std::string_view term, const Folding &folding)
{
    if (!folding.on() || term.empty())
        return listFullTextTitles(store, term);
    const auto &entries = store.entries();
    std::size_t counts[256];
    detail::sampleByteCounts(entries, counts);
    const detail::RareByteSearch exact(term, counts);
    const FoldedPattern pattern(foldedCodes(term, folding));
    const FoldedContentMatcher folded(pattern, folding, counts);
    // 1: the content holds the term byte for byte; 2: only its folded form holds the folded term.
    std::vector<unsigned char> matched(entries.size());
    detail::scanEntryBlocks(store, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const std::string_view content = entries[i].content();
            // The anchors lie in every content that holds the term byte for byte too, so a content
            // without them is passed over at once.
            matched[i] = !folded.mayMatch(content)    ? 0
                : exact.find(content) != detail::npos ? 1
                : folded.matches(content)             ? 2
                                                      : 0;
        }
    });

    std::vector<std::string_view> titles;
    const auto byTitle = store.titleToContent();
    for (const unsigned char kind : { 1, 2 })
        for (const std::uint32_t entry : byTitle.entries()) {
            if (matched[entry] == kind)
                titles.push_back(byTitle.pair(entry).first);
        }
    return titles;
}

std::vector<HitRange> findHits(std::string_view text, std::string_view term, const Folding &folding)
{
    std::vector<HitRange> hits = detail::exactHits(text, term);
    if (!folding.on() || term.empty())
        return hits;

    // The folded hits, each from the offset of its first character to the end of its last; the offsets
    // of the last characters folded are kept in a ring as long as the term.
    const FoldedPattern pattern(foldedCodes(term, folding));
    const std::size_t m = pattern.size();
    std::vector<std::size_t> starts(m);
    std::size_t state = 0, count = 0;
    FoldCode previous = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const Folding::Step step = folding.step(text, pos, previous);
        starts[count++ % m] = pos;
        state = pattern.advance(state, step.code);
        previous = step.code;
        pos += step.length;
        if (state == m) {
            hits.emplace_back(starts[(count - m) % m], pos);
            state = 0; // the next hit starts after this one
        }
    }

    // In text order, a hit that begins before the one kept last ends is dropped; of two at one place the
    // byte hit, listed first, is kept.
    std::stable_sort(
        hits.begin(), hits.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<HitRange> kept;
    std::size_t keptEnd = 0;
    for (const auto &[start, end] : hits) {
        if (start < keptEnd)
            continue;
        kept.emplace_back(start, end);
        keptEnd = end;
    }
    return kept;
}

std::vector<int> findHitLines(std::string_view text, std::string_view term,
    const std::function<int(std::size_t)> &lineOfOffset, const Folding &folding)
{
    return hitLinesOf(findHits(text, term, folding), lineOfOffset);
}

} // namespace ostrel::lookup
