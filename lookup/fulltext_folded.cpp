// The full-text search with folding: contents are folded as they are scanned, and only around the places
// where a character that can become one of the term's characters occurs, so no folded copy of the contents
// is ever made.
#include "lookup/fulltext.h"

#include <algorithm>
#include <cstdint>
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

// The byte forms of the characters that can make one character of the term: a content whose folded form
// holds the term holds one of them, byte for byte, and so does one that holds the term itself.
class AnchorSearch
{
public:
    AnchorSearch(const std::vector<FoldCode> &sources)
    {
        for (const FoldCode code : sources)
            m_anchors.push_back({ static_cast<unsigned char>(code >= 0x100 ? code >> 8 : code),
                static_cast<unsigned char>(code & 0xFF), code >= 0x100 });
    }

    // The first place at or after `from` where an anchor's bytes lie, character boundaries or not.
    std::size_t find(std::string_view text, std::size_t from) const
    {
        const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
        const std::size_t size = text.size();
#if defined(__SSE2__)
        // Sixteen starts at once while the block and the byte after it lie inside the text.
        for (; from + 17 <= size; from += 16) {
            const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + from));
            const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + from + 1));
            __m128i any = _mm_setzero_si128();
            for (const Anchor &a : m_anchors) {
                __m128i hit = _mm_cmpeq_epi8(first, _mm_set1_epi8(static_cast<char>(a.first)));
                if (a.two)
                    hit = _mm_and_si128(
                        hit, _mm_cmpeq_epi8(second, _mm_set1_epi8(static_cast<char>(a.second))));
                any = _mm_or_si128(any, hit);
            }
            if (const unsigned mask = _mm_movemask_epi8(any))
                return from + __builtin_ctz(mask);
        }
#endif
        for (; from < size; ++from) {
            for (const Anchor &a : m_anchors)
                if (bytes[from] == a.first && (!a.two || (from + 1 < size && bytes[from + 1] == a.second)))
                    return from;
        }
        return detail::npos;
    }

private:
    struct Anchor
    {
        unsigned char first;
        unsigned char second;
        bool two;
    };
    std::vector<Anchor> m_anchors;
};

// How often the bytes of `sources` are met in the sampled text: a double-byte character counted as its
// rarer byte.
std::size_t frequency(const std::vector<FoldCode> &sources, const std::size_t (&counts)[256])
{
    std::size_t total = 0;
    for (const FoldCode code : sources)
        total += code >= 0x100 ? std::min(counts[code >> 8], counts[code & 0xFF]) : counts[code];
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
        std::size_t best = std::string::npos;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            const std::vector<FoldCode> sources = folding.sources(pattern.codes()[i]);
            const std::size_t f = frequency(sources, counts);
            if (f < best) {
                best = f;
                m_anchorIndex = i;
                m_anchors = AnchorSearch(sources);
            }
        }
    }

    bool matches(std::string_view text) const
    {
        // A character of the term stands for at most four bytes: a kana and its sound mark.
        const std::size_t before = 4 * m_anchorIndex + 4;
        const std::size_t after = 4 * (m_pattern.size() - m_anchorIndex) + 4;
        Stream stream;
        for (std::size_t q = m_anchors.find(text, 0); q != detail::npos; q = m_anchors.find(text, q + 1)) {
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
    AnchorSearch m_anchors { {} };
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
            matched[i] = exact.find(content) != detail::npos ? 1 : folded.matches(content) ? 2 : 0;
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

std::vector<int> findHitLines(std::string_view text, std::string_view term,
    const std::function<int(std::size_t)> &lineOfOffset, const Folding &folding)
{
    if (!folding.on() || term.empty())
        return findHitLines(text, term, lineOfOffset);
    std::vector<std::pair<std::size_t, std::size_t>> hits = detail::exactHits(text, term);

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
    std::vector<int> lines;
    std::size_t keptEnd = 0;
    for (const auto &[start, end] : hits) {
        if (start < keptEnd)
            continue;
        lines.push_back(lineOfOffset(start));
        keptEnd = end;
    }
    return lines;
}

} // namespace ostrel::lookup
