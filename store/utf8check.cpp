#include "store/utf8check.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define OSTREL_UTF8CHECK_X86 1
#include <immintrin.h>
#endif

namespace ostrel::store {

namespace {

// One byte at a time, from the definition: for CPUs without the vector instructions, and for the few
// bytes before an error is pinned down.
Utf8Scan scanScalar(const unsigned char *p, std::size_t n)
{
    Utf8Scan scan;
    for (std::size_t i = 0; i < n;) {
        // Eight ASCII bytes at a time.
        if (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if ((word & 0x8080808080808080u) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        scan.ascii = false;
        const std::size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
        if (length == 0 || i + length > n) {
            scan.valid = false;
            return scan;
        }
        // The second byte's range is what rules out overlong forms, surrogates and code points past U+10FFFF.
        const unsigned char second = p[i + 1];
        const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
        bool ok = second >= low && second <= high;
        for (std::size_t k = 2; k < length; ++k)
            ok = ok && (p[i + k] & 0xC0) == 0x80;
        if (!ok) {
            scan.valid = false;
            return scan;
        }
        i += length;
    }
    return scan;
}

#if defined(OSTREL_UTF8CHECK_X86)

// The vector check looks up each byte with the one before it in three tables of error kinds (by the
// high and low half of the earlier byte and the high half of the later one): a pair of bytes is wrong
// where all three lookups share a kind. A continuation byte is then checked against the lead two or three
// bytes before it. This is the lookup method of Keiser and Lemire ("Validating UTF-8 in less than one
// instruction per byte", 2021); each block is checked against the last 1 to 3 bytes of the block before.
constexpr std::uint8_t TooShort = 1 << 0; // a lead followed by a lead or by ASCII
constexpr std::uint8_t TooLong = 1 << 1; // ASCII followed by a continuation
constexpr std::uint8_t Overlong3 = 1 << 2; // E0 80..9F
constexpr std::uint8_t TooLarge = 1 << 3; // F4 90..BF, F5..FF
constexpr std::uint8_t Surrogate = 1 << 4; // ED A0..BF
constexpr std::uint8_t Overlong2 = 1 << 5; // C0, C1
constexpr std::uint8_t TooLarge1000 = 1 << 6; // F5..FF 80..8F
constexpr std::uint8_t Overlong4 = 1 << 6; // F0 80..8F
constexpr std::uint8_t TwoContinuations = 1 << 7; // a continuation after a continuation
constexpr std::uint8_t Carry = TooShort | TooLong | TwoContinuations;

alignas(16) constexpr std::uint8_t Byte1High[16]
    = { TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TwoContinuations,
          TwoContinuations, TwoContinuations, TwoContinuations, TooShort | Overlong2, TooShort,
          TooShort | Overlong3 | Surrogate, TooShort | TooLarge | TooLarge1000 | Overlong4 };
alignas(16) constexpr std::uint8_t Byte1Low[16] = { Carry | Overlong3 | Overlong2 | Overlong4,
    Carry | Overlong2, Carry, Carry, Carry | TooLarge, Carry | TooLarge | TooLarge1000,
    Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000,
    Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000,
    Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000 | Surrogate,
    Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000 };
alignas(16) constexpr std::uint8_t Byte2High[16] = { TooShort, TooShort, TooShort, TooShort, TooShort,
    TooShort, TooShort, TooShort,
    TooLong | Overlong2 | TwoContinuations | Overlong3 | TooLarge1000 | Overlong4,
    TooLong | Overlong2 | TwoContinuations | Overlong3 | TooLarge,
    TooLong | Overlong2 | TwoContinuations | Surrogate | TooLarge,
    TooLong | Overlong2 | TwoContinuations | Surrogate | TooLarge, TooShort, TooShort, TooShort, TooShort };

#define OSTREL_AVX2 __attribute__((target("avx2")))
#define OSTREL_SSSE3 __attribute__((target("ssse3")))

OSTREL_AVX2 inline __m256i table256(const std::uint8_t *table)
{
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(table)));
}

// The block's bytes shifted by `n` (1 to 3), the bytes of `previous` coming in.
template<int n> OSTREL_AVX2 inline __m256i before256(__m256i block, __m256i previous)
{
    return _mm256_alignr_epi8(block, _mm256_permute2x128_si256(previous, block, 0x21), 16 - n);
}

OSTREL_AVX2 Utf8Scan scanAvx2(const unsigned char *p, std::size_t n)
{
    const __m256i high1 = table256(Byte1High), low1 = table256(Byte1Low), high2 = table256(Byte2High);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    // A lead in the last three bytes that its block cannot complete.
    const __m256i incompleteAbove
        = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
            -1, -1, -1, -1, -1, -1, -1, -1, char(0xF0 - 1), char(0xE0 - 1), char(0xC0 - 1));
    __m256i error = _mm256_setzero_si256(), previous = _mm256_setzero_si256();
    __m256i incomplete = _mm256_setzero_si256(), any = _mm256_setzero_si256();
    const auto check = [&](__m256i block) OSTREL_AVX2 {
        any = _mm256_or_si256(any, block);
        if (_mm256_movemask_epi8(block) == 0) {
            error = _mm256_or_si256(error, incomplete);
            incomplete = _mm256_setzero_si256();
        } else {
            const __m256i prev1 = before256<1>(block, previous);
            const __m256i special = _mm256_and_si256(
                _mm256_and_si256(
                    _mm256_shuffle_epi8(high1, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble)),
                    _mm256_shuffle_epi8(low1, _mm256_and_si256(prev1, nibble))),
                _mm256_shuffle_epi8(high2, _mm256_and_si256(_mm256_srli_epi16(block, 4), nibble)));
            const __m256i third
                = _mm256_subs_epu8(before256<2>(block, previous), _mm256_set1_epi8(0xE0 - 0x80));
            const __m256i fourth
                = _mm256_subs_epu8(before256<3>(block, previous), _mm256_set1_epi8(0xF0 - 0x80));
            const __m256i mustContinue
                = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(char(0x80)));
            error = _mm256_or_si256(error, _mm256_xor_si256(mustContinue, special));
            incomplete = _mm256_subs_epu8(block, incompleteAbove);
        }
        previous = block;
    };
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        check(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i)));
        check(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + 32)));
        if (!_mm256_testz_si256(error, error))
            return { false, false };
    }
    for (; i < n; i += 32) {
        // The last bytes in a block padded with NULs, which end any sequence left open as ASCII would.
        alignas(32) unsigned char last[32] = {};
        std::memcpy(last, p + i, n - i < 32 ? n - i : 32);
        check(_mm256_load_si256(reinterpret_cast<const __m256i *>(last)));
    }
    error = _mm256_or_si256(error, incomplete);
    return { bool(_mm256_testz_si256(error, error)), _mm256_movemask_epi8(any) == 0 };
}

