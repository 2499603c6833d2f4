#include "settings/settingsfile.h"

#include "settings/settingsio.h"
#include "store/cp932.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <iterator>
#include <optional>
#include <utility>

#include <sys/stat.h>

namespace ostrel::settings {

namespace {

constexpr std::string_view Blanks = " \t";

std::string_view trimBlanks(std::string_view text)
{
    const auto first = text.find_first_not_of(Blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(Blanks) - first + 1);
}

// Neither a space, a tab, a quote nor CR or LF can be the second byte of a double-byte character, so
// these byte-wise scans never split one.
std::string_view firstLine(std::string_view text)
{
    // Two single-byte finds: find_first_of asks, byte by byte, whether the byte is in the set, and every
    // value of every write passes here.
    return text.substr(0, std::min(text.find('\r'), text.find('\n')));
}

std::string_view readBack(std::string_view raw)
{
    const auto value = trimBlanks(raw);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// The name of a section header line, or false. The last ']' closes the name: ']' (0x5D) may be the
// second byte of a double-byte character inside it.
bool sectionName(std::string_view line, std::string_view *name)
{
    const auto text = trimBlanks(line);
    if (text.empty() || text.front() != '[')
        return false;
    const auto close = text.rfind(']');
    *name = trimBlanks(close == 0 ? text.substr(1) : text.substr(1, close - 1));
    return true;
}

// The key of a key line and the position of its '=', or false for comments and lines without '='.
bool keyName(std::string_view line, std::string_view *name, std::size_t *equals)
{
    const auto text = trimBlanks(line);
    if (text.empty() || text.front() == ';')
        return false;
    *equals = line.find('=');
    if (*equals == std::string_view::npos)
        return false;
    *name = trimBlanks(line.substr(0, *equals));
    return !name->empty();
}

// Stamp is SettingsFile::FileStamp, private to the class and so named only by its members.
template<class Stamp> Stamp stampOf(const struct stat &status)
{
    return { static_cast<long long>(status.st_dev), static_cast<long long>(status.st_ino),
        static_cast<long long>(status.st_size),
        static_cast<long long>(status.st_mtim.tv_sec) * 1'000'000'000LL + status.st_mtim.tv_nsec };
}

int parseLeadingInt(std::string_view text)
{
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        ++i;
    long long magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > static_cast<long long>(INT_MAX) + 1)
            magnitude = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        return static_cast<int>(-magnitude);
    return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

// The names compared without regard to ASCII letter case, as cp932::equalIgnoringAsciiCase does, but
// without making folded copies: every record written asks whether it is a list item. While the name looked
// for is ASCII, a byte by byte fold is exact.
bool sameName(std::string_view name, std::string_view wanted)
{
    if (name.size() != wanted.size())
        return false;
    if (name == wanted)
        return true;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto mine = static_cast<unsigned char>(name[i]);
        const auto other = static_cast<unsigned char>(wanted[i]);
        // A double-byte character: its second byte is not folded.
        if (other >= 0x80)
            return cp932::equalIgnoringAsciiCase(name, wanted);
        if (mine == other)
            continue;
        const auto lower = static_cast<unsigned char>(mine | 0x20);
        if ((mine ^ other) != 0x20 || lower < 'a' || lower > 'z')
            return false;
    }
    return true;
}

// A count that is a plain decimal number, as a list is always stored with (taken up to INT_MAX).
std::optional<int> plainCount(std::string_view value)
{
    if (value.empty())
        return std::nullopt;
    long long number = 0;
    for (const char digit : value) {
        if (digit < '0' || digit > '9')
            return std::nullopt;
        number = std::min<long long>(number * 10 + (digit - '0'), INT_MAX);
    }
    return static_cast<int>(number);
}

// The index of a list item's key: the prefix (letter case aside) and a decimal index without leading zeros,
// below INT_MAX so that an int count can name it; -1 for any other key. Digits are never the second byte
// of a double-byte character.
long long itemIndexOf(std::string_view name, std::string_view prefix)
{
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 10
        || !sameName(name.substr(0, prefix.size()), prefix))
        return -1;
    const auto digits = name.substr(prefix.size());
    if (digits.size() > 1 && digits.front() == '0')
        return -1;
    long long index = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9')
            return -1;
        index = index * 10 + (digit - '0');
    }
    return index < INT_MAX ? index : -1;
}

std::string itemKey(const ListKeys &keys, std::size_t index)
{
    return keys.itemPrefix + std::to_string(index);
}

void sortUnique(std::vector<std::string> &items)
{
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
}

// The count is bounded by the items present, so that a count from a hand-edited file (up to 2^31 - 1)
// costs nothing, and a count that is no plain number hides no item, which the next store of the list would
// write over. A plain 0 with items beside it is an empty list: every item removed leaves it so.
StoredList listOf(const IniDocument &document, const ListKeys &keys)
{
    StoredList list;
    std::string value;
    const auto stated = document.find(keys.section, keys.count, &value) ? plainCount(value) : std::nullopt;
    const auto names = document.keyNames(keys.section);
    long long highest = -1;
    for (const auto &name : names)
        highest = std::max(highest, itemIndexOf(name, keys.itemPrefix));
    const int present = static_cast<int>(highest + 1);
    list.countIsPlain = stated.has_value();
    list.indexes = stated ? std::min(*stated, present) : present;

    const auto itemAt = [&](std::size_t index) {
        std::string item;
        document.find(keys.section, itemKey(keys, index), &item);
        return item;
    };
    if (static_cast<std::size_t>(list.indexes) <= names.size()) {
        list.items.reserve(static_cast<std::size_t>(list.indexes));
        for (int i = 0; i < list.indexes; ++i)
            list.items.push_back(itemAt(static_cast<std::size_t>(i)));
    } else {
        // More indexes than the section has keys: some of them are missing and all of those read as the
        // same empty item, so one empty item and the items present make the same set.
        list.items.emplace_back();
        for (const auto &name : names) {
            const auto index = itemIndexOf(name, keys.itemPrefix);
            if (index >= 0 && index < list.indexes)
                list.items.push_back(itemAt(static_cast<std::size_t>(index)));
        }
    }
    sortUnique(list.items);
    return list;
}

// The file's items, less those this object removed and with those it added, both told from the base.
std::vector<std::string> mergeItems(const std::vector<std::string> &theirs,
    const std::vector<std::string> &base, const std::vector<std::string> &mine)
{
    std::vector<std::string> removed, added, kept, merged;
    std::set_difference(base.begin(), base.end(), mine.begin(), mine.end(), std::back_inserter(removed));
    std::set_difference(mine.begin(), mine.end(), base.begin(), base.end(), std::back_inserter(added));
    std::set_difference(
        theirs.begin(), theirs.end(), removed.begin(), removed.end(), std::back_inserter(kept));
    std::set_union(kept.begin(), kept.end(), added.begin(), added.end(), std::back_inserter(merged));
    return merged;
}

} // namespace

