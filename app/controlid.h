#pragma once
// The identities of the main window's controls: the numbers the window's layout gives them (each widget
// of resources/maindialog.ui carries its number as the int property "controlId", next to its stable
// objectName). Plain C++, no Qt: the core and the tests may name a control without a widget at hand.
// The values are fixed; a number that belongs to no control is simply not in the enum.
//
// The enum and AllControlIds are both made from the one list below, so a control added to one is in the
// other.

// X(name, number) for every control, in the layout's order.
#define OSTREL_CONTROL_IDS(X)                                                                                \
    /* Index box and category selector, top of the window */                                                 \
    X(IndexBox, 1030)                                                                                        \
    X(PreviousIndexCategory, 1043)                                                                           \
    X(NextIndexCategory, 1044)                                                                               \
    X(CategorySelector, 1018)                                                                                \
    X(OpenFolder, 1031)                                                                                      \
    /* Term box and candidates */                                                                            \
    X(TermEdit, 1013)                                                                                        \
    X(TermToWeb, 1016)                                                                                       \
    X(CandidateList, 1014)                                                                                   \
    X(CandidateCount, 1017)                                                                                  \
    X(CandidateToWeb, 1007)                                                                                  \
    X(AutoLink, 1029)                                                                                        \
    X(ShowAllTextTitles, 1000)                                                                               \
    /* Content box and the buttons beside it */                                                              \
    X(ContentBox, 1020)                                                                                      \
    X(PreviousParagraph, 1041)                                                                               \
    X(NextParagraph, 1040)                                                                                   \
    X(SelectionToWeb, 1008)                                                                                  \
    X(Forward, 1027)                                                                                         \
    X(Back, 1026)                                                                                            \
    X(Print, 1028)                                                                                           \
    X(HitLabel, 1048)                                                                                        \
    X(TopLineLabel, 1036)                                                                                    \
    /* Web-search area, hidden by the simple display */                                                      \
    X(WebSearchList, 1005)                                                                                   \
    X(DeleteWebItem, 1010)                                                                                   \
    X(DeleteAllWebItems, 1015)                                                                               \
    X(WebSearch, 1009)                                                                                       \
    /* Settings panel on the right */                                                                        \
    X(FontSizeSelector, 1050)                                                                                \
    X(PrefixSearch, 1002)                                                                                    \
    X(PartialSearch, 1003)                                                                                   \
    X(FullTextSearch, 1045)                                                                                  \
    X(NextHit, 1047)                                                                                         \
    X(PreviousHit, 1046)                                                                                     \
    X(CandidateLimitSelector, 1011)                                                                          \
    X(SimpleDisplay, 1004)                                                                                   \
    X(TooltipToggle, 1035)                                                                                   \
    X(WebSearchKindSelector, 1006)                                                                           \
    X(PubMedPeriodSelector, 1012)                                                                            \
    X(Exit, 1)                                                                                               \
    X(Help, 57670)                                                                                           \
    /* Labels that the display font is set on */                                                             \
    X(IndexLabel, 1032)                                                                                      \
    X(CategoryLabel, 1051)                                                                                   \
    X(TermLabel, 1052)                                                                                       \
    X(CandidatesLabel, 1053)                                                                                 \
    X(MeaningLabel, 1054)                                                                                    \
    X(WebSearchLabel, 1055)

namespace ostrel::app {

enum class ControlId : int {
#define OSTREL_CONTROL_ENUMERATOR(name, number) name = number,
    OSTREL_CONTROL_IDS(OSTREL_CONTROL_ENUMERATOR)
#undef OSTREL_CONTROL_ENUMERATOR
};

constexpr int toInt(ControlId id)
{
    return static_cast<int>(id);
}

// Every identity above, in the layout's order, so that a test can walk them all.
inline constexpr ControlId AllControlIds[] = {
#define OSTREL_CONTROL_ELEMENT(name, number) ControlId::name,
    OSTREL_CONTROL_IDS(OSTREL_CONTROL_ELEMENT)
#undef OSTREL_CONTROL_ELEMENT
};

} // namespace ostrel::app
