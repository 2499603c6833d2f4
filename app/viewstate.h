#pragma once
// The view state the main window's handlers share: the navigation history and its flags, the content
// box's first visible line, the full-text step flags and the two search options that are not stored.
//
// Contract: text is CP932; everything lives as long as the main window and starts at the values below
// (the window's initialisation sets them again). The two history steps are the only code that appends to
// the history; both write the history position to the settings file at once.

#include "lookup/fulltext.h"
#include "lookup/termsearch.h"
#include "settings/settingsfile.h"

#include <string>
#include <string_view>
#include <vector>

namespace ostrel::app {

struct ViewState
{
    std::vector<std::string> historyTitles;
    std::vector<std::string> historyLines;
    int historyNavigating = 0;
    std::string historyRestoreLine;
    int lineRecorded = 1;
    int lineRecordedByEdit = 0;
    int suppressLineRecord = 0;
    int topLine = 0;
    std::string topLineText;
    lookup::HitStepFlags hitSteps; // contentPadPending and firstHitPending live here
    int candidateLimit = lookup::DefaultCandidateLimit;
    std::string pubMedPeriod = "No+Limit";
};

// Appends a visited title and writes the history position ("His" / "Times"). Returns true when the
// back button is to be enabled (more than one title); the forward button is always disabled after it.
bool appendHistoryTitle(ViewState &view, settings::SettingsFile &settings, std::string_view title);

// Sets topLineText from topLine and appends it to historyLines.
void appendScrollLine(ViewState &view);

} // namespace ostrel::app
