#pragma once
// The table of kanji variants behind the kanji folding option: classes of characters that count as one
// (医 and 醫, 体 and 體 and 躰), each with the form its members fold to.
//
// Contract:
// - A table is text, one class a line: its characters separated by spaces or tabs (or written together),
//   the first of them that CP932 has being the class's form. A line whose first character other than a
//   space is '#' is a comment; characters CP932 lacks are left out, and so is a line left with fewer than
//   two. The text is UTF-8, or CP932 as the dictionary files are when it is not valid UTF-8.
// - Classes that share a character are one class, whose form is that of the class read first; so a table
//   added first decides the forms, and a later one only adds to them.
// - Characters are the codes of folding.h (lead * 256 + trail for a double-byte character).
// - loadKanjiVariants reads `kanji_variants.txt` of the program folder when it is a regular file, then the
//   table shipped with Ostrel: a missing or unreadable file leaves the shipped table alone.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ostrel::lookup {

constexpr std::string_view KanjiVariantsFileName = "kanji_variants.txt";

class KanjiVariants
{
public:
    void addTable(std::string_view text);
    // The form `code` folds to; the code itself when it is in no class.
    std::uint16_t formOf(std::uint16_t code) const;
    // How many characters fold to another.
    std::size_t variantCount() const;

private:
    std::uint16_t root(std::uint16_t code) const;
    void join(std::uint16_t a, std::uint16_t b);

    // A forest of classes: each character's parent, a root being its class's form. Roots are joined
    // under the one read first.
    std::unordered_map<std::uint16_t, std::uint16_t> m_parent;
    std::unordered_map<std::uint16_t, std::size_t> m_rootOrder; // by root: when its class was first read
};

// The table shipped with Ostrel, the same text as the sample's kanji_variants.txt.
std::string_view shippedKanjiVariantsText();

// The program folder's table (a folder path in on-disk bytes, ending in "/"), then the shipped one.
KanjiVariants loadKanjiVariants(const std::string &programFolder);

} // namespace ostrel::lookup
