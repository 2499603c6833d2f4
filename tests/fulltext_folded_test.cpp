#include "lookup/fulltext.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "foldingtext.h"
#include "lookup/folding.h"
#include "lookup/kanjivariants.h"
#include "store/cp932.h"
#include "store/dictionarystore.h"
#include "testtext.h"

using ostrel::lookup::findHitLines;
using ostrel::lookup::FoldCode;
using ostrel::lookup::Folding;
using ostrel::lookup::KanjiVariants;
using ostrel::lookup::listFullTextTitles;
using ostrel::store::DictionaryStore;
using ostrel::testing::All;
using ostrel::testing::optionsOf;
using ostrel::testing::shipped;
using ostrel::testing::sjis;
using ostrel::testing::strings;

namespace {

// The folded characters of a whole text, each with the offset of the text it starts at.
struct FoldedText
{
    std::vector<FoldCode> codes;
    std::vector<std::size_t> offsets; // one more than codes: the text's end
};

FoldedText foldWhole(std::string_view text, const Folding &folding)
{
    FoldedText folded;
    FoldCode previous = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const Folding::Step step = folding.step(text, pos, previous);
        folded.codes.push_back(step.code);
        folded.offsets.push_back(pos);
        previous = step.code;
        pos += step.length;
    }
    folded.offsets.push_back(text.size());
    return folded;
}

bool holdsFolded(std::string_view text, std::string_view term, const Folding &folding)
{
    const FoldedText content = foldWhole(text, folding), pattern = foldWhole(term, folding);
    return std::search(content.codes.begin(), content.codes.end(), pattern.codes.begin(), pattern.codes.end())
        != content.codes.end();
}

} // namespace

TEST(FoldedFullText, ListsByteMatchesFirstThenFoldedOnes)
{
    DictionaryStore store;
    const char *stored[][2] = {
        { "b", "カテーテル留置" },
        { "a", "かてーてるを入れる" },
        { "c", "ｶﾃｰﾃﾙ" },
        { "d", "カテ－テル" },
        { "e", "カテーテ" },
        { "f", "醫學の歴史" },
    };
    for (const auto &[title, content] : stored)
        store.StoreEntry(title, sjis(content), "k", true, false);
    const Folding folding(All, shipped());
    EXPECT_EQ(strings(listFullTextTitles(store, sjis("カテーテル"), folding)),
        (std::vector<std::string> { "b", "a", "c", "d" }));
    EXPECT_EQ(strings(listFullTextTitles(store, sjis("医学"), folding)), (std::vector<std::string> { "f" }));
    // Off, the byte search exactly.
    EXPECT_EQ(strings(listFullTextTitles(store, sjis("カテーテル"), Folding())),
        strings(listFullTextTitles(store, sjis("カテーテル"))));
    EXPECT_EQ(strings(listFullTextTitles(store, "", folding)).size(), 6u);
}

