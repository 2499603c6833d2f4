#pragma once
// Japanese-aware folding for the opt-in searches: two texts that differ only in ways the user chose to
// ignore fold to the same text (ひだい and ヒダイ, ｶﾞｰｾﾞ and ガーゼ, ＣＲＰ and crp, 醫學 and 医学).
//
// Contract:
// - Text is CP932 bytes, read a character at a time as cp932::charLength reads it, and the folded text is
//   CP932 too. A character folds to one character, except that a kana followed by a voiced or semi-voiced
//   mark folds with it to the one composed kana where CP932 has that (ｶﾞ and カ゛ to ガ). A character that
//   CP932 does not define, or a lone lead byte, is kept as it is.
// - Each option makes its own pairs equal; with several on, everything any of them makes equal is equal:
//   * kana: hiragana to katakana, the small kana too (ぁ to ァ, っ to ッ), ゝゞ to ヽヾ, and う゛ / ウ゛
//     (how CP932 text writes ゔ, which it lacks) to ヴ;
//   * width: the full-width forms of ASCII and the ideographic space to ASCII, half-width katakana and
//     their marks to full width, and a kana followed by ﾞ, ﾟ, ゛ or ゜ composed (ICU's NFKC decides);
//   * letterCase: ASCII and full-width Latin letters to upper case, as medical abbreviations are written;
//   * marks: －, ‐ and ─ to ー (and '-' as well when width makes － and '-' one); 々 after a kanji to that
//     kanji, ゝヽ after a kana to that kana and ゞヾ to its voiced form (人々 = 人人, いすゞ = いすず);
//   * kanji: every character of a class of the variant table to the class's form, and a kanji that CP932
//     encodes twice (NEC and IBM extensions) to the code CP932 maps its Unicode character to.
// - Folding is idempotent (folding a folded text changes nothing), and with no option on it is the identity.
// - A Folding is immutable once made and may be read by several threads at once.

#include "lookup/kanjivariants.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/cp932.h"

namespace ostrel::lookup {

struct FoldOptions
{
    bool kana = false; // ひらがなとカタカナを区別しない
    bool width = false; // 全角と半角を区別しない
    bool letterCase = false; // 英字の大文字と小文字を区別しない
    bool marks = false; // 長音・くり返し記号を区別しない
    bool kanji = false; // 旧字体と新字体を区別しない

    bool any() const { return kana || width || letterCase || marks || kanji; }
    bool operator==(const FoldOptions &) const = default;
};

// The options a comma-separated list names ("kana,width,case,marks,kanji", any subset in any order; an
// empty list names none); none when the list holds another name.
std::optional<FoldOptions> foldOptionsFromList(std::string_view list);

// A character as one number: a single byte as itself, a double-byte character as lead * 256 + trail.
using FoldCode = std::uint16_t;

namespace detail {

inline FoldCode codeAt(std::string_view text, std::size_t pos, std::size_t &length)
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    length = cp932::charLength(text, pos);
    return length == 2 ? static_cast<FoldCode>(lead << 8 | static_cast<unsigned char>(text[pos + 1])) : lead;
}

inline void appendCode(std::string &out, FoldCode code)
{
    if (code >= 0x100)
        out += static_cast<char>(code >> 8);
    out += static_cast<char>(code & 0xFF);
}

} // namespace detail

class Folding
{
public:
    // Folds nothing.
    Folding();
    Folding(const FoldOptions &options, const KanjiVariants &variants);

    const FoldOptions &options() const { return m_options; }
    bool on() const { return m_options.any(); }

    struct Step
    {
        FoldCode code; // the folded character
        std::size_t length; // the bytes of text it stands for
    };
    // The folded character that starts at `pos`, a character boundary of `text`; `previous` is the folded
    // character before it (0 at the start of a text).
    Step step(std::string_view text, std::size_t pos, FoldCode previous) const;

    // True for a character whose folding depends on the one before it (an iteration mark, or a sound mark
    // that composes with it): a scan that starts folding in the middle of a text starts before one that
    // does not.
    bool needsPrevious(FoldCode raw) const { return (m_flags[raw] & (Iteration | SoundMark)) != 0; }

    // Every character that may fold to `folded` or take part in making it: the characters that fold to it
    // (itself among them), and with the marks option the iteration marks and with composition the sound
    // marks that can stand for it. A text holding `folded` in its folded form holds one of them.
    std::vector<FoldCode> sources(FoldCode folded) const;

private:
    enum Flag : std::uint8_t {
        Han = 1, // a kanji
        Kana = 2, // a hiragana or katakana letter
        Iteration = 4, // an iteration mark that the marks option folds
        SoundMark = 8, // ﾞ ﾟ ゛ ゜, where composition is on
    };
    FoldCode composed(FoldCode base, FoldCode mark) const;
    Step stepSpecial(
        std::string_view text, std::size_t pos, FoldCode raw, std::size_t length, FoldCode previous) const;

    FoldOptions m_options;
    std::vector<FoldCode> m_map; // every code to its folded code
    std::vector<std::uint8_t> m_flags; // Flag bits by code
    std::vector<std::uint8_t> m_special; // by code: 1 where its folding looks at the character before it
    bool m_composes = false; // a kana may compose with a sound mark after it
    // A kana with a voiced (first) or semi-voiced mark, as the key base * 2 + (semi-voiced ? 1 : 0).
    std::unordered_map<std::uint32_t, FoldCode> m_composed;
};

// `text` folded: the pure function behind every folded search.
std::string foldText(std::string_view text, const Folding &folding);

inline Folding::Step Folding::step(std::string_view text, std::size_t pos, FoldCode previous) const
{
    std::size_t length;
    const FoldCode raw = detail::codeAt(text, pos, length);
    if (m_special[raw])
        return stepSpecial(text, pos, raw, length, previous);
    // A sound mark after this character may compose with it: ﾞ ﾟ (0xDE, 0xDF) or ゛ ゜ (0x81 0x4A, 0x4B).
    const std::size_t next = pos + length;
    if (m_composes && next < text.size()) {
        const auto b = static_cast<unsigned char>(text[next]);
        if (b == 0xDE || b == 0xDF
            || (b == 0x81 && next + 1 < text.size() && (text[next + 1] == 0x4A || text[next + 1] == 0x4B)))
            return stepSpecial(text, pos, raw, length, previous);
    }
    return { m_map[raw], length };
}

} // namespace ostrel::lookup
