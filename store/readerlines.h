#pragma once
// Line preparation shared by the tab and table readers (internal to the store).

#include "store/cp932.h"
#include "store/dictionarystore.h"

#include <bit>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ostrel::store::detail {

// True when a raw line holds a byte that a reader's replacements could act on: a comma, a double quote,
// or 0x84, the lead byte of every marker. A line without any of them comes through the comma, quote and
// marker replacements unchanged, so the readers skip those passes for it; such bytes are rare in
// dictionary text, and their absence as bytes means their absence as characters.
inline bool mayNeedReplacing(std::string_view raw)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i lead = _mm_set1_epi8('\x84');
    for (; i + 16 <= raw.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(raw.data() + i));
        const __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_cmpeq_epi8(v, quote)), _mm_cmpeq_epi8(v, lead));
        if (_mm_movemask_epi8(hit) != 0)
            return true;
    }
#endif
    for (; i < raw.size(); ++i)
        if (raw[i] == ',' || raw[i] == '"' || raw[i] == '\x84')
            return true;
    return false;
}

// True when a raw line holds a double quote or a 0x84 byte; a line that mayNeedReplacing and holds
// neither only has commas to protect (a third of EDICT's lines).
inline bool mayHoldQuotesOrMarkers(std::string_view raw)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i lead = _mm_set1_epi8('\x84');
    for (; i + 16 <= raw.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(raw.data() + i));
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, lead))) != 0)
            return true;
    }
#endif
    for (; i < raw.size(); ++i)
        if (raw[i] == '"' || raw[i] == '\x84')
            return true;
    return false;
}

// Appends `text` to `out` with each comma that is a character of its own written as the comma marker, in
// one pass: what cp932::replaceAll(text, ",", CommaMarker) leaves.
inline void appendMarkingCommas(std::string &out, std::string_view text)
{
    std::size_t done = 0;
    for (std::size_t i = 0; i < text.size();) {
#if defined(__SSE2__)
        // ASCII bytes other than a comma are characters of their own with nothing to mark, passed over
        // sixteen at a time up to the next comma or byte from 0x80.
        const __m128i comma = _mm_set1_epi8(',');
        while (i + 16 <= text.size()) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text.data() + i));
            const auto stops
                = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, comma))));
            if (stops != 0) {
                i += static_cast<std::size_t>(std::countr_zero(stops));
                break;
            }
            i += 16;
        }
        if (i == text.size())
            break;
#endif
        if (text[i] == ',') {
            out.append(text.substr(done, i - done));
            out.append(cp932::CommaMarker);
            done = ++i;
        } else {
            i += cp932::charLength(text, i);
        }
    }
    out.append(text.substr(done));
}

// Quotes are dropped from a line before it is split, except those the source doubled.
inline void unquote(std::string &line)
{
    cp932::replaceAll(line, "\"\"", cp932::QuoteMarker);
    cp932::removeAll(line, '"');
    cp932::replaceAll(line, cp932::QuoteMarker, "\"");
}

// The title is the text before the first tab, with the source's commas given back. Written into `title`
// so that the reader's buffer is reused from line to line.
inline void assignTitle(
    std::string &title, std::string_view line, std::size_t tab, bool mayHoldMarkers = true)
{
    title.assign(line.substr(0, tab));
    if (mayHoldMarkers)
        cp932::replaceAll(title, cp932::CommaMarker, ",");
}

// Stores an entry whose content is `content` followed by a line end, as a reader stores a line of a list.
// A batch copies the two pieces into its text at once; any other sink is given them joined in `scratch`.
template<typename Sink>
void storeLineEntry(
    Sink &store, std::string_view title, std::string_view content, std::string_view key, std::string &scratch)
{
    if constexpr (requires { store.StoreLineEntry(title, content, key); }) {
        store.StoreLineEntry(title, content, key);
    } else {
        scratch.assign(content);
        scratch += cp932::LineEnd;
        store.StoreEntry(title, scratch, key, true, false);
    }
}

// The end-of-file step of the tab and table readers: the pending content, less its leading white space
// and with its tabs as tab markers, stored under the pending title.
template<typename Sink>
void storePendingContent(Sink &store, std::string_view title, std::string &content, std::string_view key,
    bool makeUnique, bool isText)
{
    cp932::trimLeft(content, cp932::WhiteSpace);
    cp932::replaceAll(content, "\t", cp932::TabMarker);
    store.StoreEntry(title, content, key, makeUnique, isText);
}

} // namespace ostrel::store::detail
