#pragma once
// The one crossing between Ostrel's text and the widgets' text: CP932 bytes in the core, UTF-16 in Qt.
//
// Contract:
// - toQString gives one UTF-16 unit per CP932 character (U+FFFD where CP932 defines none, a lone lead
//   byte at the end included), so widget positions and CP932 characters correspond one to one.
// - fromQString writes "?" for a character that CP932 lacks; a lone surrogate counts as such a character.
// - Only the widgets and the desktop services of the platform layer call these; paths never pass here.

#include <QString>

#include <string>
#include <string_view>

namespace ostrel::platform {

QString toQString(std::string_view text932);
std::string fromQString(const QString &text);

} // namespace ostrel::platform
