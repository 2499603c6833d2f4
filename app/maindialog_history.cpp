// Back and forward through the titles visited, each shown again at the line it was left at.
#include "app/maindialog.h"

#include "ui_maindialog.h"

namespace ostrel::app {

void MainDialog::OnHistoryBack()
{
    const int position = m_services.settings.GetProfileInt("His", "Times", 0);
    // A position that names no earlier entry (the settings file edited while Ostrel runs) does nothing.
    if (position < 1 || position > static_cast<int>(m_view.historyTitles.size()))
        return;
    if (position < static_cast<int>(m_view.historyTitles.size()))
        m_ui->forwardButton->setEnabled(true);
    showHistoryEntry(static_cast<std::size_t>(position - 1), static_cast<std::size_t>(position));
    if (position - 1 <= 0)
        m_ui->backButton->setEnabled(false);
    m_services.settings.WriteProfileInt("His", "Times", position - 1);
    m_view.suppressLineRecord = 1;
}

void MainDialog::OnHistoryForward()
{
    const int position = m_services.settings.GetProfileInt("His", "Times", 0);
    // The position comes from the file: it is checked against the history before anything is added to
    // it, since position + 1 overflows at the top of int.
    const long long size = static_cast<long long>(m_view.historyTitles.size());
    if (position < -1 || position >= size - 1)
        return;
    const int next = position + 1;
    if (next > 0)
        m_ui->backButton->setEnabled(true);
    showHistoryEntry(static_cast<std::size_t>(next), static_cast<std::size_t>(next) + 1);
    if (next >= size - 1)
        m_ui->forwardButton->setEnabled(false);
    m_services.settings.WriteProfileInt("His", "Times", next);
}

// The entry's title goes through the term box, whose handlers show it; while historyNavigating is set
// they record no visit, and the content box opens at the line the entry was left at (historyLines holds
// that line one place after the title's index; a line never recorded counts as the first).
void MainDialog::showHistoryEntry(std::size_t title, std::size_t line)
{
    m_view.historyNavigating = 1;
    m_view.historyRestoreLine = line < m_view.historyLines.size() ? m_view.historyLines[line] : std::string();
    const std::string shown = m_view.historyTitles[title];
    m_ui->termEdit->setText932(shown);
    SyncCategorySelector(shown);
    m_view.historyNavigating = 0;
}

} // namespace ostrel::app
