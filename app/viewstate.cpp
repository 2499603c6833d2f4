/*
 * Grows the title and line histories; each new title resets the line-record flags and stores its
 * zero-based index.
 */
#include "app/viewstate.h"

namespace ostrel::app {

bool appendHistoryTitle(ViewState &view, settings::SettingsFile &settings, std::string_view title)
{
    view.suppressLineRecord = 0;
    view.historyTitles.emplace_back(title);
    view.lineRecorded = 0;
    // The last title's index: three titles store 2.
    settings.WriteProfileInt("His", "Times", static_cast<int>(view.historyTitles.size()) - 1);
    return view.historyTitles.size() > 1;
}

void appendScrollLine(ViewState &view)
{
    view.topLineText = std::to_string(view.topLine);
    view.historyLines.push_back(view.topLineText);
}

} // namespace ostrel::app