IniDocument::IniDocument(const IniDocument &other)
    : m_lines(other.m_lines)
{
    rebuildIndex();
}

IniDocument &IniDocument::operator=(const IniDocument &other)
{
    if (this != &other) {
        m_lines = other.m_lines;
        rebuildIndex();
    }
    return *this;
}

IniDocument IniDocument::parse(std::string_view bytes)
{
    IniDocument document;
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        auto line = bytes.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        document.m_lines.emplace_back(line);
        if (end == std::string_view::npos)
            break;
        bytes.remove_prefix(end + 1);
    }
    document.rebuildIndex();
    return document;
}

// A section's keys run from its header to the next header of any name. A later header of a name already
// seen opens a block that no read or write reaches: the first section of a name is the one that counts.
void IniDocument::rebuildIndex()
{
    m_sections.clear();
    Section *current = nullptr;
    for (auto line = m_lines.begin(); line != m_lines.end(); ++line) {
        std::string_view name;
        if (sectionName(*line, &name)) {
            const auto [at, added]
                = m_sections.try_emplace(cp932::foldAsciiCase(name), Section { line, line, {} });
            current = added ? &at->second : nullptr;
            continue;
        }
        std::size_t equals = 0;
        if (current && keyName(*line, &name, &equals)) {
            current->lastKey = line;
            current->keys.try_emplace(cp932::foldAsciiCase(name), line);
        }
    }
}

