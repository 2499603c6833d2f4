#pragma once
// The user's links: the link records, their lists in memory and their form in the settings file.
//
// Contract:
// - A link record is CP932 bytes, never converted: title, tab, source, tab, target. The title names the
//   content the link was made in, the source is the text drawn as the link there, and the target's first
//   four bytes tell its kind ("http" a web address, "c-D+" a file of manual_link named by the rest,
//   anything else the title of a content). A record that does not hold two tabs is still a record; it
//   splits as ParseLinkRecord says.
// - linkList is kept sorted in byte order (unsigned bytes, a prefix first) and free of equal records after
//   every operation here; shownLinkList holds the records of one title in linkList order and is rebuilt,
//   never edited.
// - The settings file is the store between runs and the hand-over channel to the link dialog: section
//   "Link_Data" holds "count" and the records "List for Link_Data0", "List for Link_Data1"... in sorted
//   order; section "Get_Data" holds the dialog's hand-over values and the copy of shownLinkList
//   ("Lk_Lt_Sz", "Data_Moto"i, "Data_Saki"i). Keys left from a longer earlier list stay and are not read.
// - Numbers from the file are bounded by what they count before anything loops over them: the stored list
//   is read as SettingsFile::readList says (a "count" of 0 with records beside it is an empty list, as
//   every link deleted leaves it; "-5", "abc", "0x10" or an empty count take every record present, and
//   LoadLinks then writes "count" as that number). FindShownLink looks only at the "Data_Moto"/"Data_Saki"
//   indexes below "Lk_Lt_Sz" that the file holds.
// - A settings file put back while the program runs (a backup restored) is not written over: the
//   commands that store the list (AddLinkRecord, RemoveLinkRecord, SaveLinks) look at the file first, and
//   the list they go on with is the one the file holds now with the records this run added or removed
//   since its last store applied to it (the settings file merges them; see setListKeys there). linkList
//   then holds that list. Every other record is as the file has it.
// - The whole list (count and records) is stored after every change that AddLinkRecord or
//   RemoveLinkRecord makes, not only at exit, so a run that ends without its exit handler loses no link.
//   Each operation replaces the settings file once, atomically, before it returns, also when the
//   SettingsFile defers its writes: SaveLinks, AddLinkRecord and RemoveLinkRecord flush it (and so also
//   store the hand-over values written before them). LoadLinks and CollectShownLinks write only hand-over
//   values and leave them to the owner's flush in deferred mode. Inside a caller's Batch the file is
//   replaced when that batch ends.
// - The operations that write return false when the settings file could not be written
//   (SettingsFile::problem() tells why); linkList keeps the change and the values are still seen by later
//   reads of the same SettingsFile. A settings file that exists but cannot be read gives an empty list
//   at start-up and is never written. Nothing else fails.

#include "settings/settingsfile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::links {

inline constexpr std::string_view WebLinkPrefix = "http";
inline constexpr std::string_view FileLinkPrefix = "c-D+";

enum class LinkKind { Content, Web, File };

// The three fields of a record, as views into the record given to ParseLinkRecord.
struct LinkRecord
{
    std::string_view title;
    std::string_view source;
    std::string_view target;
    bool operator==(const LinkRecord &) const = default;
};

// Owned by the main window for the whole run.
struct LinkStore
{
    std::vector<std::string> linkList;
    std::vector<std::string> shownLinkList;
    // The settings file's listChanges() when linkList last matched the list it holds.
    std::uint64_t listChanges = 0;
};

// A shown link whose source matched, as read from the settings-file copy of shownLinkList.
struct ShownLink
{
    std::string source;
    std::string target;
    bool operator==(const ShownLink &) const = default;
};

// The title is the text before the first tab (empty when there is none), the source the text between the
// first and the second tab (empty when there is no second), the target all the rest, further tabs
// included. A record written with an empty target is read back without its last tab, so its former source
// becomes its target.
LinkRecord ParseLinkRecord(std::string_view record);
LinkKind linkKindOf(std::string_view target);

// Start-up: replaces linkList with the stored list (an index "count" names below the highest record present
// but the file lacks gives an empty record) and resets the hand-over keys. shownLinkList is left alone.
bool LoadLinks(LinkStore &links, settings::SettingsFile &settings);
// Sorts and de-duplicates linkList, then stores "count" and every record.
bool SaveLinks(LinkStore &links, settings::SettingsFile &settings);

// The index of the first record of linkList that is not less than the key (linkList.size() when none).
std::size_t FindLinkStart(const std::vector<std::string> &linkList, std::string_view key);
// Rebuilds shownLinkList from the records that begin with the title's bytes (so the title 癌 also takes
// the records made in 癌腫; an empty title takes every record) and writes its copy to "Get_Data".
bool CollectShownLinks(LinkStore &links, settings::SettingsFile &settings, std::string_view title);

// Applies the create/modify dialog's answer when "b_Added" is 1: adds "Added_Data", first removing
// "Data_Modify" when the dialog started from that record ("Data_modified" 1) and the record changed.
bool AddLinkRecord(LinkStore &links, settings::SettingsFile &settings);
// Applies the delete dialog's answer when "b_Deleted" is 1 and "Data_Delete" is not empty.
bool RemoveLinkRecord(LinkStore &links, settings::SettingsFile &settings);

// Every shown link, in index order, whose stored source equals the text byte for byte; callers that keep
// one value let the last one win. Indexes the file lacks are not looked at.
std::vector<ShownLink> FindShownLink(settings::SettingsFile &settings, std::string_view text);

} // namespace ostrel::links
