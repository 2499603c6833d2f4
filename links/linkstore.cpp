#include "links/linkstore.h"

#include <algorithm>

#include "store/cp932.h"

namespace ostrel::links {

using settings::SettingsFile;

namespace {

// Key names keep the spelling the stored files have always used, case differences included: a new key
// is written with the spelling of its first write.
constexpr std::string_view LinkData = "Link_Data";
constexpr std::string_view Count = "count";
constexpr std::string_view RecordKey = "List for Link_Data";
constexpr std::string_view AddedData = "Added_Data";
constexpr std::string_view Added = "b_Added";
constexpr std::string_view Deleted = "b_Deleted";

constexpr std::string_view GetData = "Get_Data";
constexpr std::string_view ShownCount = "Lk_Lt_Sz";
constexpr std::string_view ShownSource = "Data_Moto";
constexpr std::string_view ShownTarget = "Data_Saki";
constexpr std::string_view Modifying = "Data_modified";
constexpr std::string_view Victim = "Data_Delete";

std::string numberedKey(std::string_view name, long long index)
{
    return std::string(name) + std::to_string(index);
}

void sortAndUnique(std::vector<std::string> &list)
{
    // Every operation here leaves the list in order, so one pass usually finds nothing to do where a sort
    // of 20,000 records would cost a link command milliseconds.
    const auto outOfOrder = std::adjacent_find(list.begin(), list.end(),
        [](const std::string &left, const std::string &right) { return !(left < right); });
    if (outOfOrder == list.end())
        return;
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

void eraseRecord(std::vector<std::string> &list, std::string_view record)
{
    if (const auto found = std::find(list.begin(), list.end(), record); found != list.end())
        list.erase(found);
}

// The index of a key named "List for Link_Data" and digits (letter case aside), or -1. A spelling with
// leading zeros is harmless: the record is read under the index's own key, which either holds it or reads
// as the empty record. Digits are never the second byte of a double-byte character.
long long recordIndexOf(std::string_view name)
{
    if (name.size() <= RecordKey.size() || name.size() > RecordKey.size() + 10)
        return -1;
    if (!cp932::equalIgnoringAsciiCase(name.substr(0, RecordKey.size()), RecordKey))
        return -1;
    const auto digits = name.substr(RecordKey.size());
    long long index = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9')
            return -1;
        index = index * 10 + (digit - '0');
    }
    return index;
}

std::vector<std::string> readStoredRecords(SettingsFile &settings, int count)
{
    std::vector<std::string> records;
    if (count <= 0)
        return records;
    const auto names = settings.keyNames(LinkData);
    if (static_cast<std::size_t>(count) <= names.size()) {
        records.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            records.push_back(settings.GetProfileString(LinkData, numberedKey(RecordKey, i), ""));
        return records;
    }
    // A count beyond the section's size (a hand-edited file, up to 2^31 - 1) names indexes that hold no
    // record and all read as the same empty record. One empty record and the indexes present give the
    // same list after sorting, without a pass over every index named.
    records.emplace_back();
    for (const auto &name : names) {
        const auto index = recordIndexOf(name);
        if (index >= 0 && index < count)
            records.push_back(settings.GetProfileString(LinkData, numberedKey(RecordKey, index), ""));
    }
    return records;
}

// The commands that change records make them durable before they return, also when the object defers its
// other writes; the pending hand-over values go to the file with them.
bool endDurably(SettingsFile::Batch &batch, SettingsFile &settings)
{
    return batch.end() && settings.flush();
}

} // namespace

LinkRecord ParseLinkRecord(std::string_view record)
{
    // A tab (0x09) is never the second byte of a double-byte character, so a byte search splits safely.
    LinkRecord fields;
    auto rest = record;
    if (const auto tab = record.find('\t'); tab != std::string_view::npos) {
        fields.title = record.substr(0, tab);
        rest = record.substr(tab + 1);
    }
    if (const auto tab = rest.find('\t'); tab != std::string_view::npos) {
        fields.source = rest.substr(0, tab);
        fields.target = rest.substr(tab + 1);
    } else {
        fields.target = rest;
    }
    return fields;
}

LinkKind linkKindOf(std::string_view target)
{
    if (target.starts_with(WebLinkPrefix))
        return LinkKind::Web;
    if (target.starts_with(FileLinkPrefix))
        return LinkKind::File;
    return LinkKind::Content;
}

bool LoadLinks(LinkStore &links, SettingsFile &settings)
{
    SettingsFile::Batch batch(settings);
    settings.WriteProfileInt(LinkData, Added, 0);
    links.linkList = readStoredRecords(settings, settings.GetProfileInt(LinkData, Count, 0));
    sortAndUnique(links.linkList);

    // What the link commands and the dialog left in the hand-over keys belongs to the last run. The
    // shown-link count and the numbered entries above 0 stay as they were.
    settings.WriteProfileInt(LinkData, Added, 0);
    settings.WriteProfileInt(LinkData, Deleted, 0);
    settings.WriteProfileInt(GetData, Modifying, 0);
    for (const auto key :
        { "Data_modify", "Data_Title", "Data_Add", "Data_Delete", "Data_Moto0", "Data_Saki0" })
        settings.WriteProfileString(GetData, key, "");
    settings.WriteProfileString(LinkData, AddedData, "");
    return batch.end();
}

bool SaveLinks(LinkStore &links, SettingsFile &settings)
{
    sortAndUnique(links.linkList);
    SettingsFile::Batch batch(settings);
    settings.WriteProfileInt(LinkData, Count, static_cast<int>(links.linkList.size()));
    for (std::size_t i = 0; i < links.linkList.size(); ++i)
        settings.WriteProfileString(
            LinkData, numberedKey(RecordKey, static_cast<long long>(i)), links.linkList[i]);
    return endDurably(batch, settings);
}

std::size_t FindLinkStart(const std::vector<std::string> &linkList, std::string_view key)
{
    const auto start = std::lower_bound(linkList.begin(), linkList.end(), key,
        [](const std::string &record, std::string_view k) { return record < k; });
    return static_cast<std::size_t>(start - linkList.begin());
}

bool CollectShownLinks(LinkStore &links, SettingsFile &settings, std::string_view title)
{
    // In a sorted list the records that begin with the title stand together from the first record not less
    // than the title, so that one binary search answers whether there are any and where they start.
    links.shownLinkList.clear();
    const auto &list = links.linkList;
    for (auto i = FindLinkStart(list, title); i < list.size() && list[i].starts_with(title); ++i)
        links.shownLinkList.push_back(list[i]);

    SettingsFile::Batch batch(settings);
    settings.WriteProfileInt(GetData, ShownCount, static_cast<int>(links.shownLinkList.size()));
    for (std::size_t i = 0; i < links.shownLinkList.size(); ++i) {
        const auto record = ParseLinkRecord(links.shownLinkList[i]);
        const auto index = static_cast<long long>(i);
        settings.WriteProfileString(GetData, numberedKey(ShownSource, index), record.source);
        settings.WriteProfileString(GetData, numberedKey(ShownTarget, index), record.target);
    }
    return batch.end();
}

bool AddLinkRecord(LinkStore &links, SettingsFile &settings)
{
    SettingsFile::Batch batch(settings);
    if (settings.GetProfileInt(LinkData, Added, 0) != 1)
        return batch.end();
    const auto added = settings.GetProfileString(LinkData, AddedData, "");
    const auto replaced = settings.GetProfileString(GetData, "Data_Modify", "");
    const int modifying = settings.GetProfileInt(GetData, Modifying, 0);
    if (added != replaced && modifying == 1)
        eraseRecord(links.linkList, replaced);
    sortAndUnique(links.linkList);
    if (const auto at = std::lower_bound(links.linkList.begin(), links.linkList.end(), added);
        at == links.linkList.end() || *at != added)
        links.linkList.insert(at, added);

    settings.WriteProfileInt(LinkData, Count, static_cast<int>(links.linkList.size()));
    settings.WriteProfileString(LinkData, AddedData, "");
    settings.WriteProfileInt(LinkData, Added, 0);
    // The records go with the count: a count stored alone would name records that a run ending without
    // its exit handler never wrote.
    SaveLinks(links, settings);
    return endDurably(batch, settings);
}

bool RemoveLinkRecord(LinkStore &links, SettingsFile &settings)
{
    SettingsFile::Batch batch(settings);
    if (settings.GetProfileInt(LinkData, Deleted, 0) != 1)
        return batch.end();
    // An empty victim leaves "b_Deleted" at 1: the confirmed dialog had nothing to delete.
    const auto victim = settings.GetProfileString(GetData, Victim, "");
    if (victim.empty())
        return batch.end();
    eraseRecord(links.linkList, victim);
    sortAndUnique(links.linkList);

    settings.WriteProfileString(GetData, "Data_Modify", "");
    settings.WriteProfileInt(LinkData, Deleted, 0);
    // Stored at once, or a run ending without its exit handler would bring the link back.
    SaveLinks(links, settings);
    return endDurably(batch, settings);
}

std::vector<ShownLink> FindShownLink(SettingsFile &settings, std::string_view text)
{
    // One look at the file for the whole pass instead of one per key.
    SettingsFile::Batch snapshot(settings);
    std::vector<ShownLink> found;
    const int count = settings.GetProfileInt(GetData, ShownCount, 0);
    for (int i = 0; i < count; ++i) {
        auto source = settings.GetProfileString(GetData, numberedKey(ShownSource, i), "");
        auto target = settings.GetProfileString(GetData, numberedKey(ShownTarget, i), "");
        if (source == text)
            found.push_back({ std::move(source), std::move(target) });
    }
    return found;
}

} // namespace ostrel::links
