/*
 * Reads tables of kanji variants into a forest of classes, in which each character leads through
 * its parents to the form it folds to. Each table line is turned into CP932 codes whatever its
 * encoding, and its first code is joined with each later one, so lines that share a character end
 * up in one tree. Lookups only walk that forest, so the tables have to be added before folding
 * relies on them.
 */
#include "lookup/kanjivariants.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "store/cp932.h"

namespace ostrel::lookup {

namespace {

constexpr std::string_view ShippedText =
#include "kanjivariants_shipped.inc"
    ;

constexpr std::uint16_t IdeographicSpace = 0x8140;

bool isSeparator(std::uint16_t code)
{
    return code == ' ' || code == '\t' || code == IdeographicSpace;
}

// The characters of one line as CP932 codes, those CP932 lacks left out.
std::vector<std::uint16_t> lineCodes(std::string_view line, bool utf8)
{
    std::vector<std::uint16_t> codes;
    for (std::size_t pos = 0; pos < line.size();) {
        std::size_t length = 1;
        std::string bytes;
        if (utf8) {
            const auto lead = static_cast<unsigned char>(line[pos]);
            // The lead byte alone gives the length, 0xE5 for example 3 bytes, which holds only
            // because addTable found the whole text to be valid UTF-8.
            length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            bytes = cp932::fromUtf8(line.substr(pos, length));
            // The conversion writes "?" for a character CP932 lacks.
            if (bytes == "?" && line[pos] != '?')
                bytes.clear();
        } else {
            length = cp932::charLength(line, pos);
            bytes = line.substr(pos, length);
            if (cp932::toUtf16(bytes) == u"\uFFFD")
                bytes.clear();
        }
        pos += length;
        if (bytes.empty())
            continue;
        const auto lead = static_cast<unsigned char>(bytes[0]);
        codes.push_back(bytes.size() == 2
                ? static_cast<std::uint16_t>(lead << 8 | static_cast<unsigned char>(bytes[1]))
                : lead);
    }
    return codes;
}

} // namespace

void KanjiVariants::addTable(std::string_view text)
{
    // A byte order mark left in place would hide a '#' that opens the first line.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    // Decided once for the whole table: a single invalid sequence makes every line be read as
    // CP932.
    const bool utf8 = cp932::isValidUtf8(text);
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a newline; npos + 1 would wrap to 0 and the loop would never end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        std::vector<std::uint16_t> codes = lineCodes(line, utf8);
        std::erase_if(codes, isSeparator);
        const std::size_t first = line.find_first_not_of(" \t");
        if (codes.size() < 2 || (first != std::string_view::npos && line[first] == '#'))
            continue;
        for (std::size_t i = 1; i < codes.size(); ++i)
            join(codes[0], codes[i]);
    }
}

std::uint16_t KanjiVariants::root(std::uint16_t code) const
{
    // Classes are a few characters each, so the walk to the root is short without compressing it.
    for (auto found = m_parent.find(code); found != m_parent.end() && found->second != code;
         found = m_parent.find(code))
        code = found->second;
    return code;
}

void KanjiVariants::join(std::uint16_t a, std::uint16_t b)
{
    for (const std::uint16_t code : { a, b }) {
        if (m_parent.emplace(code, code).second)
            m_rootOrder.emplace(code, m_rootOrder.size());
    }
    std::uint16_t rootA = root(a);
    std::uint16_t rootB = root(b);
    // Also reached when a line repeats a character; going on would erase the class's only root
    // from m_rootOrder.
    if (rootA == rootB)
        return;
    if (m_rootOrder.at(rootB) < m_rootOrder.at(rootA))
        std::swap(rootA, rootB);
    m_parent[rootB] = rootA;
    // m_rootOrder holds exactly the current roots, which the at() calls above and variantCount
    // depend on.
    m_rootOrder.erase(rootB);
}

std::uint16_t KanjiVariants::formOf(std::uint16_t code) const
{
    return root(code);
}

std::size_t KanjiVariants::variantCount() const
{
    // Every character has a parent entry and each class one root: a single class of three gives 3
    // - 1 = 2.
    return m_parent.size() - m_rootOrder.size();
}

std::string_view shippedKanjiVariantsText()
{
    return ShippedText;
}

KanjiVariants loadKanjiVariants(const std::string &programFolder)
{
    KanjiVariants variants;
    // Only a regular file is opened: a FIFO in its place would block the start-up.
    const std::filesystem::path path = programFolder + std::string(KanjiVariantsFileName);
    std::error_code error;
    // With the error code, a failed check counts as no file instead of throwing.
    if (std::filesystem::is_regular_file(path, error)) {
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in || in.eof())
            variants.addTable(text);
    }
    variants.addTable(ShippedText);
    return variants;
}

} // namespace ostrel::lookup
