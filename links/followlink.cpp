#include "links/followlink.h"

#include <algorithm>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "links/linkstore.h"
#include "store/cp932.h"

namespace ostrel::links {

namespace {

std::optional<std::size_t> firstNamed(std::span<const std::string> names, std::string_view text)
{
    const auto found = std::find(names.begin(), names.end(), text);
    if (found == names.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - names.begin());
}

// The longest part first: two names side by side in one link span open the longer head.
template<typename PartOf>
std::optional<std::size_t> longestPart(std::span<const std::string> names, std::size_t length, PartOf partOf)
{
    for (std::size_t part = length; part-- > 1;) {
        if (const auto found = firstNamed(names, partOf(part)))
            return found;
    }
    return std::nullopt;
}

bool isDesktopEntryName(std::string_view path)
{
    constexpr std::string_view Suffix = ".desktop";
    return path.size() >= Suffix.size()
        && cp932::equalIgnoringAsciiCase(path.substr(path.size() - Suffix.size()), Suffix);
}

// The first bytes of the file, as many as `size` at most; empty when it cannot be read.
std::string firstBytes(const std::string &path, std::size_t size)
{
    // Without blocking: the name may have been given to a FIFO since it was looked at.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string bytes(size, '\0');
    const ssize_t got = ::read(fd, bytes.data(), size);
    ::close(fd);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

} // namespace

AutoLinkParts findAutoLinkParts(std::span<const std::string> names, std::string_view text)
{
    AutoLinkParts parts;
    parts.whole = firstNamed(names, text);
    if (parts.whole)
        return parts;
    parts.leading = longestPart(names, text.size(), [text](std::size_t n) { return text.substr(0, n); });
    if (parts.leading)
        parts.trailing
            = longestPart(names, text.size(), [text](std::size_t n) { return text.substr(text.size() - n); });
    return parts;
}

std::optional<std::string> manualLinkName(std::string_view target)
{
    if (!target.starts_with(FileLinkPrefix))
        return std::nullopt;
    std::string name(target.substr(FileLinkPrefix.size()));
    // A name that reaches out of manual_link opens nothing: the folder is the only place these links
    // may lead to. "/" (0x2F) is never the second byte of a double-byte character.
    if (name.empty() || name.find('/') != std::string::npos || name == ".." || name == ".")
        return std::nullopt;
    if (target.find('.') == std::string_view::npos)
        name += ".url";
    return name;
}

// The desktop runs what it takes for a program: a desktop entry launches its Exec line, and an executable
// or a script may be started instead of shown, whatever its name.
bool mayRunAsProgram(const std::string &path)
{
    struct stat status = {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    // Desktop entries are known by their name, in any case, as the desktop's type table knows them; a
    // symbolic link may name one either way.
    char *resolved = ::realpath(path.c_str(), nullptr);
    const bool desktopEntry = isDesktopEntryName(path) || (resolved && isDesktopEntryName(resolved));
    std::free(resolved);
    if (desktopEntry)
        return true;
    if ((status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
        return true;
    return firstBytes(path, 2) == "#!";
}

bool isOpenableAddress(std::string_view text)
{
    for (const std::string_view scheme : { "http:", "https:", "mailto:", "ftp:", "file:" }) {
        if (text.size() > scheme.size()
            && cp932::equalIgnoringAsciiCase(text.substr(0, scheme.size()), scheme))
            return true;
    }
    return false;
}

} // namespace ostrel::links
