#include "settings/settingsfile.h"

#include "settings/settingsio.h"
#include "store/cp932.h"

#include <algorithm>
#include <cassert>
#include <climits>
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
    if (!m_document.set(section, key, value) && !m_unsaved)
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

// Rereads the file only when it is not the one last read or written, so that a read costs one stat().
// It does not look at all while this object holds changes the file lacks: rereading would drop them. So a
// batch, whose reads and writes are the many small steps it exists to make cheap, works from memory, and
// so do deferred writes and those a failed store left (a folder gone must not take the values with it).
void SettingsFile::refresh()
{
    if (m_unreadable || (m_loaded && (m_unsaved || m_batchDepth > 0)))
        return;
    struct stat status = {};
    FileStamp stamp;
    if (::stat(m_path.c_str(), &status) == 0)
        stamp = stampOf<FileStamp>(status);
    // A file that vanished (its folder removed, say) was not emptied: what this object holds stays, and
    // the next store writes it anew.
    if (m_loaded && (stamp == m_stamp || stamp == FileStamp {}))
        return;

    std::string bytes;
    bool exists = false;
    const auto problem = readSettingsFile(m_path, &bytes, &status, &exists);
    if (problem != Problem::None) {
        // Taken as empty, the next store would replace every stored link with nothing. What this object
        // already holds stays, and nothing of it is ever stored.
        m_unreadable = true;
        m_loaded = true;
        setProblem(problem);
        return;
    }
    m_document = IniDocument::parse(bytes);
    m_stamp = exists ? stampOf<FileStamp>(status) : FileStamp {};
    m_loaded = true;
}

bool SettingsFile::store()
{
    if (m_unreadable)
        return false;
    struct stat written = {};
    const auto problem = writeSettingsFile(m_path, m_document.serialize(), &written);
    setProblem(problem);
    if (problem != Problem::None)
        return false;
    m_stamp = stampOf<FileStamp>(written);
    m_unsaved = false;
    return true;
}

} // namespace ostrel::settings
