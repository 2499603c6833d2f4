// The full-text search and the "↓" / "↑" steps from hit to hit in the shown content.
#include "app/maindialog.h"

#include "lookup/fulltext.h"
#include "lookup/termsearch.h"
#include "platform/widgettext.h"
#include "ui_maindialog.h"

namespace ostrel::app {

void MainDialog::OnFullTextSearch()
{
    const std::string term = m_ui->termEdit->text932();
    const std::vector<std::string_view> titles
        = lookup::listFullTextTitles(m_services.store, term, *m_folding);
    m_ui->candidateList->resetContent();
    fillCandidates(titles);
    showCount(lookup::countText(titles.size()));
    m_view.hitSteps.fullTextListed = true;
}

void MainDialog::OnNextHit()
{
    m_ui->hitLabel->clear();
    platform::RichTextBox &box = *m_ui->contentBox;
    // Ten line breaks once per candidate choice, so that the last hits can be brought to the top line too.
    if (lookup::takeContentPad(m_view.hitSteps))
        box.setText932(box.text932() + std::string(lookup::ContentPad));
    if (!m_view.hitSteps.fullTextListed)
        return;
    showHitStep(lookup::nextHit(m_view.hitSteps, findHits(), box.firstVisibleLine()));
}

void MainDialog::OnPreviousHit()
{
    m_ui->hitLabel->clear();
    if (!m_view.hitSteps.fullTextListed)
        return;
    showHitStep(lookup::previousHit(m_view.hitSteps, findHits(), m_ui->contentBox->firstVisibleLine()));
}

// The display line of every hit of the term box's text in the content box, found afresh for each step:
// the term may have been edited and the box re-wrapped since the last one.
std::vector<int> MainDialog::findHits() const
{
    const platform::RichTextBox &box = *m_ui->contentBox;
    return lookup::findHitLines(
        box.text932(), m_ui->termEdit->text932(),
        [&box](std::size_t offset) { return box.lineFromOffset(offset); }, *m_folding);
}

void MainDialog::showHitStep(const lookup::HitStep &step)
{
    m_ui->hitLabel->setText(platform::toQString(step.label));
    if (step.scroll != 0)
        m_ui->contentBox->scrollLines(step.scroll);
}

} // namespace ostrel::app
