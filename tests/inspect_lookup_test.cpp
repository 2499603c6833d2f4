// ostrel-inspect lookup: the candidates of the term as the window lists them, and the first one's content.
#include "tools/inspect/lookup.h"

#include "tempfolder.h"
#include "testtext.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

using ostrel::testing::sjis;
using ostrel::testing::TempFolder;

namespace {

std::string lookUp(const TempFolder &folder, const std::string &term, bool raw = false)
{
    std::ostringstream out;
    EXPECT_EQ(ostrel::inspect::lookUp({ folder.path(), term }, raw, out), 0);
    return out.str();
}

TEST(InspectLookup, CandidatesThenTheFirstCandidatesContent)
{
    TempFolder folder;
    folder.write("dic/mi.txt", sjis("心筋梗塞\r\n冠動脈が詰まる。\r\n胸痛\t冷汗\r\n"));
    folder.write("dic/af.txt", sjis("心房細動\r\n不規則な脈。\r\n"));
    folder.write("dic/drugs.csv", sjis("アスピリン,抗血小板薬,\"用量: 81mg\"\r\n"));

    // A prefix of two titles: both listed in byte order, the first one's content with its lines.
    EXPECT_EQ(lookUp(folder, "心"),
        "candidate\t心筋梗塞\ncandidate\t心房細動\ncount\t2\ncontent\t心筋梗塞\n冠動脈が詰まる。\n胸痛\t冷汗"
        "\n");
    EXPECT_EQ(lookUp(folder, "アスピリン"),
        "candidate\tアスピリン\ncount\t1\ncontent\tアスピリン\n抗血小板薬\n用量: 81mg\n");
    EXPECT_EQ(lookUp(folder, "肝"), "count\t0\n");
    // --raw: one record of escaped CP932 bytes, the content's CR LF kept visible.
    EXPECT_EQ(lookUp(folder, sjis("心房"), true),
        "candidate\t" + sjis("心房細動") + "\ncount\t1\ncontent\t" + sjis("心房細動") + "\t"
            + sjis("不規則な脈。") + "\n");
}

TEST(InspectLookup, AnEmptyDictionaryAndWrongArguments)
{
    TempFolder folder;
    folder.makeFolder("dic");
    EXPECT_EQ(lookUp(folder, "a"), "nodictionary\n");
    std::ostringstream out;
    EXPECT_EQ(ostrel::inspect::lookUp({ folder.path() }, false, out), 2);
    EXPECT_EQ(out.str(), "");
}

} // namespace
