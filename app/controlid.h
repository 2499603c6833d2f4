#pragma once
// The identities of the main window's controls: the numbers the window's layout gives them (each widget
// of resources/maindialog.ui carries its number as the int property "controlId", next to its stable
// objectName). Plain C++, no Qt: the core and the tests may name a control without a widget at hand.
// The values are fixed; a number that belongs to no control is simply not in the enum.

#include <array>

namespace ostrel::app {

enum class ControlId : int {
    // Index box and category selector, top of the window
    IndexBox = 1030,
    PreviousIndexCategory = 1043,
    NextIndexCategory = 1044,
    CategorySelector = 1018,
    OpenFolder = 1031,
    // Term box and candidates
    TermEdit = 1013,
    TermToWeb = 1016,
    CandidateList = 1014,
    CandidateCount = 1017,
    CandidateToWeb = 1007,
    AutoLink = 1029,
    ShowAllTextTitles = 1000,
    // Content box and the buttons beside it
    ContentBox = 1020,
    PreviousParagraph = 1041,
    NextParagraph = 1040,
    SelectionToWeb = 1008,
    Forward = 1027,
    Back = 1026,
    Print = 1028,
    HitLabel = 1048,
    TopLineLabel = 1036,
    // Web-search area, hidden by the simple display
    WebSearchList = 1005,
    DeleteWebItem = 1010,
    DeleteAllWebItems = 1015,
    WebSearch = 1009,
    // Settings panel on the right
    FontSizeSelector = 1050,
    PrefixSearch = 1002,
    PartialSearch = 1003,
    FullTextSearch = 1045,
    NextHit = 1047,
    PreviousHit = 1046,
    CandidateLimitSelector = 1011,
    SimpleDisplay = 1004,
    TooltipToggle = 1035,
    WebSearchKindSelector = 1006,
    PubMedPeriodSelector = 1012,
    Exit = 1,
    Help = 57670,
    // Labels that the display font is set on
    IndexLabel = 1032,
    CategoryLabel = 1051,
    TermLabel = 1052,
    CandidatesLabel = 1053,
    MeaningLabel = 1054,
    WebSearchLabel = 1055,
};

constexpr int ToInt(ControlId id)
{
    return static_cast<int>(id);
}

// Every identity above, in the layout's order, so that a test can walk them all.
inline constexpr std::array<ControlId, 44> AllControlIds {
    ControlId::IndexBox,
    ControlId::PreviousIndexCategory,
    ControlId::NextIndexCategory,
    ControlId::CategorySelector,
    ControlId::OpenFolder,
    ControlId::TermEdit,
    ControlId::TermToWeb,
    ControlId::CandidateList,
    ControlId::CandidateCount,
    ControlId::CandidateToWeb,
    ControlId::AutoLink,
    ControlId::ShowAllTextTitles,
    ControlId::ContentBox,
    ControlId::PreviousParagraph,
    ControlId::NextParagraph,
    ControlId::SelectionToWeb,
    ControlId::Forward,
    ControlId::Back,
    ControlId::Print,
    ControlId::HitLabel,
    ControlId::TopLineLabel,
    ControlId::WebSearchList,
    ControlId::DeleteWebItem,
    ControlId::DeleteAllWebItems,
    ControlId::WebSearch,
    ControlId::FontSizeSelector,
    ControlId::PrefixSearch,
    ControlId::PartialSearch,
    ControlId::FullTextSearch,
    ControlId::NextHit,
    ControlId::PreviousHit,
    ControlId::CandidateLimitSelector,
    ControlId::SimpleDisplay,
    ControlId::TooltipToggle,
    ControlId::WebSearchKindSelector,
    ControlId::PubMedPeriodSelector,
    ControlId::Exit,
    ControlId::Help,
    ControlId::IndexLabel,
    ControlId::CategoryLabel,
    ControlId::TermLabel,
    ControlId::CandidatesLabel,
    ControlId::MeaningLabel,
    ControlId::WebSearchLabel,
};

} // namespace ostrel::app