std::string IniDocument::serialize() const
{
    std::size_t size = 0;
    for (const auto &line : m_lines)
        size += line.size() + 2;
    std::string bytes;
    bytes.reserve(size);
    for (const auto &line : m_lines) {
        bytes += line;
        bytes += "\r\n";
    }
    return bytes;
}

const IniDocument::Line *IniDocument::findKey(std::string_view section, std::string_view key) const
{
    const auto found = m_sections.find(cp932::foldAsciiCase(section));
    if (found == m_sections.end())
        return nullptr;
    const auto line = found->second.keys.find(cp932::foldAsciiCase(key));
    return line == found->second.keys.end() ? nullptr : &line->second;
}

bool IniDocument::find(std::string_view section, std::string_view key, std::string *value) const
{
    const auto line = findKey(trimBlanks(section), trimBlanks(key));
    if (!line)
        return false;
    if (value) {
        const std::string_view text = **line;
        *value = readBack(text.substr(text.find('=') + 1));
    }
    return true;
}

bool IniDocument::set(std::string_view section, std::string_view key, std::string_view value)
{
    section = trimBlanks(firstLine(section));
    key = trimBlanks(firstLine(key));
    value = firstLine(value);
    assert(!key.empty() && key.find('=') == std::string_view::npos && key.front() != ';' && key.front() != '['
        && "a key that could not be read back");

    if (const auto line = findKey(section, key)) {
        auto &text = **line;
        const auto equals = text.find('=');
        if (std::string_view(text).substr(equals + 1) == value)
            return false;
        text.replace(equals + 1, std::string::npos, value);
        return true;
    }

    std::string keyLine;
    keyLine.reserve(key.size() + 1 + value.size());
    keyLine.append(key).append("=").append(value);
    auto found = m_sections.find(cp932::foldAsciiCase(section));
    if (found == m_sections.end()) {
        if (!m_lines.empty() && !trimBlanks(m_lines.back()).empty())
            m_lines.emplace_back();
        const auto header = m_lines.insert(m_lines.end(), "[" + std::string(section) + "]");
        found = m_sections.try_emplace(cp932::foldAsciiCase(section), Section { header, header, {} }).first;
    }
    auto &target = found->second;
    target.lastKey = m_lines.insert(std::next(target.lastKey), std::move(keyLine));
    target.keys.try_emplace(cp932::foldAsciiCase(key), target.lastKey);
    return true;
}

std::vector<std::string> IniDocument::keyNames(std::string_view section) const
{
    std::vector<std::string> names;
    const auto found = m_sections.find(cp932::foldAsciiCase(trimBlanks(section)));
    if (found == m_sections.end())
        return names;
    const auto &keys = found->second.keys;
    for (auto line = std::next(found->second.header); line != m_lines.end(); ++line) {
        std::string_view name;
        std::size_t equals = 0;
        if (sectionName(*line, &name))
            break;
        if (!keyName(*line, &name, &equals))
            continue;
        // Only the first line of a name is reachable; later spellings of it are not listed again.
        const auto indexed = keys.find(cp932::foldAsciiCase(name));
        if (indexed != keys.end() && indexed->second == line)
            names.emplace_back(name);
    }
    return names;
}

SettingsFile::SettingsFile(std::string path)
    : m_path(std::move(path))
{
}

int SettingsFile::GetProfileInt(std::string_view section, std::string_view key, int defaultValue)
{
    refresh();
    std::string value;
    if (!m_document.find(section, key, &value) || value.empty())
        return defaultValue;
    return parseLeadingInt(value);
}