TEST(FoldedFullText, AgreesWithTheWholeTextFoldedOnRandomContents)
{
    // Contents of characters the options fold (kana and their sound marks, iteration marks after what
    // they repeat), characters whose second byte is an ASCII byte, and long runs of bytes that can all
    // lead a double-byte character (where no boundary is found near a place and the content is folded
    // from its start); several blocks of contents, so that the scan runs on threads. Terms are random or
    // cut from a content, so that matches far into a content, after a context, are met. Every set of
    // options, the model folding every content whole.
    const std::string pieces[] = { sjis("か"), sjis("カ"), sjis("ｶ"), "\xDE", sjis("ガ"), sjis("゛"),
        sjis("う"), sjis("ヴ"), sjis("々"), sjis("人"), sjis("醫"), sjis("医"), sjis("ー"), sjis("－"), "-",
        "a", "A", sjis("ａ"), sjis("ソ"), "\\", sjis("ゞ"), sjis("す"), std::string(90, '\x88'), "x",
        sjis("カ゛"), sjis("人々"), sjis("ｶﾞ") };
    std::mt19937 random(17);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1), parts(0, 40), termParts(1, 3);
    std::vector<std::vector<std::size_t>> pieceLists;
    const auto make = [&](std::size_t n) {
        std::vector<std::size_t> list;
        for (; n > 0; --n)
            list.push_back(pick(random));
        return list;
    };
    const auto text = [&](const std::vector<std::size_t> &list, std::size_t from, std::size_t to) {
        std::string t;
        for (std::size_t i = from; i < to && i < list.size(); ++i)
            t += pieces[list[i]];
        return t;
    };
    const KanjiVariants variants = shipped();
    DictionaryStore store;
    std::vector<std::string> contents;
    for (int i = 0; i < 9000; ++i) {
        pieceLists.push_back(make(parts(random)));
        contents.push_back(text(pieceLists.back(), 0, pieceLists.back().size()));
        char title[16];
        std::snprintf(title, sizeof title, "%06d", i);
        store.StoreEntry(title, contents.back(), "k", true, false);
    }
    for (int round = 0; round < 128; ++round) {
        const Folding folding(optionsOf(round % 32), variants);
        std::string term;
        const auto &from = pieceLists[random() % pieceLists.size()];
        if (round % 2 && from.size() > 3) {
            const std::size_t at = random() % (from.size() - 3);
            term = text(from, at, at + termParts(random));
        } else {
            term = text(make(termParts(random)), 0, 3);
        }
        std::vector<std::string> exact, folded;
        for (std::size_t i = 0; i < contents.size(); ++i) {
            const std::string title(store.entries()[i].title());
            if (contents[i].find(term) != std::string::npos)
                exact.push_back(title);
            else if (folding.on() && holdsFolded(contents[i], term, folding))
                folded.push_back(title);
        }
        exact.insert(exact.end(), folded.begin(), folded.end());
        ASSERT_EQ(strings(listFullTextTitles(store, term, folding)), exact)
            << "round " << round << " term " << ostrel::cp932::toUtf8(term);
    }
}

TEST(FoldedFullText, ContentsOfEveryLengthAroundABlockAgreeWithTheWholeTextFolded)
{
    // Contents of 1 to 40 bytes, so that the term lies at every place of a content read as one short
    // block, at its last byte, and across the overlapping last block of a longer one. The bytes are
    // drawn from lead and trail bytes of the folded kana, letters and sound marks, so that a double-byte
    // form is cut at a content's end and a lead byte meets the padding after it.
    const unsigned char alphabet[]
        = { 0x82, 0x83, 0x81, 0x4A, 0x5C, 0x60, 0x61, 0x81, 0xB6, 0xDE, 'a', 'A', 'x', 0x4A, 0x89 };
    std::mt19937 random(41);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1);
    DictionaryStore store;
    std::vector<std::string> contents;
    for (std::size_t length = 1; length <= 40; ++length) {
        for (int n = 0; n < 150; ++n) {
            std::string content;
            for (std::size_t i = 0; i < length; ++i)
                content += static_cast<char>(alphabet[pick(random)]);
            contents.push_back(content);
            char title[16];
            std::snprintf(title, sizeof title, "%06zu", contents.size());
            store.StoreEntry(title, content, "k", true, false);
        }
    }
    const std::string terms[] = { sjis("カ"), sjis("ガ"), sjis("ａ"), "a", "Ax", sjis("ｶﾞ"), sjis("が"),
        sjis("＼"), sjis("ア") + "a", "\\", sjis("か゛") };
    const KanjiVariants variants = shipped();
    for (int bits = 1; bits < 32; bits += 3) {
        const Folding folding(optionsOf(bits), variants);
        for (const std::string &term : terms) {
            std::vector<std::string> exact, folded;
            for (std::size_t i = 0; i < contents.size(); ++i) {
                const std::string title(store.entries()[i].title());
                if (contents[i].find(term) != std::string::npos)
                    exact.push_back(title);
                else if (holdsFolded(contents[i], term, folding))
                    folded.push_back(title);
            }
            exact.insert(exact.end(), folded.begin(), folded.end());
            ASSERT_EQ(strings(listFullTextTitles(store, term, folding)), exact)
                << "options " << bits << " term " << ostrel::cp932::toUtf8(term);
        }
    }
}

