// The term search, the candidate choice and the two title listings.
#include "app/maindialog.h"

#include "lookup/content.h"
#include "lookup/termsearch.h"
#include "lookup/titlelisting.h"
#include "ui_maindialog.h"

namespace ostrel::app {

// Puts the line being left into the history at most once until lineRecorded is cleared again. With
// topLine at 12 (the label shows 13), "12" is pushed, and leadingNumber reads it back when a
// history step reopens the entry.
void MainDialog::OnTermUpdate()
{
    m_view.topLineText = std::to_string(m_view.topLine);
    if (m_view.lineRecorded != 0 || m_view.suppressLineRecord != 0)
        return;
    m_view.historyLines.push_back(m_view.topLineText);
    // Tells OnCandidateSelect that this departure already has its line, so that it does not push a
    // second one.
    m_view.lineRecordedByEdit = 1;
    m_view.lineRecorded = 1;
}

void MainDialog::OnTermChange()
{
    m_ui->categorySelector->setCurrentSelection(-1);
    const std::string typed = m_ui->termEdit->text932();
    m_services.settings.WriteProfileString("Get_Data", "Data_Title", typed);
    const std::string content = lookup::LookupContent(m_services.store, typed);
    m_ui->contentBox->setText932(content);

    const bool prefix = m_ui->prefixSearchRadio->isChecked();
    const auto mode = prefix ? lookup::SearchMode::Prefix : lookup::SearchMode::Partial;
    const auto result = lookup::searchTerms(m_services.store, typed, mode, m_view.candidateLimit);
    m_ui->candidateList->resetContent();
    if (result.noDictionary) {
        m_services.showMessage(lookup::NoDictionaryMessage);
        return;
    }
    fillCandidates(result.candidates);
    showCount(result.countText);
    if (!lookup::isExactSingleMatch(result.candidates, typed))
        return;

    // The typed text is a title of its own: it counts as a visit.
    m_ui->candidateList->setCurrentSelection(0);
    if (m_view.historyNavigating == 0) {
        recordVisit(typed);
        SyncCategorySelector(typed);
    }
    // The one candidate is the typed title, whose content was just looked up: a content of megabytes is
    // not gathered a second time.
    if (prefix)
        m_ui->contentBox->setText932(content);
}

// A text that yields no limit leaves the previous one in force.
void MainDialog::OnCandidateLimitKillFocus()
{
    // The limit applies from the next search; the list already shown stays as it is.
    if (const auto limit = lookup::candidateLimitFromText(m_ui->candidateLimitSelector->text932()))
        m_view.candidateLimit = *limit;
}

// Shows the candidate without going through the term box, so the visit, Data_Title and the
// category selector are all handled here.
void MainDialog::OnCandidateSelect()
{
    m_ui->autoLinkButton->setEnabled(false);
    lookup::restartHitSteps(m_view.hitSteps);
    m_ui->hitLabel->clear();
    const int selected = m_ui->candidateList->currentSelection();
    if (selected < 0)
        return;
    const std::string title = m_ui->candidateList->text932(selected);
    m_view.topLineText = std::to_string(m_view.topLine);
    // After an edit OnTermUpdate has already pushed the line; pushing again would shift the later
    // lines away from their titles. The flag is cleared at the end, so the next choice pushes its
    // own.
    if (m_view.lineRecordedByEdit == 0)
        m_view.historyLines.push_back(m_view.topLineText);
    recordVisit(title);
    m_services.settings.WriteProfileString("Get_Data", "Data_Title", title);
    m_ui->contentBox->setText932(lookup::LookupContent(m_services.store, title));
    SyncCategorySelector(title);
    const auto &autoLinks = m_services.store.autoLinkTitleList;
    if (std::find(autoLinks.begin(), autoLinks.end(), title) != autoLinks.end())
        m_ui->autoLinkButton->setEnabled(true);
    m_view.lineRecordedByEdit = 0;
}

void MainDialog::OnCategorySelect()
{
    m_ui->candidateList->resetContent();
    listCategory(m_ui->categorySelector->currentSelection());
}

// Lists the titles of the category at `index` of the selector; the term box is emptied first, which
// runs the term search with an empty text and leaves the selector without a selection.
void MainDialog::listCategory(int index)
{
    const std::string key = m_ui->categorySelector->itemText932(index);
    m_ui->termEdit->setText932("");
    // Emptying the term box ran OnTermChange, which cleared the selection.
    m_ui->categorySelector->setCurrentSelection(index);
    const auto titles = lookup::listCategoryTitles(m_services.store, key);
    fillCandidates(titles);
    showCount(lookup::countText(titles.size()));
}

void MainDialog::OnShowAllTextTitles()
{
    m_ui->termEdit->setText932("");
    m_ui->categorySelector->setCurrentSelection(-1);
    const auto titles = lookup::listTextTitles(m_services.store);
    // Emptied only after the term box is, since the search that sets off may put candidates of its
    // own in the list.
    m_ui->candidateList->resetContent();
    fillCandidates(titles);
    showCount(lookup::countText(titles.size()));
}

void MainDialog::SyncCategorySelector(std::string_view title)
{
    // Cleared first, so a title without a category leaves nothing selected. The index found in
    // categoryKeys serves directly as the selector's row, so both must keep the same order.
    m_ui->categorySelector->setCurrentSelection(-1);
    const auto &keys = m_services.store.categoryKeys();
    if (const auto index = lookup::categorySelectorIndex(m_services.store, title, keys))
        m_ui->categorySelector->setCurrentSelection(static_cast<int>(*index));
}

void MainDialog::recordVisit(std::string_view title)
{
    if (appendHistoryTitle(m_view, m_services.settings, title))
        m_ui->backButton->setEnabled(true);
    // Switched off whether or not the title was appended.
    m_ui->forwardButton->setEnabled(false);
}

void MainDialog::showCount(const std::string &countText)
{
    m_ui->candidateCount->setText932(countText);
}

void MainDialog::fillCandidates(const std::vector<std::string_view> &titles)
{
    m_ui->candidateList->addStrings932(titles);
}

// Keeps "nothing selected" distinct from an empty title: OnLaunchAutoLink stops on it, and
// OnContentChange skips the user's links.
std::optional<std::string> MainDialog::selectedCandidate() const
{
    const int selected = m_ui->candidateList->currentSelection();
    if (selected < 0)
        return std::nullopt;
    return m_ui->candidateList->text932(selected);
}

} // namespace ostrel::app
