/*
 * Turns an arrow press into a scroll distance by walking the display lines away from the top one
 * until a line passes the marker test. Both walks share the two tests and hand each line on to the
 * next round, so no line is read twice in a call.
 */
#include "lookup/boxnavigation.h"

#include <string_view>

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

} // namespace ostrel::lookup
