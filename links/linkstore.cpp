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

const settings::ListKeys &linkListKeys()
{
    static const settings::ListKeys keys { std::string(LinkData), std::string(Count),
        std::string(RecordKey) };
    return keys;
}

// The index of a shown link's key, "Data_Moto" or "Data_Saki" and an index without leading zeros below the
// count; -1 for any other key.
long long shownIndexOf(std::string_view name, int count)
{
    for (const auto prefix : { ShownSource, ShownTarget }) {
        if (name.size() <= prefix.size() || name.size() > prefix.size() + 10
            || !cp932::equalIgnoringAsciiCase(name.substr(0, prefix.size()), prefix))
            continue;
        const auto digits = name.substr(prefix.size());
        if (digits.size() > 1 && digits.front() == '0')
            return -1;
        long long index = 0;
        for (const char digit : digits) {
            if (digit < '0' || digit > '9')
                return -1;
            index = index * 10 + (digit - '0');
        }
        return index < count ? index : -1;
    }
    return -1;
}

// linkList follows the settings file: when a look at the file changed the list it holds since linkList last
// matched it (a file put back while the program runs), the settings file has merged this run's own
// additions and removals into the list it found there, and that list is the one to go on with. Otherwise
// linkList stays as it is, its records as written (the file reads a value back without its outer blanks).
void followStoredList(LinkStore &links, SettingsFile &settings)
{
    if (links.listChanges != settings.listChanges())
        links.linkList = settings.readList(linkListKeys()).items;
    links.listChanges = settings.listChanges();
}

// Before a command changes linkList: a look at the file, so that a list put there meanwhile is the one
// changed.
void takeStoredList(LinkStore &links, SettingsFile &settings)
{
    settings.setListKeys(linkListKeys());
    settings.rereadIfChanged();
    followStoredList(links, settings);
}

// Sorts and de-duplicates linkList, then writes "count" and every record.
void writeLinkList(LinkStore &links, SettingsFile &settings)
{
    takeStoredList(links, settings);
    sortAndUnique(links.linkList);
    settings.WriteProfileInt(LinkData, Count, static_cast<int>(links.linkList.size()));
    for (std::size_t i = 0; i < links.linkList.size(); ++i)
        settings.WriteProfileString(
            LinkData, numberedKey(RecordKey, static_cast<long long>(i)), links.linkList[i]);
}

// The commands that change records make them durable before they return, also when the object defers its
// other writes; the pending hand-over values go to the file with them. A store that found the file
// changed once more has merged the list again.
bool endDurably(SettingsFile::Batch &batch, LinkStore &links, SettingsFile &settings)
{
    const bool stored = batch.end() && settings.flush();
    followStoredList(links, settings);
    return stored;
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
    settings.setListKeys(linkListKeys());
    settings.WriteProfileInt(LinkData, Added, 0);
    auto stored = settings.readList(linkListKeys());
    links.linkList = std::move(stored.items);
    links.listChanges = settings.listChanges();
    // A count that is no plain number is written as the number of records read, so that the window's test
    // whether any link exists (a count of 0) and the next run read what this run reads.
    if (!stored.countIsPlain && stored.indexes > 0)
        settings.WriteProfileInt(LinkData, Count, stored.indexes);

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
    SettingsFile::Batch batch(settings);
    writeLinkList(links, settings);
    return endDurably(batch, links, settings);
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
    takeStoredList(links, settings);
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
    writeLinkList(links, settings);
    return endDurably(batch, links, settings);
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
    takeStoredList(links, settings);
    eraseRecord(links.linkList, victim);
    sortAndUnique(links.linkList);

    settings.WriteProfileString(GetData, "Data_Modify", "");
    settings.WriteProfileInt(LinkData, Deleted, 0);
    // Stored at once, or a run ending without its exit handler would bring the link back.
    writeLinkList(links, settings);
    return endDurably(batch, links, settings);
}

std::vector<ShownLink> FindShownLink(SettingsFile &settings, std::string_view text)
{
    // One look at the file for the whole pass instead of one per key.
    SettingsFile::Batch snapshot(settings);
    std::vector<ShownLink> found;
    const int count = settings.GetProfileInt(GetData, ShownCount, 0);
    if (count <= 0)
        return found;
    // The count comes from the file (up to 2^31 - 1 when edited by hand): only the indexes below it that
    // the file holds are looked at. One that it lacks would read as a link of empty source and target,
    // which no text drawn as a link has.
    std::vector<long long> indexes;
    for (const auto &name : settings.keyNames(GetData)) {
        if (const auto index = shownIndexOf(name, count); index >= 0)
            indexes.push_back(index);
    }
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    for (const long long i : indexes) {
        auto source = settings.GetProfileString(GetData, numberedKey(ShownSource, i), "");
        auto target = settings.GetProfileString(GetData, numberedKey(ShownTarget, i), "");
        if (source == text)
            found.push_back({ std::move(source), std::move(target) });
    }
    return found;
}

} // namespace ostrel::links
