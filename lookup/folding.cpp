#include "lookup/folding.h"

#include <algorithm>
#include <numeric>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace ostrel::lookup {

namespace {

constexpr FoldCode LongVowel = 0x815B; // ー
constexpr FoldCode VoicedMark = 0x814A; // ゛
constexpr FoldCode SemiVoicedMark = 0x814B; // ゜
constexpr FoldCode HalfVoicedMark = 0xDE; // ﾞ
constexpr FoldCode HalfSemiVoicedMark = 0xDF; // ﾟ
constexpr FoldCode KanjiRepeat = 0x8158; // 々
constexpr FoldCode HiraganaRepeat = 0x8154; // ゝ
constexpr FoldCode HiraganaRepeatVoiced = 0x8155; // ゞ
constexpr FoldCode KatakanaRepeat = 0x8152; // ヽ
constexpr FoldCode KatakanaRepeatVoiced = 0x8153; // ヾ
constexpr FoldCode KatakanaU = 0x8345; // ウ
// －, ‐, ─: the marks written for ー.
constexpr FoldCode LongVowelLookalikes[] = { 0x817C, 0x815D, 0x849F };

std::string bytesOf(FoldCode code)
{
    std::string bytes;
    detail::appendCode(bytes, code);
    return bytes;
}

// The Unicode character of every CP932 code (one UTF-16 unit each), 0 where CP932 defines none.
std::vector<char16_t> unicodeTable()
{
    std::vector<char16_t> table(65536, 0);
    for (unsigned b = 0; b < 0x100; ++b) {
        if (!cp932::isLeadByte(static_cast<unsigned char>(b))) {
            const std::u16string u = cp932::toUtf16(bytesOf(static_cast<FoldCode>(b)));
            table[b] = u.size() == 1 && u[0] != 0xFFFD ? u[0] : 0;
        }
    }
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!cp932::isLeadByte(static_cast<unsigned char>(lead)))
            continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            const auto code = static_cast<FoldCode>(lead << 8 | trail);
            const std::u16string u = cp932::toUtf16(bytesOf(code));
            table[code] = u.size() == 1 && u[0] != 0xFFFD ? u[0] : 0;
        }
    }
    return table;
}

// The CP932 code of a Unicode character, or 0 when CP932 lacks it.
FoldCode codeOf(UChar32 u, const std::vector<char16_t> &unicode)
{
    if (u <= 0 || u > 0xFFFF)
        return 0;
    const std::string bytes = cp932::fromUtf16(std::u16string(1, static_cast<char16_t>(u)));
    if (bytes.empty() || bytes.size() > 2)
        return 0;
    std::size_t length;
    const FoldCode code = detail::codeAt(bytes, 0, length);
    return length == bytes.size() && unicode[code] == u ? code : 0;
}

// The one character NFKC makes of `u`, or none when it makes another number of characters.
UChar32 nfkc(UChar32 u)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *normalizer = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status))
        return U_SENTINEL;
    const icu::UnicodeString normal = normalizer->normalize(icu::UnicodeString(u), status);
    if (U_FAILURE(status) || normal.countChar32() != 1)
        return U_SENTINEL;
    return normal.char32At(0);
}

bool isHiragana(UChar32 u)
{
    return u >= 0x3041 && u <= 0x3096;
}

bool isKatakana(UChar32 u)
{
    return u >= 0x30A1 && u <= 0x30FA;
}

} // namespace

std::optional<FoldOptions> foldOptionsFromList(std::string_view list)
{
    FoldOptions options;
    for (bool more = !list.empty(); more;) {
        const std::size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        more = comma != std::string_view::npos;
        list.remove_prefix(more ? comma + 1 : list.size());
        if (name == "kana")
            options.kana = true;
        else if (name == "width")
            options.width = true;
        else if (name == "case")
            options.letterCase = true;
        else if (name == "marks")
            options.marks = true;
        else if (name == "kanji")
            options.kanji = true;
        else
            return std::nullopt;
    }
    return options;
}

Folding::Folding()
    : m_map(65536)
    , m_flags(65536, 0)
    , m_special(65536, 0)
{
    std::iota(m_map.begin(), m_map.end(), FoldCode(0));
}

