#pragma once
// Following a link of the content box: which auto_link files a clicked text opens, and the checks a
// target passes before it is handed to the desktop.
//
// Contract:
// - Texts and names are CP932 bytes; lengths and parts are counted in bytes (a part may cut a double-byte
//   character in two; such a part simply names no file). Names are the auto_link titles in list order.
// - findAutoLinkParts: the first name, in list order, equal to the whole text; when there is none, the
//   first name equal to the longest leading part (shorter than the text) and, when one was found, the
//   first name equal to the longest trailing part. A text of one byte has no parts.
// - manualLinkName: the file name a file link's target names (the target without "c-D+"), with ".url"
//   added when the target holds no "." at all; none when the name would leave the manual_link folder
//   (a "/" in it, or a ".." part) or is empty.
// - isOpenableAddress: the text is an address of one of the schemes handed to the desktop (http, https,
//   mailto, ftp, file, ASCII letters in any case, then ":").
// - mayRunAsProgram: the path (on-disk bytes, symbolic links followed) names a regular file that the
//   desktop's opener may run rather than show: a desktop entry (a name ending in ".desktop", in any case:
//   the name given or that of the file a symbolic link leads to), a file with any execute bit, or a script
//   (its first two bytes "#!"). A folder, a missing path or anything else that is no regular file is not;
//   only a regular file is read, and only its first bytes.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ostrel::links {

struct AutoLinkParts
{
    std::optional<std::size_t> whole; // index of the name equal to the whole text
    std::optional<std::size_t> leading; // else: the name of the longest leading part
    std::optional<std::size_t>
        trailing; // and the name of the longest trailing part, when there is a leading one
};

AutoLinkParts findAutoLinkParts(std::span<const std::string> names, std::string_view text);

std::optional<std::string> manualLinkName(std::string_view target);

bool isOpenableAddress(std::string_view text);

bool mayRunAsProgram(const std::string &path);

} // namespace ostrel::links
