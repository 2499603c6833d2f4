#include "settings/settingsfile.h"

#include "store/cp932.h"

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    return text.substr(0, text.find_first_of("\r\n"));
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

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool readAll(int fd, std::string *bytes)
{
    char buffer[16384];
    for (;;) {
        const auto got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        bytes->append(buffer, static_cast<std::size_t>(got));
    }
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
    if (m_batchDepth > 0) {
        m_unsaved = true;
        return true;
    }
    m_unsaved = !store();
    return !m_unsaved;
}

std::vector<std::string> SettingsFile::keyNames(std::string_view section)
{
    refresh();
    return m_document.keyNames(section);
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
    if (--m_batchDepth > 0 || !m_unsaved)
        return true;
    m_unsaved = !store();
    return !m_unsaved;
}

// Rereads the file only when it is not the one last read or written, so that a read costs one stat().
// Inside a batch it does not look at all: rereading would drop the batch's writes, and the batch's reads
// and writes are the many small steps that the batch exists to make cheap.
void SettingsFile::refresh()
{
    if (m_batchDepth > 0 && m_loaded)
        return;
    struct stat status = {};
    FileStamp stamp;
    if (::stat(m_path.c_str(), &status) == 0)
        stamp = stampOf<FileStamp>(status);
    if (m_loaded && stamp == m_stamp)
        return;

    std::string bytes;
    if (stamp != FileStamp {}) {
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        const bool read = ::fstat(fd, &status) == 0 && readAll(fd, &bytes);
        ::close(fd);
        if (!read)
            return;
        stamp = stampOf<FileStamp>(status);
    }
    m_document = IniDocument::parse(bytes);
    m_stamp = stamp;
    m_loaded = true;
    m_unsaved = false;
}

bool SettingsFile::store()
{
    const std::string temporary = m_path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;

    struct stat status = {};
    bool written = true;
    if (::stat(m_path.c_str(), &status) == 0)
        written = ::fchmod(fd, status.st_mode & 07777) == 0;
    // The data must be on disk before the rename makes it the file, or a power cut could leave the new
    // name pointing at an empty file.
    written = written && writeAll(fd, m_document.serialize()) && ::fdatasync(fd) == 0
        && ::fstat(fd, &status) == 0;
    written = (::close(fd) == 0) && written;
    if (!written || ::rename(temporary.c_str(), m_path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    m_stamp = stampOf<FileStamp>(status);
    return true;
}

} // namespace ostrel::settings
