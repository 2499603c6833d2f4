/*
 * Keeps an INI file in memory as a list of lines and reads or writes single keys in it. Each
 * profile call first runs refresh(), which parses the file again when its stamp has changed; reads
 * then use Find(), while writes use Set() and store(), which replaces the whole file. Lines are
 * edited in place, so comments and unknown keys survive a write. m_unsaved remembers a failed
 * store() so that a later write tries again.
 */
#include "app/settingsfile.h"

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

bool isLeadByte(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

unsigned char foldAscii(unsigned char b)
{
    return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b - 'A' + 'a') : b;
}

// ASCII case folding that leaves double-byte characters alone: the second byte of 心 (0x90 0x53) is an
// 'S', and folding it would make 心 equal to 0x90 0x73, another character.
bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        // Both bytes of a double-byte character must match exactly; the extra step keeps the
        // second from being folded as a letter. A lead byte at the very end is compared alone.
        if (isLeadByte(ca)) {
            if (ca != cb || (i + 1 < a.size() && a[i + 1] != b[i + 1]))
                return false;
            ++i;
        } else if (foldAscii(ca) != foldAscii(cb)) {
            return false;
        }
    }
    return true;
}

std::string_view trimBlanks(std::string_view text)
{
    const auto first = text.find_first_not_of(Blanks);
    // An all-blank text must stop here: npos as a start position would make substr throw.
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
    // Dropping one matching pair of outer quotes lets a value keep blanks at its ends. The length
    // test leaves a lone quote as it is.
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
    // Without a ']' rfind returns npos and the name runs to the end of the line, so "[His" counts
    // as a header for His.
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
    // The position counts from the untrimmed line, because callers cut the stored line with it.
    // The first '=' ends the key: a=b=c is key a with value b=c.
    if (*equals == std::string_view::npos)
        return false;
    *name = trimBlanks(line.substr(0, *equals));
    return !name->empty();
}

struct Location
{
    static constexpr auto None = std::string_view::npos;
    std::size_t section = None; // the line of the section's (first) header
    std::size_t key = None; // the key's line
    std::size_t equals = None; // the position of '=' in the key's line
    std::size_t insertAt = None; // where a new key of the section goes
};

// Searches just the first section of that name, since the next header ends the loop. insertAt
// moves past key lines but not past comments or blanks. With the lines [His], Times=3, a blank
// line and [View], a new key of His gets insertAt 2, ahead of the blank line.
Location locate(const std::vector<std::string> &lines, std::string_view section, std::string_view key)
{
    Location found;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view name;
        if (sectionName(lines[i], &name)) {
            if (found.section != Location::None)
                break;
            if (equalsIgnoreAsciiCase(name, section)) {
                found.section = i;
                found.insertAt = i + 1;
            }
            continue;
        }
        std::size_t equals = 0;
        if (found.section == Location::None || !keyName(lines[i], &name, &equals))
            continue;
        if (equalsIgnoreAsciiCase(name, key)) {
            found.key = i;
            found.equals = equals;
            break;
        }
        found.insertAt = i + 1;
    }
    return found;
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
    // write() may take fewer bytes than offered, so the rest is offered again. A result of 0
    // counts as failure, or the loop could spin.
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

// Reads an optional sign and the digits after it and stops at the first other character: -12px
// gives -12, and text without leading digits gives 0.
int parseLeadingInt(std::string_view text)
{
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        ++i;
    long long magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        // Clamping keeps the next multiplication within long long and leaves room for INT_MIN:
        // -9999999999 gives -2147483648, and the same digits without the sign give 2147483647.
        if (magnitude > static_cast<long long>(INT_MAX) + 1)
            magnitude = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        return static_cast<int>(-magnitude);
    return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

} // namespace

IniDocument IniDocument::Parse(std::string_view bytes)
{
    IniDocument document;
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        auto line = bytes.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        document.m_lines.emplace_back(line);
        // The last line has no line feed; without this break npos + 1 would wrap to 0 and the same
        // line would be added without end.
        if (end == std::string_view::npos)
            break;
        bytes.remove_prefix(end + 1);
    }
    return document;
}

std::string IniDocument::Serialize() const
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

