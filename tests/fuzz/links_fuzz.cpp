// Starts from a settings file made of the input, loads the links as the program does at start-up, applies
// link commands the way the link dialog hands them over, and checks each step against a model of the link
// list: the list itself, the shown links and their copy, and what a fresh settings file on the same path
// reads back (so every command that must be durable is). Saving and loading in a new settings file, as
// the next run does, gives the same list.
//
// Input: the settings file's bytes, a NUL, then the script: a flags byte (deferred writes; the settings
// path a symbolic link; no file at all when the bytes are empty; a FIFO or a folder in the file's place)
// and up to 12 commands.
//
// Values lose their leading and trailing blanks and one pair of enclosing quotes when read back, and are
// cut at a line break when written; the model applies the same to what it expects back.

#include "fuzzcheck.h"
#include "links/linkstore.h"
#include "settings/settingsfile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace ostrel;
using fuzz::require;
using settings::SettingsFile;

constexpr std::string_view LinkData = "Link_Data";
constexpr std::string_view GetData = "Get_Data";
constexpr int MostRecordsModelled = 20000;
constexpr int MaxCommands = 12;

const fuzz::ScratchFolder &scratch()
{
    static const fuzz::ScratchFolder folder;
    return folder;
}

std::string readBack(std::string_view written)
{
    std::string_view value = written.substr(0, written.find_first_of("\r\n"));
    const auto first = value.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    value = value.substr(first, value.find_last_not_of(" \t") - first + 1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

std::string recordKey(std::size_t index)
{
    return "List for Link_Data" + std::to_string(index);
}

std::vector<std::string> sortedUnique(std::vector<std::string> list)
{
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

// The index of a record's key ("List for Link_Data" in any letter case, digits without leading zeros, below
// INT_MAX), -1 for another key.
long long recordIndexOf(std::string_view name)
{
    constexpr std::string_view Prefix = "list for link_data";
    if (name.size() <= Prefix.size() || name.size() > Prefix.size() + 10)
        return -1;
    for (std::size_t i = 0; i < Prefix.size(); ++i)
        if ((name[i] >= 'A' && name[i] <= 'Z' ? name[i] + 32 : name[i]) != Prefix[i])
            return -1;
    const auto digits = name.substr(Prefix.size());
    if (digits.find_first_not_of("0123456789") != std::string_view::npos
        || (digits.size() > 1 && digits[0] == '0'))
        return -1;
    const long long index = std::stoll(std::string(digits));
    return index < INT_MAX ? index : -1;
}

// The records a fresh settings file on the path holds, read one index at a time as the format says: the
// indexes below "count", but none above the highest record present, and all up to that one when "count" is
// no plain decimal number; none when that names more than the model reads.
std::optional<std::vector<std::string>> storedRecords(const std::string &path)
{
    SettingsFile reader(path);
    long long present = 0;
    for (const std::string &name : reader.keyNames(LinkData))
        present = std::max(present, recordIndexOf(name) + 1);
    const std::string stated = reader.GetProfileString(LinkData, "count", "");
    long long count = present;
    if (!stated.empty() && stated.find_first_not_of("0123456789") == std::string::npos)
        count = std::min<long long>(present, stated.size() > 12 ? present : std::stoll(stated));
    if (count > MostRecordsModelled)
        return std::nullopt;
    std::vector<std::string> records;
    for (int i = 0; i < count; ++i)
        records.push_back(reader.GetProfileString(LinkData, recordKey(static_cast<std::size_t>(i)), ""));
    return sortedUnique(std::move(records));
}

// What the next run reads of a list that is stored now.
std::vector<std::string> storedForm(const std::set<std::string> &model)
{
    std::vector<std::string> stored;
    for (const std::string &record : model)
        stored.push_back(readBack(record));
    return sortedUnique(std::move(stored));
}

void requireListIs(const links::LinkStore &links, const std::set<std::string> &model, const char *what)
{
    require(std::equal(links.linkList.begin(), links.linkList.end(), model.begin(), model.end()), what);
}

void requireStored(const std::string &path, const std::set<std::string> &model, const char *what)
{
    const auto stored = storedRecords(path);
    require(stored && *stored == storedForm(model), what);
}

class Script
{
public:
    Script(FuzzedDataProvider &input, const std::set<std::string> &model)
        : m_input(input)
        , m_model(model)
    {
    }

    // A record of the list, a new one made of three fields, or any text at all.
    std::string record()
    {
        switch (m_input.ConsumeIntegralInRange(0, 3)) {
        case 0:
            if (!m_model.empty()) {
                auto at = m_model.begin();
                std::advance(at, m_input.ConsumeIntegralInRange<std::size_t>(0, m_model.size() - 1));
                return *at;
            }
            [[fallthrough]];
        case 1: {
            static constexpr std::string_view Kinds[] = { "", "http://", "c-D+" };
            std::string made = m_input.ConsumeRandomLengthString(12);
            made += '\t';
            made += m_input.ConsumeRandomLengthString(12);
            if (m_input.ConsumeBool())
                made.append("\t").append(Kinds[m_input.ConsumeIntegralInRange(0, 2)]);
            made += m_input.ConsumeRandomLengthString(12);
            return made;
        }
        default:
            return m_input.ConsumeRandomLengthString(48);
        }
    }

    // A title: the beginning of a record, so that the shown links are not always none, or any text.
    std::string title()
    {
        std::string text = record();
        if (m_input.ConsumeBool())
            text.resize(std::min(text.size(), m_input.ConsumeIntegralInRange<std::size_t>(0, 16)));
        return text;
    }

    // The dialog's answer flags: mostly 1, sometimes another value, which the commands ignore.
    int flag()
    {
        return m_input.ConsumeIntegralInRange(0, 7) == 0 ? m_input.ConsumeIntegralInRange(-1, 2) : 1;
    }

private:
    FuzzedDataProvider &m_input;
    const std::set<std::string> &m_model;
};

void add(links::LinkStore &links, SettingsFile &settings, std::set<std::string> &model, Script &script)
{
    const std::string record = script.record();
    const int added = script.flag();
    const std::string modify = script.record();
    const bool modified = script.flag() == 1;
    {
        SettingsFile::Batch dialog(settings);
        settings.WriteProfileString(LinkData, "Added_Data", record);
        settings.WriteProfileInt(LinkData, "b_Added", added);
        settings.WriteProfileString(GetData, "Data_modify", modify);
        settings.WriteProfileInt(GetData, "Data_modified", modified ? 1 : 0);
    }
    require(links::AddLinkRecord(links, settings), "a link is added");
    if (added != 1) {
        requireListIs(links, model, "an answer without b_Added changes nothing");
        return;
    }
    if (readBack(record) != readBack(modify) && modified)
        model.erase(readBack(modify));
    model.insert(readBack(record));
    requireListIs(links, model, "the added record replaces the one modified");
    require(settings.GetProfileInt(LinkData, "b_Added", -1) == 0
            && settings.GetProfileString(LinkData, "Added_Data", "?").empty(),
        "the answer is taken once");
    requireStored(settings.path(), model, "an added link is stored at once");
}

void remove(links::LinkStore &links, SettingsFile &settings, std::set<std::string> &model, Script &script)
{
    const std::string victim = script.record();
    const int deleted = script.flag();
    {
        SettingsFile::Batch dialog(settings);
        settings.WriteProfileString(GetData, "Data_Delete", victim);
        settings.WriteProfileInt(LinkData, "b_Deleted", deleted);
    }
    require(links::RemoveLinkRecord(links, settings), "a link is removed");
    if (deleted != 1 || readBack(victim).empty()) {
        requireListIs(links, model, "a delete answer without a record changes nothing");
        return;
    }
    model.erase(readBack(victim));
    requireListIs(links, model, "the confirmed record is gone");
    require(settings.GetProfileInt(LinkData, "b_Deleted", -1) == 0, "the answer is taken once");
    requireStored(settings.path(), model, "a removed link is gone from the file at once");
}

void collect(
    links::LinkStore &links, SettingsFile &settings, const std::set<std::string> &model, Script &script)
{
    const std::string title = script.title();
    require(links::CollectShownLinks(links, settings, title), "the shown links are collected");
    std::vector<std::string> shown;
    for (const std::string &record : model)
        if (record.starts_with(title))
            shown.push_back(record);
    require(links.shownLinkList == shown, "the shown links are the records that begin with the title");
    require(settings.GetProfileInt(GetData, "Lk_Lt_Sz", -1) == static_cast<int>(shown.size()),
        "the copy's size is the number shown");
    std::vector<links::ShownLink> copy;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto fields = links::ParseLinkRecord(shown[i]);
        copy.push_back({ readBack(fields.source), readBack(fields.target) });
        require(settings.GetProfileString(GetData, "Data_Moto" + std::to_string(i), "") == copy.back().source
                && settings.GetProfileString(GetData, "Data_Saki" + std::to_string(i), "")
                    == copy.back().target,
            "the copy holds each shown record's source and target");
    }
    if (copy.empty())
        return;
    const std::string text = copy.front().source;
    std::vector<links::ShownLink> matching;
    for (const links::ShownLink &link : copy)
        if (link.source == text)
            matching.push_back(link);
    require(links::FindShownLink(settings, text) == matching, "a source finds every shown link it names");
}

void saveAndReload(links::LinkStore &links, SettingsFile &settings, const std::set<std::string> &model)
{
    require(links::SaveLinks(links, settings), "the links are saved");
    requireListIs(links, model, "saving keeps the list");
    requireStored(settings.path(), model, "the saved file holds the list");
    // The next run: a new settings file on the same path and a new list.
    SettingsFile next(settings.path());
    links::LinkStore reloaded;
    require(links::LoadLinks(reloaded, next), "the next run loads the links");
    require(reloaded.linkList == storedForm(model), "the next run reads the list that was saved");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const auto nul = std::min(input.find('\0'), input.size());
    const std::string_view ini = input.substr(0, nul);
    const std::string_view rest = input.substr(std::min(nul + 1, input.size()));
    FuzzedDataProvider script(reinterpret_cast<const std::uint8_t *>(rest.data()), rest.size());
    const auto flags = script.ConsumeIntegral<std::uint8_t>();

    scratch().empty();
    const std::string path = scratch().path() + "ost.ini";
    std::string file = path;
    if (flags & 2) {
        require(::mkdir((scratch().path() + "real").c_str(), 0755) == 0, "a folder for the link target");
        require(::symlink("real/ost.ini", path.c_str()) == 0, "the settings path can be a link");
        file = scratch().path() + "real/ost.ini";
    }
    if (flags & 24) {
        // A FIFO or a folder in the file's place is never read, waited on nor written: the links load
        // empty and every command that must store says that it could not.
        require((flags & 8 ? ::mkfifo(file.c_str(), 0644) : ::mkdir(file.c_str(), 0755)) == 0,
            "something other than a file can take the settings file's name");
        SettingsFile settings(path);
        settings.setDeferredWrites(flags & 1);
        links::LinkStore links;
        // Deferred, the load's hand-over values wait for the owner's flush, so only that can fail.
        const bool loaded = links::LoadLinks(links, settings);
        require(
            loaded == settings.deferredWrites() && links.linkList.empty(), "nothing loads from a non-file");
        require(!settings.flush(), "what cannot be stored is not reported as stored");
        require(settings.problem() == SettingsFile::Problem::NotAFile, "the problem names a non-file");
        settings.WriteProfileString(LinkData, "Added_Data", "a\tb\tc");
        settings.WriteProfileInt(LinkData, "b_Added", 1);
        require(!links::AddLinkRecord(links, settings) && !links::SaveLinks(links, settings),
            "a command that cannot store says so");
        struct stat status = {};
        require(::lstat(file.c_str(), &status) == 0
                && (flags & 8 ? S_ISFIFO(status.st_mode) : S_ISDIR(status.st_mode)),
            "the non-file is left as it was");
        return 0;
    }
    if (!ini.empty() || !(flags & 4)) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        require(fd >= 0 && ::write(fd, ini.data(), ini.size()) == static_cast<ssize_t>(ini.size()),
            "the settings file can be written");
        ::close(fd);
    }

    // The list the format names, read one index at a time before the load changes anything.
    const auto stored = storedRecords(path);

    SettingsFile settings(path);
    settings.setDeferredWrites(flags & 1);
    links::LinkStore links;
    require(links::LoadLinks(links, settings), "the links load");
    require(std::is_sorted(links.linkList.begin(), links.linkList.end())
            && std::adjacent_find(links.linkList.begin(), links.linkList.end()) == links.linkList.end(),
        "the loaded list is sorted and free of equal records");
    if (stored)
        require(links.linkList == *stored, "the load reads the records that count names");
    require(settings.GetProfileInt(LinkData, "b_Added", -1) == 0
            && settings.GetProfileInt(LinkData, "b_Deleted", -1) == 0
            && settings.GetProfileInt(GetData, "Data_modified", -1) == 0
            && settings.GetProfileString(GetData, "Data_Title", "?").empty()
            && settings.GetProfileString(GetData, "Data_Modify", "?").empty(),
        "the load resets the hand-over keys");

    std::set<std::string> model(links.linkList.begin(), links.linkList.end());
    Script commands(script, model);
    for (int i = 0; i < MaxCommands && script.remaining_bytes() > 0; ++i) {
        switch (script.ConsumeIntegralInRange(0, 3)) {
        case 0:
            add(links, settings, model, commands);
            break;
        case 1:
            remove(links, settings, model, commands);
            break;
        case 2:
            collect(links, settings, model, commands);
            break;
        default:
            saveAndReload(links, settings, model);
            break;
        }
        require(settings.problem() == SettingsFile::Problem::None,
            "the settings file is written without problems");
    }
    saveAndReload(links, settings, model);
    if (flags & 2) {
        struct stat status = {};
        require(
            ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode), "the settings link stays a link");
    }
    return 0;
}
