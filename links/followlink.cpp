#include "links/followlink.h"

#include <algorithm>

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
