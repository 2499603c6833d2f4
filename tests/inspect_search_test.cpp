// ostrel-inspect's search command with the search options: what it prints is what the window's candidate
// list shows with those options on.
#include "tools/inspect/search.h"

#include "tempfolder.h"
#include "testtext.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using ostrel::testing::sjis;
using ostrel::testing::TempFolder;

namespace {

struct SearchRun
{
    int status;
    std::string out;
};

SearchRun search(const std::vector<std::string> &args)
{
    std::ostringstream out;
    const int status = ostrel::inspect::search(args, false, out);
    return { status, out.str() };
}

} // namespace

TEST(InspectSearch, FoldListNamesTheOptionsOn)
{
    TempFolder folder;
    folder.write("dic/terms.txt", sjis("ヒダイ\ta\r\nひだり\tb\r\n肥大\tc\r\n檜舞台\td\r\n"));
    folder.write("dic/memo.txt", sjis("留置\r\nかてーてるを入れる。\r\n"));
    // Lies in the program folder itself, beside dic. Its line puts 檜 and 桧 together, which lets
    // the prefix 桧 find 檜舞台 once kanji folding is on.
    folder.write("kanji_variants.txt", "檜 桧\n");
    const std::string path = folder.path();
    const struct
    {
        const char *name;
        // Given as on a command line, options first. One unknown name refuses the whole list:
        // "kana,all" ends with status 2 and prints nothing, though kana is known.
        std::vector<std::string> args;
        int status;
        // An "exact" line follows the count when the folded term is a whole title: ひだい equals ヒダイ,
        // while ひだ is only a part of two titles and gets none.
        std::string out;
    } cases[] = {
        { "no list: the byte search", { path, "prefix", "200", "ひだい" }, 0, "count\t0\n" },
        { "kana on: the folded title, a visit of it", { "--fold", "kana", path, "prefix", "200", "ひだい" },
            0, "candidate\tヒダイ\ncount\t1\nexact\tヒダイ\n" },
        { "byte matches first", { "--fold", "kana,width", path, "partial", "-1", "ひだ" }, 0,
            "candidate\tひだり\ncandidate\tヒダイ\ncount\t2\n" },
        { "the folder's kanji table", { "--fold", "kanji", path, "prefix", "200", "桧" }, 0,
            "candidate\t檜舞台\ncount\t1\n" },
        { "full text", { "--fold", "case,kana", path, "fulltext", "-1", "カテーテル" }, 0,
            "candidate\t留置\ncount\t1\n" },
        { "an empty list is no option", { "--fold", "", path, "prefix", "200", "ひだい" }, 0, "count\t0\n" },
        { "an unknown name", { "--fold", "kana,all", path, "prefix", "200", "ひだい" }, 2, "" },
        { "a list is needed", { "--fold" }, 2, "" },
    };
    for (const auto &c : cases) {
        const SearchRun run = search(c.args);
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.out, c.out) << c.name;
    }

    // --raw among the arguments takes effect although the bool parameter is false. The term goes
    // in and the titles come out as CP932 bytes, where the runs above use UTF-8.
    std::ostringstream raw;
    EXPECT_EQ(ostrel::inspect::search(
                  { "--fold", "kana", "--raw", path, "prefix", "200", sjis("ひだい") }, false, raw),
        0);
    EXPECT_EQ(raw.str(), "candidate\t" + sjis("ヒダイ") + "\ncount\t1\nexact\t" + sjis("ヒダイ") + "\n");
}
