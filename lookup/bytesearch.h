#pragma once
// Byte search shared by the full-text and partial searches (internal to lookup): the first occurrence of
// a needle in a haystack, byte for byte, blind to CP932 characters.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "store/cp932.h"

namespace ostrel::lookup::detail {

constexpr std::size_t npos = std::string_view::npos;

#if defined(__SSE2__)
// Sixteen candidate starts at once: a start survives when the needle's bytes at offsets `a` and `b` are
// found there, and only survivors are compared in full. Needs a needle of two bytes or more and at least
// sixteen candidate starts.
inline std::size_t findWide(std::string_view haystack, std::string_view needle, std::size_t a, std::size_t b)
{
    const char *h = haystack.data();
    const char *n = needle.data();
    const std::size_t m = needle.size();
    const std::size_t span = haystack.size() - m + 1; // number of candidate starts
    const __m128i aByte = _mm_set1_epi8(n[a]);
    const __m128i bByte = _mm_set1_epi8(n[b]);
    const auto block = [&](std::size_t at) -> std::size_t {
        const auto *p = reinterpret_cast<const __m128i *>(h + at + a);
        const auto *q = reinterpret_cast<const __m128i *>(h + at + b);
        const __m128i both = _mm_and_si128(
            _mm_cmpeq_epi8(aByte, _mm_loadu_si128(p)), _mm_cmpeq_epi8(bByte, _mm_loadu_si128(q)));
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
inline std::size_t findBytes(std::string_view haystack, std::string_view needle)
{
    if (needle.size() > haystack.size())
        return npos;
    if (needle.size() <= 1)
        return haystack.find(needle);
#if defined(__SSE2__)
    // The wide search reads whole blocks of sixteen starts; a shorter haystack is left to the plain find.
    // For a double-byte term the first byte is a lead byte, and a few lead bytes (0x82 for every
    // hiragana, 0x83 for katakana) fill much of any Japanese text, so the trail byte after it filters far
    // better.
    if (haystack.size() - needle.size() + 1 >= 16) {
        const std::size_t first
            = needle.size() >= 3 && cp932::isLeadByte(static_cast<unsigned char>(needle[0])) ? 1 : 0;
        return findWide(haystack, needle, first, needle.size() - 1);
    }
#endif
    return haystack.find(needle);
}

// A search for one needle in many haystacks that filters candidates on the needle's two rarest bytes, as
// counted in a sample of the text to be searched. In CP932 the lead bytes of hiragana and kanji, and ASCII
// letters in mixed text, fill much of any text, so two bytes picked by rarity let far fewer candidates
// through to the full compare than the first and last bytes would.
class RareByteSearch
{
public:
    // `counts`: how often each byte value occurs in a sample of the haystacks.
    RareByteSearch(std::string_view needle, const std::size_t (&counts)[256])
        : m_needle(needle)
    {
        if (needle.size() < 2)
            return;
        const auto rarer = [&](std::size_t a, std::size_t b) {
            return counts[static_cast<unsigned char>(needle[a])]
                < counts[static_cast<unsigned char>(needle[b])];
        };
        std::size_t first = 0;
        for (std::size_t i = 1; i < needle.size(); ++i)
            if (rarer(i, first))
                first = i;
        std::size_t second = first == 0 ? 1 : 0;
        for (std::size_t i = 0; i < needle.size(); ++i)
            if (i != first && rarer(i, second))
                second = i;
        m_a = std::min(first, second);
        m_b = std::max(first, second);
    }

    // First occurrence in `haystack`, or npos; an empty needle is found at 0.
    std::size_t find(std::string_view haystack) const
    {
        const std::size_t m = m_needle.size();
        if (m > haystack.size())
            return npos;
#if defined(__SSE2__)
        if (m >= 2 && haystack.size() - m + 1 >= 16)
            return findWide(haystack, m_needle, m_a, m_b);
#endif
        return haystack.find(m_needle);
    }

private:
    std::string_view m_needle;
    std::size_t m_a = 0;
    std::size_t m_b = 0;
};

} // namespace ostrel::lookup::detail
