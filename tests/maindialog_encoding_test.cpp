// The window on dictionary files in UTF-8: their entries are found as typed, and characters that CP932
// could not hold are told once at start-up, only when some became 〓.
#include "store/cp932.h"
#include "testtext.h"
#include "windowtest.h"

#include <gtest/gtest.h>

namespace {

using ostrel::testing::sjis;

class EncodingStartTest : public ostrel::testing::WindowTest
{
};

TEST_F(EncodingStartTest, CharactersThatBecameGetaAreToldOnceWithTheirNumber)
{
    m_folder.write("dic/fish.csv", "𩸽,魚の一種\n𩸽の開き,焼き魚\n");
    m_folder.write("dic/more.txt", "\xEF\xBB\xBF㉑番\t二十一番目の𠀋\n");
    m_folder.write("dic/old.csv", sjis("アスピリン,抗血小板薬\n"));
    open();

    ASSERT_EQ(m_messages.size(), 1u);
    const std::string message = ostrel::cp932::toUtf8(m_messages.front());
    EXPECT_NE(message.find("4 文字"), std::string::npos) << message;
    EXPECT_NE(message.find("ostrel-inspect dump " + m_folder.path()), std::string::npos) << message;
    // The files are loaded all the same, the CP932 one beside them.
    typeText("ア");
    EXPECT_EQ(candidateTexts(), (std::vector<std::string> { sjis("アスピリン") }));
    EXPECT_EQ(m_messages.size(), 1u);
}

TEST_F(EncodingStartTest, MappedCharactersAloneAreNotToldAndAreFoundAsTyped)
{
    // µ (the micro sign a Linux keyboard types) is stored as μ, the Greek letter CP932 has; the term box
    // takes the same table, so either form finds it.
    m_folder.write("dic/units.csv", "µg,マイクログラム\n");
    open();
    EXPECT_TRUE(m_messages.empty());
    typeText("µg");
    EXPECT_EQ(candidateTexts(), (std::vector<std::string> { sjis("μg") }));
    EXPECT_EQ(content(), sjis("マイクログラム"));
}

} // namespace
