/*
 * Collects entries as records whose titles and contents are views into the arena's text. Both
 * store calls check sizes, copy into the arena, then go through append, which indexes the category
 * key and updates the runs and shard counts. Clearing drops the records but leaves the arena
 * alone.
 */
#include "store/entrybatch.h"

#include "store/cp932.h"
#include "store/titlecompare.h"

#include <algorithm>

namespace ostrel::store {

using detail::hashTitleText;

void EntryBatch::clear()
{
    m_records.clear();
    m_keys.clear();
    m_lastKey = 0;
    m_keyRuns.clear();
    m_shardRecords.fill(0);
    m_textRecords = 0;
    m_oversized = false;
}

void EntryBatch::StoreEntry(std::string_view title, std::string_view content, std::string_view categoryKey,
    bool makeUnique, bool isText)
{
    // Checked before anything is copied, so an entry left out takes no arena room.
    if (title.size() > 0xFFFFFFFFu || content.size() > 0xFFFFFFFFu) {
        m_oversized = true;
        return;
    }
    const std::string_view storedTitle = m_text->add(title);
    append(storedTitle, m_text->add(content), categoryKey, makeUnique, isText);
}

void EntryBatch::StoreLineEntry(
    std::string_view title, std::string_view content, std::string_view categoryKey)
{
    // The line end counts too: with its two bytes, the longest content taken is 0xFFFFFFFD bytes.
    if (title.size() > 0xFFFFFFFFu || content.size() + cp932::LineEnd.size() > 0xFFFFFFFFu) {
        m_oversized = true;
        return;
    }
    const std::string_view storedTitle = m_text->add(title);
    append(storedTitle, m_text->addJoined(content, cp932::LineEnd), categoryKey, true, false);
}

void EntryBatch::append(std::string_view storedTitle, std::string_view storedContent,
    std::string_view categoryKey, bool makeUnique, bool isText)
{
    if (m_keys.empty() || m_keys[m_lastKey] != categoryKey) {
        const auto known = std::find(m_keys.begin(), m_keys.end(), categoryKey);
        // For a new key this is the old size of m_keys, the index emplace_back then fills.
        m_lastKey = static_cast<std::uint32_t>(known - m_keys.begin());
        if (known == m_keys.end())
            m_keys.emplace_back(categoryKey);
    }
    // Keys A, A, B, A give runs of 2, 1 and 1.
    if (m_keyRuns.empty() || m_keyRuns.back().key != m_lastKey)
        m_keyRuns.push_back({ m_lastKey, 0 });
    ++m_keyRuns.back().records;
    // No CP932 character has 0x20 as its second byte, so searching by bytes is enough. "ab  "
    // gives textSize 2 and spaces 2; a title of spaces alone gives textSize 0.
    const auto last = storedTitle.find_last_not_of(' ');
    const std::size_t textSize = last == std::string_view::npos ? 0 : last + 1;
    const std::uint32_t textHash = hashTitleText(storedTitle.substr(0, textSize));
    ++m_shardRecords[textHash % TitleShards];
    m_textRecords += isText ? 1 : 0;
    m_records.push_back({ storedTitle, storedContent, textHash,
        static_cast<std::uint32_t>(std::min<std::size_t>(storedTitle.size() - textSize, 0xFFFFFFFFu)),
        m_lastKey, makeUnique, isText });
}

} // namespace ostrel::store
