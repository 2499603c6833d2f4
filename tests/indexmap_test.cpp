/*
 * Checks how keys whose levels are joined by "--" become a tree drawn in CP932 text, with a link
 * range for the line each key ends on. The parameterised test compares the text byte for byte,
 * then uses the helpers to cut names and whole lines back out through the ranges, so a range that
 * is off by a byte or sits on a wrong line of the same name shows up. Separate tests cover an
 * empty key list and the splitting of keys.
 */
#include "store/indexmap.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

using ostrel::store::buildIndexText;
using ostrel::store::splitIndexKey;

namespace {

const std::string Top = "\x81\xA5"; // ▼
const std::string Branch = "    \x84\xA5\x84\x9F"; // ├─ under a top line
const std::string Deeper = "    \x84\xA0   \x84\xA5\x84\x9F"; // │ then ├─

// The linked names, read back from the text through their ranges.
std::vector<std::string> linkedNames(const ostrel::store::IndexMap &map)
{
    std::vector<std::string> names;
    for (const auto &link : map.links)
        names.push_back(map.text.substr(link.start, link.end - link.start));
    return names;
}

// The line that holds each link.
std::vector<std::string> linkedLines(const ostrel::store::IndexMap &map)
{
    // Link offsets count bytes from the start of the text. The nearest line break before a link
    // begins its line, and a link on the first line finds none, so that line starts at 0.
    std::vector<std::string> lines;
    for (const auto &link : map.links) {
        const auto begin = map.text.rfind("\r\n", link.start);
        const auto from = begin == std::string::npos ? 0 : begin + 2;
        lines.push_back(map.text.substr(from, map.text.find("\r\n", link.start) - from));
    }
    return lines;
}

struct IndexCase
{
    const char *name;
    // These are views, so the strings behind them must outlive the test run; literals and the
    // namespace-level K1 to K4 do.
    std::vector<std::string_view> keys;
    std::vector<std::string> lines;
    std::vector<std::string> linkedLines;
};

} // namespace

class IndexText : public ::testing::TestWithParam<IndexCase>
{
};

TEST_P(IndexText, DrawsEachLevelOnceAndLinksEachKeysOwnLine)
{
    const IndexCase &c = GetParam();
    const auto map = buildIndexText(c.keys);
    std::string expected;
    for (const std::string &line : c.lines)
        expected += line + "\r\n";
    EXPECT_EQ(map.text, expected);
    EXPECT_EQ(linkedLines(map), c.linkedLines);
    // The names are compared in key order, one leaf for each key, even where two keys share a leaf
    // name.
    ASSERT_EQ(map.indexLeafList.size(), c.keys.size());
    EXPECT_EQ(linkedNames(map), map.indexLeafList);
}

// 内科 / 循環器 / 弁膜症 / 腎臓 in CP932.
const std::string Naika = "\x93\xE0\x89\xC8", Junkan = "\x8F\x7A\x8A\xC2\x8A\xED",
                  Benmaku = "\x95\xD9\x96\x8C\x8F\xC7", Jinzo = "\x90\x74\x91\x9F";
const std::string K1 = Naika, K2 = Naika + "--" + Junkan, K3 = K2 + "--" + Benmaku, K4 = Naika + "--" + Jinzo;

// In EmptyLevels, "a----b" splits into "a", "" and "b": the empty level still draws its branch,
// which puts "b" at the third depth, and only "b" is linked. The case names become test names, so
// they must be unique and hold no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Keys, IndexText,
    ::testing::Values(IndexCase { "Single", { "a" }, { Top + "a" }, { Top + "a" } },
        IndexCase { "SameLeafUnderOtherParents", { "a--x", "b--x" },
            { Top + "a", Branch + "x", Top + "b", Branch + "x" }, { Branch + "x", Branch + "x" } },
        IndexCase { "SharedParentsDrawnOnce", { "a--x--y", "a--x--z" },
            { Top + "a", Branch + "x", Deeper + "y", Deeper + "z" }, { Deeper + "y", Deeper + "z" } },
        IndexCase { "ParentThatIsAKeyToo", { "a", "a--b" }, { Top + "a", Branch + "b" },
            { Top + "a", Branch + "b" } },
        // A leaf named like a later top-level key links its own line, and the later key still gets its link.
        IndexCase { "LeafNamedLikeALaterKey", { "a--c", "b", "c" },
            { Top + "a", Branch + "c", Top + "b", Top + "c" }, { Branch + "c", Top + "b", Top + "c" } },
        IndexCase { "TableKeyKeepsItsSpace", { " t.txt", "drugs.csv" }, { Top + " t.txt", Top + "drugs.csv" },
            { Top + " t.txt", Top + "drugs.csv" } },
        IndexCase { "WorkedTree", { "drugs.csv", K1, K2, K3, K4 },
            { Top + "drugs.csv", Top + Naika, Branch + Junkan, Deeper + Benmaku, Branch + Jinzo },
            { Top + "drugs.csv", Top + Naika, Branch + Junkan, Deeper + Benmaku, Branch + Jinzo } },
        IndexCase { "EmptyLevels", { "a----b" }, { Top + "a", Branch, Deeper + "b" }, { Deeper + "b" } }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(IndexText, NoKeysGiveNothing)
{
    const auto map = buildIndexText({});
    EXPECT_TRUE(map.text.empty());
    EXPECT_TRUE(map.indexLeafList.empty());
    EXPECT_TRUE(map.links.empty());
}

TEST(IndexText, KeysAreCutOnlyAtCharacterBoundaries)
{
    // 0x81 0x2D is one character whose second byte is '-': the "--" it begins is no separator.
    EXPECT_EQ(splitIndexKey("\x81--x"), (std::vector<std::string_view> { "\x81--x" }));
    // The first '-' belongs to the character, and the next two separate.
    EXPECT_EQ(splitIndexKey("\x81---x"), (std::vector<std::string_view> { "\x81-", "x" }));
    EXPECT_EQ(splitIndexKey("a--"), (std::vector<std::string_view> { "a", "" }));
    EXPECT_EQ(splitIndexKey("a"), (std::vector<std::string_view> { "a" }));
}
