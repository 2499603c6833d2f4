#include "lookup/fulltext.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "store/cp932.h"
#include "store/dictionarystore.h"

namespace ostrel::lookup {

namespace {

constexpr std::size_t npos = std::string_view::npos;

#if defined(__SSE2__)
// Sixteen candidate starts at once: a start survives when two chosen needle bytes are found at their
// offsets, and only survivors are compared in full. For a double-byte term the first byte is a lead byte,
// and a few lead bytes (0x82 for every hiragana, 0x83 for katakana) fill much of any Japanese text, so the
// trail byte after it filters far better.
std::size_t findWide(std::string_view haystack, std::string_view needle)
{
    const char *h = haystack.data();
    const char *n = needle.data();
    const std::size_t m = needle.size();
    const std::size_t span = haystack.size() - m + 1; // number of candidate starts
    const std::size_t first = m >= 3 && cp932::isLeadByte(static_cast<unsigned char>(n[0])) ? 1 : 0;
    const std::size_t last = m - 1;
    const __m128i firstByte = _mm_set1_epi8(n[first]);
    const __m128i lastByte = _mm_set1_epi8(n[last]);
    const auto block = [&](std::size_t at) -> std::size_t {
        const auto *p = reinterpret_cast<const __m128i *>(h + at + first);
        const auto *q = reinterpret_cast<const __m128i *>(h + at + last);
        const __m128i both = _mm_and_si128(
            _mm_cmpeq_epi8(firstByte, _mm_loadu_si128(p)), _mm_cmpeq_epi8(lastByte, _mm_loadu_si128(q)));
        for (unsigned mask = _mm_movemask_epi8(both); mask; mask &= mask - 1) {
            const std::size_t start = at + __builtin_ctz(mask);
            if (std::memcmp(h + start, n, m) == 0)
                return start;
        }
        return npos;
    };
    std::size_t at = 0;
    for (; at + 16 <= span; at += 16) {
        if (const std::size_t found = block(at); found != npos)
            return found;
    }
    // The rest is covered by one more block that ends at the last start, overlapping starts already
    // rejected, so nothing is read past the haystack and no byte-by-byte tail is needed.
    return at < span ? block(span - 16) : npos;
}
#endif

// First occurrence of a non-empty needle; an empty needle is found at 0.
std::size_t findBytes(std::string_view haystack, std::string_view needle)
{
    if (needle.size() > haystack.size())
        return npos;
    if (needle.size() <= 1)
        return haystack.find(needle);
#if defined(__SSE2__)
    // The wide search reads whole blocks of sixteen starts; a shorter haystack is left to the plain find.
    if (haystack.size() - needle.size() + 1 >= 16)
        return findWide(haystack, needle);
#endif
    return haystack.find(needle);
}

// "全文検索結果：" followed by the hit numbers first … last joined by " and ", then "/count".
std::string hitLabel(std::size_t first, std::size_t last, std::size_t count)
{
    std::string label(HitLabelPrefix);
    for (std::size_t k = first; k <= last; ++k) {
        if (k != first)
            label += " and ";
        label += std::to_string(k);
    }
    label += '/';
    label += std::to_string(count);
    return label;
}

// Hit numbers count from 1: hit k lies on hitLines[k - 1]. Hits on one line are neighbours, because the
// lines follow text order.
std::size_t lastOnLine(std::span<const int> hitLines, std::size_t k)
{
    while (k < hitLines.size() && hitLines[k] == hitLines[k - 1])
        ++k;
    return k;
}

std::size_t firstOnLine(std::span<const int> hitLines, std::size_t k)
{
    while (k > 1 && hitLines[k - 2] == hitLines[k - 1])
        --k;
    return k;
}

} // namespace

std::vector<std::string_view> listFullTextTitles(const store::DictionaryStore &store, std::string_view term)
{
    // The contents are scanned in load order, which is the order they lie in the store's memory, so the
    // scan streams; walking them in title order would jump across the whole arena for every entry.
    const auto &entries = store.entries();
    std::vector<unsigned char> matched(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        matched[i] = findBytes(entries[i].content, term) != npos;

    std::vector<std::string_view> titles;
    const auto byTitle = store.titleToContent();
    for (auto it = byTitle.begin(); it != byTitle.end(); ++it) {
        if (matched[it.entryIndex()])
            titles.push_back((*it).first);
    }
    return titles;
}

std::vector<int> findHitLines(
    std::string_view text, std::string_view term, const std::function<int(std::size_t)> &lineOfOffset)
{
    std::vector<int> lines;
    if (term.empty())
        return lines;
    // `from` is always a character boundary. A byte match counts only where it starts and ends on one:
    // the box shows characters, and "S" is no hit inside 心 (0x90 0x53).
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t found = findBytes(text.substr(from), term);
        if (found == npos)
            break;
        const std::size_t at = from + found;
        if (!cp932::isBoundary(text, from, at)) {
            from = at + 1; // `at` is the second byte of a character, so the next byte starts one
            continue;
        }
        const std::size_t end = at + term.size();
        if (end < text.size() && !cp932::isBoundary(text, at, end)) {
            from = at + cp932::charLength(text, at);
            continue;
        }
        lines.push_back(lineOfOffset(at));
        from = end;
    }
    return lines;
}

void restartHitSteps(HitStepFlags &flags)
{
    flags.contentPadPending = true;
    flags.firstHitPending = true;
}

bool takeContentPad(HitStepFlags &flags)
{
    return std::exchange(flags.contentPadPending, false);
}

HitStep nextHit(HitStepFlags &flags, std::span<const int> hitLines, int topLine)
{
    if (!flags.fullTextListed)
        return {};
    const std::size_t count = hitLines.size();
    // Hits on the first line are already in view when a content has just been chosen, so the first "↓"
    // reports them instead of skipping past them.
    if (count > 0 && hitLines[0] == 0 && flags.firstHitPending) {
        flags.firstHitPending = false;
        return { hitLabel(1, lastOnLine(hitLines, 1), count), 0 };
    }
    // The hit on the top line is the one being shown, so only lines strictly below it count.
    const auto below
        = std::find_if(hitLines.begin(), hitLines.end(), [&](int line) { return line > topLine; });
    if (below == hitLines.end()) {
        flags.hitEndReached = true;
        return { std::string(HitEndLabel), 0 };
    }
    const std::size_t k = below - hitLines.begin() + 1;
    return { hitLabel(k, lastOnLine(hitLines, k), count), *below - topLine };
}

HitStep previousHit(HitStepFlags &flags, std::span<const int> hitLines, int topLine)
{
    if (!flags.fullTextListed)
        return {};
    const std::size_t count = hitLines.size();
    // Past the end the label no longer names a hit; "↑" first shows the last hit again, wherever the box
    // stands, so that "↓" and "↑" retrace each other.
    if (flags.hitEndReached) {
        flags.hitEndReached = false;
        if (count == 0)
            return { hitLabel(0, 0, 0), -topLine };
        return { hitLabel(firstOnLine(hitLines, count), count, count), hitLines[count - 1] - topLine };
    }
    const auto above
        = std::find_if(hitLines.rbegin(), hitLines.rend(), [&](int line) { return line < topLine; });
    if (above == hitLines.rend()) {
        // Back at the start: the next "↓" reports the first-line hits again.
        flags.firstHitPending = true;
        return { std::string(HitStartLabel), -topLine };
    }
    const std::size_t k = hitLines.rend() - above;
    return { hitLabel(firstOnLine(hitLines, k), k, count), *above - topLine };
}

} // namespace ostrel::lookup