bool IniDocument::Find(std::string_view section, std::string_view key, std::string *value) const
{
    const auto found = locate(m_lines, trimBlanks(section), trimBlanks(key));
    if (found.key == Location::None)
        return false;
    if (value)
        *value = readBack(std::string_view(m_lines[found.key]).substr(found.equals + 1));
    return true;
}

bool IniDocument::Set(std::string_view section, std::string_view key, std::string_view value)
{
    // Each part is cut at its first line break, since a break inside it would add lines of its own
    // to the file.
    section = trimBlanks(firstLine(section));
    key = trimBlanks(firstLine(key));
    value = firstLine(value);
    assert(!key.empty() && key.find('=') == std::string_view::npos && key.front() != ';' && key.front() != '['
        && "a key that could not be read back");

    const auto found = locate(m_lines, section, key);
    if (found.key != Location::None) {
        auto &line = m_lines[found.key];
        // The raw text after '=' is compared, so "Times= 3" differs from 3 and is rewritten. False
        // tells the caller that nothing changed.
        if (std::string_view(line).substr(found.equals + 1) == value)
            return false;
        line.replace(found.equals + 1, std::string::npos, value);
        return true;
    }

    std::string keyLine;
    keyLine.reserve(key.size() + 1 + value.size());
    keyLine.append(key).append("=").append(value);
    if (found.section != Location::None) {
        m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(found.insertAt), std::move(keyLine));
        return true;
    }
    if (!m_lines.empty() && !trimBlanks(m_lines.back()).empty())
        m_lines.emplace_back();
    m_lines.push_back("[" + std::string(section) + "]");
    m_lines.push_back(std::move(keyLine));
    return true;
}

SettingsFile::SettingsFile(std::string path)
    : m_path(std::move(path))
{
}

int SettingsFile::GetProfileInt(std::string_view section, std::string_view key, int defaultValue)
{
    refresh();
    std::string value;
    // A missing key and an empty value both give the default, but text without a number gives 0.
    // GetProfileString() differs: it returns an empty value as it is.
    if (!m_document.Find(section, key, &value) || value.empty())
        return defaultValue;
    return parseLeadingInt(value);
}

std::string SettingsFile::GetProfileString(
    std::string_view section, std::string_view key, std::string_view defaultValue)
{
    refresh();
    std::string value;
    if (!m_document.Find(section, key, &value))
        return std::string(defaultValue);
    return value;
}

bool SettingsFile::WriteProfileInt(std::string_view section, std::string_view key, int value)
{
    return WriteProfileString(section, key, std::to_string(value));
}

bool SettingsFile::WriteProfileString(std::string_view section, std::string_view key, std::string_view value)
{
    // Refreshing first keeps changes another program made to the file, because store() writes out
    // the whole document.
    refresh();
    // Set() must come first, as it makes the change. An unchanged value costs no write unless an
    // earlier store() failed and the document still holds changes the file lacks.
    if (!m_document.Set(section, key, value) && !m_unsaved)
        return true;
    m_unsaved = !store();
    return !m_unsaved;
}

// Rereads the file only when it is not the one last read or written, so that a read costs one stat().
void SettingsFile::refresh()
{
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
        // The stamp is taken from the opened file, as the path may have been given another file
        // since stat().
        stamp = stampOf<FileStamp>(status);
    }
    m_document = IniDocument::Parse(bytes);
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

    // The new file takes over the old one's permission bits; without an old file, 0666 less the
    // umask holds.
    struct stat status = {};
    bool written = true;
    if (::stat(m_path.c_str(), &status) == 0)
        written = ::fchmod(fd, status.st_mode & 07777) == 0;
    // The data must be on disk before the rename makes it the file, or a power cut could leave the new
    // name pointing at an empty file.
    written = written && writeAll(fd, m_document.Serialize()) && ::fdatasync(fd) == 0
        && ::fstat(fd, &status) == 0;
    written = (::close(fd) == 0) && written;
    if (!written || ::rename(temporary.c_str(), m_path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // rename() keeps inode, size and modification time, so the next refresh() recognises this file
    // and skips the reread.
    m_stamp = stampOf<FileStamp>(status);
    return true;
}

} // namespace ostrel::settings
