// The web-search list: its five buttons, and the search that sends the list to Google or PubMed.
#include "app/maindialog.h"

#include "platform/listbox.h"
#include "ui_maindialog.h"
#include "websearch/weblist.h"
#include "websearch/webquery.h"

#include <variant>

namespace ostrel::app {

namespace {

// Linux speaks UTF-8 to the browser, as the Windows NT family does.
constexpr websearch::QueryForm LinuxQueryForm = websearch::QueryForm::Utf8;

} // namespace

void MainDialog::OnAddTermToWebList()
{
    m_ui->webSearchList->addString932(m_ui->termEdit->text932());
}

void MainDialog::OnAddCandidateToWebList()
{
    const std::string title = selectedCandidate().value_or(std::string());
    if (m_services.keys.shift())
        m_services.clipboard.setText932(title);
    else
        m_ui->webSearchList->addString932(title);
}

void MainDialog::OnAddSelectionToWebList()
{
    platform::RichTextBox &box = *m_ui->contentBox;
    // Nothing selected with the caret at the very start takes the whole content: its bytes are the box's
    // text, which it need not select (and so take in whole at once) only to drop the selection below.
    const bool whole = box.selection932() == std::pair<std::size_t, std::size_t> { 0, 0 };
    const std::vector<std::string> items
        = websearch::splitSelectionIntoItems(whole ? box.text932() : box.selectedText932());
    // A whole content is thousands of lines: one update of the list for them all.
    const std::vector<std::string_view> views(items.begin(), items.end());
    m_ui->webSearchList->addStrings932(views);
    box.setSelection932(0, 0);
}

void MainDialog::OnDeleteWebListItem()
{
    platform::ListBox &list = *m_ui->webSearchList;
    const int selected = list.currentSelection();
    // A negative index means that no item is selected; the last item goes then, so repeated
    // presses without a selection empty the list from its end.
    if (selected >= 0)
        list.deleteString(selected);
    else if (list.count() > 0)
        list.deleteString(list.count() - 1);
}

void MainDialog::OnClearWebList()
{
    m_ui->webSearchList->resetContent();
}

void MainDialog::OnWebSearch()
{
    const auto kind = websearch::searchKindFromIndex(m_ui->webSearchKindSelector->currentSelection());
    if (!kind)
        return;
    std::vector<std::string> items;
    for (int i = 0; i < m_ui->webSearchList->count(); ++i)
        items.push_back(m_ui->webSearchList->text932(i));
    websearch::WebSearchAction action
        = websearch::planWebSearch(items, LinuxQueryForm, *kind, m_view.pubMedPeriod);
    if (const auto *prompt = std::get_if<websearch::PromptFirst>(&action)) {
        const bool ok = platform::askOkCancel(this, websearch::EnglishOnlyPrompt);
        const auto answer = websearch::answerEnglishOnlyPrompt(
            *prompt, ok ? websearch::PromptAnswer::Ok : websearch::PromptAnswer::Cancel);
        if (!answer)
            return;
        action = *answer;
    }
    const auto &open = std::get<websearch::OpenAddress>(action);
    // The desktop would refuse it without a word, and the list would be gone with it.
    if (!websearch::fitsOneArgument(open.address)) {
        m_services.showMessage(websearch::AddressTooLongMessage);
        return;
    }
    if (open.selectGoogle)
        m_ui->webSearchKindSelector->setCurrentSelection(static_cast<int>(websearch::SearchKind::Google));
    m_services.shell.open(open.address);
    m_ui->webSearchList->resetContent();
}

// A text that matches no period leaves the earlier choice in force; OnWebSearch() reads it from
// m_view, not from the selector.
void MainDialog::OnPeriodKillFocus()
{
    if (const auto period = websearch::PeriodForLabel(m_ui->pubMedPeriodSelector->text932()))
        m_view.pubMedPeriod = *period;
}

} // namespace ostrel::app