Folding::Folding(const FoldOptions &options, const KanjiVariants &variants)
    : Folding()
{
    m_options = options;
    if (!options.any())
        return;
    const std::vector<char16_t> unicode = unicodeTable();
    const auto code = [&](UChar32 u) { return codeOf(u, unicode); };

    for (std::uint32_t c = 0; c < 65536; ++c) {
        const char16_t u = unicode[c];
        if (u != 0 && u != 0x3005 && u_hasBinaryProperty(u, UCHAR_IDEOGRAPHIC))
            m_flags[c] |= Han;
        if (isHiragana(u) || isKatakana(u))
            m_flags[c] |= Kana;
    }

    // Each option in turn, in an order in which a later one never undoes an earlier one: the width forms
    // first, as case and kana then meet only the forms width leaves.
    for (std::uint32_t c = 0; c < 65536; ++c) {
        if (unicode[c] == 0)
            continue;
        FoldCode x = static_cast<FoldCode>(c);
        if (options.width) {
            const UChar32 u = unicode[x];
            if (u == 0x3000 || (u >= 0xFF01 && u <= 0xFFEE)) {
                UChar32 folded = nfkc(u);
                // NFKC turns a lone half-width sound mark into a combining one, which CP932 lacks: it
                // becomes the full-width mark.
                if (folded == 0x3099 || folded == 0x309A)
                    folded += 2;
                if (const FoldCode to = code(folded))
                    x = to;
            }
        }
        if (options.letterCase) {
            const UChar32 u = unicode[x];
            if ((u >= 'a' && u <= 'z') || (u >= 0xFF41 && u <= 0xFF5A)) {
                if (const FoldCode to = code(u_toupper(u)))
                    x = to;
            }
        }
        if (options.kana) {
            const UChar32 u = unicode[x];
            // Each katakana lies 0x60 above its hiragana, ゝゞ and ヽヾ too.
            if (isHiragana(u) || u == 0x309D || u == 0x309E) {
                if (const FoldCode to = code(u + 0x60))
                    x = to;
            }
        }
        if (options.kanji) {
            const auto canonical = [&](FoldCode k) {
                const FoldCode to = (m_flags[k] & Han) ? code(unicode[k]) : 0;
                return to ? to : k;
            };
            x = canonical(variants.formOf(canonical(x)));
        }
        if (options.marks) {
            for (const FoldCode lookalike : LongVowelLookalikes)
                if (x == lookalike)
                    x = LongVowel;
            // Width has made － the same as '-', so '-' goes with it.
            if (options.width && x == '-')
                x = LongVowel;
        }
        m_map[c] = x;
    }
    // What a folded character folds to is itself: a table class whose form is a member of another class
    // is followed to the end.
    for (int pass = 0; pass < 4; ++pass)
        for (std::uint32_t c = 0; c < 65536; ++c)
            m_map[c] = m_map[m_map[c]];

    // A kana and a sound mark compose as NFC composes the kana with the combining mark; what they make is
    // folded as any other character is.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    for (std::uint32_t c = 0; U_SUCCESS(status) && c < 65536; ++c) {
        if (!(m_flags[c] & Kana))
            continue;
        for (const bool semi : { false, true }) {
            const UChar32 made = nfc->composePair(unicode[c], semi ? 0x309A : 0x3099);
            if (const FoldCode to = made < 0 ? 0 : code(made))
                m_composed.emplace(c << 1 | (semi ? 1 : 0), m_map[to]);
        }
    }

    m_composes = options.width || options.kana;
    if (options.marks) {
        for (const FoldCode mark :
            { KanjiRepeat, HiraganaRepeat, HiraganaRepeatVoiced, KatakanaRepeat, KatakanaRepeatVoiced }) {
            m_flags[mark] |= Iteration;
            m_special[mark] = 1;
        }
    }
    if (options.width) {
        for (const FoldCode mark : { VoicedMark, SemiVoicedMark, HalfVoicedMark, HalfSemiVoicedMark })
            m_flags[mark] |= SoundMark;
    } else if (options.kana) {
        m_flags[VoicedMark] |= SoundMark;
    }
}

FoldCode Folding::composed(FoldCode base, FoldCode mark) const
{
    const bool semi = mark == SemiVoicedMark || mark == HalfSemiVoicedMark;
    const auto found = m_composed.find(static_cast<std::uint32_t>(base) << 1 | (semi ? 1 : 0));
    return found == m_composed.end() ? 0 : found->second;
}

Folding::Step Folding::stepSpecial(
    std::string_view text, std::size_t pos, FoldCode raw, std::size_t length, FoldCode previous) const
{
    FoldCode out = m_map[raw];
    if (m_flags[raw] & Iteration) {
        if (raw == KanjiRepeat) {
            if (m_flags[previous] & Han)
                out = previous;
        } else if (m_flags[previous] & Kana) {
            const bool voiced = raw == HiraganaRepeatVoiced || raw == KatakanaRepeatVoiced;
            const FoldCode made = voiced ? composed(previous, VoicedMark) : 0;
            out = made ? made : previous;
        }
        return { out, length };
    }
    const std::size_t next = pos + length;
    if (!m_composes || next >= text.size())
        return { out, length };
    std::size_t markLength;
    const FoldCode mark = detail::codeAt(text, next, markLength);
    if (!(m_flags[mark] & SoundMark))
        return { out, length };
    const FoldCode made = composed(out, mark);
    // The kana option alone composes only ゔ, which CP932 text writes as う゛ or ウ゛.
    if (made && (m_options.width || out == KatakanaU))
        return { made, length + markLength };
    return { out, length };
}

std::vector<FoldCode> Folding::sources(FoldCode folded) const
{
    std::vector<FoldCode> found;
    for (std::uint32_t c = 0; c < 65536; ++c)
        if (m_map[c] == folded)
            found.push_back(static_cast<FoldCode>(c));
    if (m_options.marks && (m_flags[folded] & Han))
        found.push_back(KanjiRepeat);
    if (m_options.marks && (m_flags[folded] & Kana)) {
        for (const FoldCode mark :
            { HiraganaRepeat, HiraganaRepeatVoiced, KatakanaRepeat, KatakanaRepeatVoiced })
            found.push_back(mark);
    }
    if (m_composes) {
        for (const auto &[key, made] : m_composed) {
            if (made != folded)
                continue;
            for (const FoldCode mark : { VoicedMark, SemiVoicedMark, HalfVoicedMark, HalfSemiVoicedMark })
                if (m_flags[mark] & SoundMark)
                    found.push_back(mark);
            break;
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

std::string foldText(std::string_view text, const Folding &folding)
{
    if (!folding.on())
        return std::string(text);
    std::string folded;
    folded.reserve(text.size());
    FoldCode previous = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const Folding::Step step = folding.step(text, pos, previous);
        detail::appendCode(folded, step.code);
        previous = step.code;
        pos += step.length;
    }
    return folded;
}

} // namespace ostrel::lookup
