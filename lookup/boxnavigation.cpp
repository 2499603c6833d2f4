#include "lookup/boxnavigation.h"

#include <string_view>

#include "store/cp932.h"
#include "store/indexmap.h"

namespace ostrel::lookup {

namespace {

const std::string FirstLevelPrefix = "    " + std::string(store::IndexBranchMarker);

bool startsAnIndexLine(const std::string &text, LineMarker marker)
{
    const std::string_view prefix
        = marker == LineMarker::TopCategory ? store::IndexTopMarker : FirstLevelPrefix;
    return text.starts_with(prefix);
}

// A paragraph marker needs the line above it, so the walks below carry the previous line along instead of
// reading every line twice.
bool isParagraphStart(const std::optional<std::string> &above, const std::string &text)
{
    return above && above->empty() && !text.empty();
}

} // namespace

int stepDown(const LineReader &line, LineMarker marker, int top)
{
    std::optional<std::string> above = line(top);
    for (int i = top + 1;; ++i) {
        const std::optional<std::string> text = line(i);
        if (!text)
            return 0;
        const bool found = marker == LineMarker::Paragraph ? isParagraphStart(above, *text)
                                                           : startsAnIndexLine(*text, marker);
        if (found)
            return i - top;
        above = text;
    }
}

int stepUp(const LineReader &line, LineMarker marker, int top)
{
    std::optional<std::string> below = top > 0 ? line(top - 1) : std::nullopt;
    for (int i = top - 1; i >= 0 && below; --i) {
        std::optional<std::string> above = i > 0 ? line(i - 1) : std::nullopt;
        const bool found = marker == LineMarker::Paragraph ? isParagraphStart(above, *below)
                                                           : startsAnIndexLine(*below, marker);
        if (found)
            return i - top;
        below = std::move(above);
    }
    // With top 0 the loop never runs and this gives 0.
    return -top;
}

std::size_t nextParagraphMarker(std::string_view text, std::size_t from)
{
    // A break at `from` starts a display line (an empty one); any other character there is the paragraph
    // of `from` itself, which is never chosen.
    bool atLineStart = true;
    bool afterBlank = false;
    for (std::size_t pos = from; pos < text.size();) {
        const char c = text[pos];
        if (c == '\r' || c == '\n') {
            afterBlank = afterBlank || atLineStart;
            atLineStart = true;
            pos += c == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n' ? 2 : 1;
            continue;
        }
        if (atLineStart && afterBlank && pos > from)
            return pos;
        atLineStart = false;
        afterBlank = false;
        pos += cp932::charLength(text, pos);
    }
    return std::string_view::npos;
}

} // namespace ostrel::lookup