std::string SettingsFile::GetProfileString(
    std::string_view section, std::string_view key, std::string_view defaultValue)
{
    refresh();
    std::string value;
    if (!m_document.find(section, key, &value))
        return std::string(defaultValue);
    return value;
}

bool SettingsFile::WriteProfileInt(std::string_view section, std::string_view key, int value)
{
    return WriteProfileString(section, key, std::to_string(value));
}

bool SettingsFile::WriteProfileString(std::string_view section, std::string_view key, std::string_view value)
{
    refresh();
    if (!noteWrite(section, key, value) && !m_unsaved)
        return true;
    m_unsaved = true;
    if (m_batchDepth > 0 || m_deferred)
        return true;
    return store();
}

std::vector<std::string> SettingsFile::keyNames(std::string_view section)
{
    refresh();
    return m_document.keyNames(section);
}

void SettingsFile::setListKeys(const ListKeys &keys)
{
    if (m_list != keys)
        m_list = keys;
}

StoredList SettingsFile::readList(const ListKeys &keys)
{
    refresh();
    return listOf(m_document, keys);
}

bool SettingsFile::rereadIfChanged()
{
    return readIfChanged();
}

bool SettingsFile::isListKey(std::string_view section, std::string_view key) const
{
    if (!m_list || !sameName(section, m_list->section))
        return false;
    if (!key.empty() && key.back() >= '0' && key.back() <= '9')
        return itemIndexOf(key, m_list->itemPrefix) >= 0;
    return sameName(key, m_list->count);
}

// Sets the value and remembers the write for a merge with a file changed on disk; false when the value
// was already the one held.
bool SettingsFile::noteWrite(std::string_view section, std::string_view key, std::string_view value)
{
    // The list is merged as a whole, against the list of the file as this object last read or wrote it.
    // Its items are most of the writes there are, so they are told by their names as given.
    if (isListKey(section, key))
        return m_document.set(section, key, value);
    section = trimBlanks(firstLine(section));
    key = trimBlanks(firstLine(key));
    auto name = cp932::foldAsciiCase(section);
    name += '\n';
    name += cp932::foldAsciiCase(key);
    const auto [at, added] = m_writeIndex.try_emplace(std::move(name), m_writes.size());
    if (added)
        m_writes.push_back({ std::string(section), std::string(key), std::string(value) });
    else
        m_writes[at->second].value = value;
    return m_document.set(section, key, value);
}

bool SettingsFile::flush()
{
    if (!m_unsaved)
        return true;
    if (m_batchDepth > 0) {
        m_flushAtBatchEnd = true;
        return true;
    }
    return store();
}

std::optional<SettingsFile::Problem> SettingsFile::takeNewProblem()
{
    if (!m_problemIsNew)
        return std::nullopt;
    m_problemIsNew = false;
    return m_problem;
}

void SettingsFile::setProblem(Problem problem)
{
    if (problem == m_problem)
        return;
    m_problem = problem;
    m_problemIsNew = problem != Problem::None;
}

SettingsFile::Batch::Batch(SettingsFile &settings)
    : m_settings(&settings)
{
    settings.beginBatch();
}

SettingsFile::Batch::~Batch()
{
    end();
}

bool SettingsFile::Batch::end()
{
    if (m_settings) {
        m_result = m_settings->endBatch();
        m_settings = nullptr;
    }
    return m_result;
}

// The batch starts from the file as it is now; from here on the object works from memory.
void SettingsFile::beginBatch()
{
    if (m_batchDepth == 0)
        refresh();
    ++m_batchDepth;
}

bool SettingsFile::endBatch()
{
    assert(m_batchDepth > 0 && "a batch ended twice");
    if (--m_batchDepth > 0)
        return true;
    const bool flushAsked = std::exchange(m_flushAtBatchEnd, false);
    if (!m_unsaved || (m_deferred && !flushAsked))
        return true;
    return store();
}