OSTREL_SSSE3 inline __m128i table128(const std::uint8_t *table)
{
    return _mm_load_si128(reinterpret_cast<const __m128i *>(table));
}

OSTREL_SSSE3 Utf8Scan scanSsse3(const unsigned char *p, std::size_t n)
{
    const __m128i high1 = table128(Byte1High), low1 = table128(Byte1Low), high2 = table128(Byte2High);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i incompleteAbove = _mm_setr_epi8(
        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, char(0xF0 - 1), char(0xE0 - 1), char(0xC0 - 1));
    __m128i error = _mm_setzero_si128(), previous = _mm_setzero_si128();
    __m128i incomplete = _mm_setzero_si128(), any = _mm_setzero_si128();
    const auto check = [&](__m128i block) OSTREL_SSSE3 {
        any = _mm_or_si128(any, block);
        if (_mm_movemask_epi8(block) == 0) {
            error = _mm_or_si128(error, incomplete);
            incomplete = _mm_setzero_si128();
        } else {
            const __m128i prev1 = _mm_alignr_epi8(block, previous, 15);
            const __m128i special = _mm_and_si128(
                _mm_and_si128(_mm_shuffle_epi8(high1, _mm_and_si128(_mm_srli_epi16(prev1, 4), nibble)),
                    _mm_shuffle_epi8(low1, _mm_and_si128(prev1, nibble))),
                _mm_shuffle_epi8(high2, _mm_and_si128(_mm_srli_epi16(block, 4), nibble)));
            const __m128i third
                = _mm_subs_epu8(_mm_alignr_epi8(block, previous, 14), _mm_set1_epi8(0xE0 - 0x80));
            const __m128i fourth
                = _mm_subs_epu8(_mm_alignr_epi8(block, previous, 13), _mm_set1_epi8(0xF0 - 0x80));
            const __m128i mustContinue
                = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(char(0x80)));
            error = _mm_or_si128(error, _mm_xor_si128(mustContinue, special));
            incomplete = _mm_subs_epu8(block, incompleteAbove);
        }
        previous = block;
    };
    const auto clean = [&]() OSTREL_SSSE3 {
        return _mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) == 0xFFFF;
    };
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        for (int k = 0; k < 64; k += 16)
            check(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + k)));
        if (!clean())
            return { false, false };
    }
    for (; i < n; i += 16) {
        alignas(16) unsigned char last[16] = {};
        std::memcpy(last, p + i, n - i < 16 ? n - i : 16);
        check(_mm_load_si128(reinterpret_cast<const __m128i *>(last)));
    }
    error = _mm_or_si128(error, incomplete);
    return { clean(), _mm_movemask_epi8(any) == 0 };
}

#endif

Utf8Checker fastestChecker()
{
    for (const Utf8Checker checker : { Utf8Checker::Avx2, Utf8Checker::Ssse3 })
        if (hasUtf8Checker(checker))
            return checker;
    return Utf8Checker::Scalar;
}

} // namespace

bool hasUtf8Checker(Utf8Checker checker)
{
#if defined(OSTREL_UTF8CHECK_X86)
    __builtin_cpu_init();
    switch (checker) {
    case Utf8Checker::Avx2:
        return __builtin_cpu_supports("avx2");
    case Utf8Checker::Ssse3:
        return __builtin_cpu_supports("ssse3");
    case Utf8Checker::Scalar:
        return true;
    }
#endif
    return checker == Utf8Checker::Scalar;
}

Utf8Scan scanUtf8(std::string_view bytes, Utf8Checker checker)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
#if defined(OSTREL_UTF8CHECK_X86)
    switch (checker) {
    case Utf8Checker::Avx2:
        return scanAvx2(p, bytes.size());
    case Utf8Checker::Ssse3:
        return scanSsse3(p, bytes.size());
    case Utf8Checker::Scalar:
        break;
    }
#endif
    return scanScalar(p, bytes.size());
}

Utf8Scan scanUtf8(std::string_view bytes)
{
    static const Utf8Checker fastest = fastestChecker();
    return scanUtf8(bytes, fastest);
}

} // namespace ostrel::store
