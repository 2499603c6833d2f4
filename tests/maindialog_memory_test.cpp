// The window on a dictionary that needs more memory than the machine has: a message instead of an abort.
#include "store/cp932.h"
#include "store/loaddictionary.h"
#include "windowtest.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace {

class LoadMemoryTest : public ostrel::testing::WindowTest
{
};

TEST_F(LoadMemoryTest, ADictionaryLargerThanTheMemoryAvailableIsToldAndNotLoaded)
{
    const auto available = ostrel::store::availableMemory();
    if (!available)
        GTEST_SKIP() << "no /proc/meminfo";
    m_folder.write("dic/a.csv", "A,1\r\n");
    // A sparse file as large as the memory available: its size alone shows it cannot fit.
    m_folder.write("dic/huge.csv", "");
    std::error_code error;
    std::filesystem::resize_file(m_folder / "dic/huge.csv", *available + (std::uintmax_t(1) << 30), error);
    if (error)
        GTEST_SKIP() << "no sparse file of that size here: " << error.message();
    open();

    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_TRUE(m_messages.front().starts_with(ostrel::cp932::fromUtf8("メモリ不足エラーです。")))
        << ostrel::cp932::toUtf8(m_messages.front());
    EXPECT_TRUE(m_store.entries().empty());
    EXPECT_EQ(categories()->count(), 0);
    // The window works on without a dictionary: a typed term asks for dictionary files, as with none.
    typeText("A");
    EXPECT_EQ(m_messages.size(), 2u);
}

} // namespace