// Looks at the file only when this object holds nothing the file lacks, so that a read costs one stat()
// and a batch, whose reads and writes are the many small steps it exists to make cheap, works from
// memory; so do deferred writes and those a failed store left. Those are merged into the file when it is
// read before the next store.
void SettingsFile::refresh()
{
    if (m_unreadable || (m_loaded && (m_unsaved || m_batchDepth > 0)))
        return;
    readIfChanged();
}

bool SettingsFile::readIfChanged()
{
    if (m_unreadable)
        return false;
    if (!m_loaded)
        removeStaleTemporaries(m_path);
    struct stat status = {};
    FileStamp stamp;
    if (::stat(m_path.c_str(), &status) == 0)
        stamp = stampOf<FileStamp>(status);
    // A file that vanished (its folder removed, say) was not emptied: what this object holds stays, and
    // the next store writes it anew.
    if (m_loaded && (stamp == m_stamp || stamp == FileStamp {}))
        return true;

    // With nothing pending, this object's writes since its last store only repeated values the file held:
    // the file's new values stand.
    if (!m_unsaved)
        forgetWrites();
    std::string bytes;
    bool exists = false;
    const auto problem = readSettingsFile(m_path, &bytes, &status, &exists);
    if (problem != Problem::None) {
        // Taken as empty, the next store would replace every stored link with nothing. What this object
        // already holds stays, and nothing of it is ever stored.
        m_unreadable = true;
        m_loaded = true;
        setProblem(problem);
        return false;
    }
    adopt(std::move(bytes), exists ? stampOf<FileStamp>(status) : FileStamp {});
    m_loaded = true;
    return true;
}

// The file's text becomes this object's, with this object's own writes since its last store applied to
// it: its values of the keys it wrote, and its additions to and removals from the declared list.
void SettingsFile::adopt(std::string bytes, const FileStamp &stamp)
{
    auto theirs = IniDocument::parse(bytes);
    std::optional<std::vector<std::string>> mine;
    std::optional<std::vector<std::string>> merged;
    if (m_list && m_loaded) {
        mine = listOf(m_document, *m_list).items;
        // The list as this object last read or wrote it: what it added and removed since is told from it.
        const auto base = listOf(IniDocument::parse(m_fileBytes), *m_list).items;
        if (*mine != base)
            merged = mergeItems(listOf(theirs, *m_list).items, base, *mine);
    }
    for (const auto &write : m_writes)
        theirs.set(write.section, write.key, write.value);
    if (merged) {
        theirs.set(m_list->section, m_list->count, std::to_string(merged->size()));
        for (std::size_t i = 0; i < merged->size(); ++i)
            theirs.set(m_list->section, itemKey(*m_list, i), (*merged)[i]);
    }
    if (mine && listOf(theirs, *m_list).items != *mine)
        ++m_listChanges;
    m_unsaved = (!m_writes.empty() || merged) && theirs.serialize() != bytes;
    m_document = std::move(theirs);
    m_fileBytes = std::move(bytes);
    m_stamp = stamp;
}

bool SettingsFile::store()
{
    // A file changed on disk is read first, so that the store keeps what was put there.
    if (!readIfChanged())
        return false;
    if (!m_unsaved) {
        stored(m_stamp);
        return true;
    }
    struct stat written = {};
    auto bytes = m_document.serialize();
    const auto problem = writeSettingsFile(m_path, bytes, &written);
    setProblem(problem);
    if (problem != Problem::None)
        return false;
    m_fileBytes = std::move(bytes);
    stored(stampOf<FileStamp>(written));
    return true;
}

SettingsFile::Problem SettingsFile::saveAs(const std::string &path)
{
    refresh();
    struct stat written = {};
    return writeSettingsFile(path, m_document.serialize(), &written);
}

void SettingsFile::stored(const FileStamp &stamp)
{
    m_stamp = stamp;
    m_unsaved = false;
    forgetWrites();
}

void SettingsFile::forgetWrites()
{
    m_writes.clear();
    m_writeIndex.clear();
}

} // namespace ostrel::settings
