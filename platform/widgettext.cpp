/*
 * Converts between QString and CP932 bytes, leaving all character mapping to cp932.
 */
#include "platform/widgettext.h"

#include "store/cp932.h"

namespace ostrel::platform {

QString toQString(std::string_view text932)
{
    return QString::fromStdU16String(cp932::toUtf16(text932));
}

std::string fromQString(const QString &text)
{
    // Qt copies its UTF-16 units unchanged, so lone surrogates reach fromUtf16.
    return cp932::fromUtf16(text.toStdU16String());
}

} // namespace ostrel::platform