TEST(FoldedFullText, HitLinesOfBothKindsInTextOrder)
{
    const Folding folding(All, shipped());
    const auto offsetAsLine = [](std::size_t offset) { return static_cast<int>(offset); };
    const struct
    {
        const char *name;
        std::string text;
        std::string term;
        std::vector<int> offsets;
    } cases[] = {
        { "byte hits and folded hits together", sjis("カテーテル、かてーてる、ｶﾃｰﾃﾙ"), sjis("カテーテル"),
            { 0, 12, 24 } },
        { "a folded hit does not overlap the hit before it", sjis("人々々"), sjis("人人"), { 0 } },
        { "a byte hit the folded text does not hold still counts", sjis("ｶﾞ"), sjis("ｶ"), { 0 } },
        { "a folded hit inside the second byte of ソ is none", sjis("ソ") + "\\", sjis("＼"), { 2 } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(findHitLines(c.text, c.term, offsetAsLine, folding), c.offsets) << c.name;

    // The painted ranges run to the end of the text that matched, which is as long as the term only for a
    // byte hit: ｶﾃｰﾃﾙ is 5 bytes against the term's 10.
    using Ranges = std::vector<ostrel::lookup::HitRange>;
    EXPECT_EQ(ostrel::lookup::findHits(cases[0].text, cases[0].term, folding),
        (Ranges { { 0, 10 }, { 12, 22 }, { 24, 29 } }));

    // Off, the byte search's hits exactly.
    const std::string text = sjis("カテーテル かてーてる カテーテル");
    EXPECT_EQ(findHitLines(text, sjis("カテーテル"), offsetAsLine, Folding()),
        findHitLines(text, sjis("カテーテル"), offsetAsLine));
}

TEST(FoldedFullText, HitsAgreeWithTheWholeTextFolded)
{
    // The model: the folded hits where the folded term starts at a folded character, taken from the start
    // without overlapping, merged with the byte hits in text order; of overlapping hits the first kept.
    const std::string pieces[] = { sjis("か"), sjis("カ"), sjis("ｶ"), "\xDE", sjis("々"), sjis("人"),
        sjis("ー"), sjis("－"), "a", "A", sjis("ソ"), "\\", "x" };
    std::mt19937 random(5);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1), parts(0, 14);
    const auto make = [&](std::size_t most) {
        std::string text;
        for (std::size_t n = std::min(most, parts(random)); n > 0; --n)
            text += pieces[pick(random)];
        return text;
    };
    const auto offsetAsLine = [](std::size_t offset) { return static_cast<int>(offset); };
    for (int round = 0; round < 3000; ++round) {
        const Folding folding(optionsOf(round % 32), shipped());
        const std::string text = make(14);
        const std::string term = make(3);
        std::vector<std::pair<std::size_t, std::size_t>> hits;
        for (const int line : findHitLines(text, term, offsetAsLine))
            hits.emplace_back(static_cast<std::size_t>(line), static_cast<std::size_t>(line) + term.size());
        if (folding.on() && !term.empty()) {
            const FoldedText whole = foldWhole(text, folding), pattern = foldWhole(term, folding);
            const std::size_t m = pattern.codes.size();
            for (std::size_t k = 0; k + m <= whole.codes.size();) {
                if (std::equal(pattern.codes.begin(), pattern.codes.end(), whole.codes.begin() + k)) {
                    hits.emplace_back(whole.offsets[k], whole.offsets[k + m]);
                    k += m;
                } else {
                    ++k;
                }
            }
        }
        std::stable_sort(
            hits.begin(), hits.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        std::vector<int> expected;
        std::size_t keptEnd = 0;
        for (const auto &[start, end] : hits) {
            if (start < keptEnd)
                continue;
            expected.push_back(static_cast<int>(start));
            keptEnd = end;
        }
        ASSERT_EQ(findHitLines(text, term, offsetAsLine, folding), expected) << "round " << round;
    }
}
