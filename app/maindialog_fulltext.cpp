// The full-text search, the "↓" / "↑" steps from hit to hit in the shown content, and the hits painted
// there.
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
    m_fullTextTerm = term;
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
    const std::string term = m_ui->termEdit->text932();
    const std::vector<lookup::HitRange> hits = lookup::findHits(box.text932(), term, *m_folding);
    const int top = box.firstVisibleLine();
    const lookup::HitStep step
        = lookup::nextHit(m_view.hitSteps, hits.size(), hitLineOf(hits), top, firstHitOnLine(hits, top));
    showHitStep(step, hits);
}

void MainDialog::OnPreviousHit()
{
    m_ui->hitLabel->clear();
    if (!m_view.hitSteps.fullTextListed)
        return;
    platform::RichTextBox &box = *m_ui->contentBox;
    const std::string term = m_ui->termEdit->text932();
    const std::vector<lookup::HitRange> hits = lookup::findHits(box.text932(), term, *m_folding);
    const int top = box.firstVisibleLine();
    const lookup::HitStep step
        = lookup::previousHit(m_view.hitSteps, hits.size(), hitLineOf(hits), top, firstHitOnLine(hits, top));
    showHitStep(step, hits);
}

// The display line of a hit, found afresh for each step (the term may have been edited and the box
// re-wrapped since the last one), and only for the hits the step asks about: the box lays its text out
// from the top as far as a line is asked for, so the line of the last of 10,000 hits in a megabyte costs
// the layout of all of it, where a step near the top needs a few screens.
lookup::HitLineOf MainDialog::hitLineOf(const std::vector<lookup::HitRange> &hits) const
{
    const platform::RichTextBox &box = *m_ui->contentBox;
    return [&box, &hits](std::size_t hit) { return box.lineFromOffset(hits[hit].first); };
}

// Where a step starts to look: the first hit on the top line or below it, told by offsets alone.
std::size_t MainDialog::firstHitOnLine(const std::vector<lookup::HitRange> &hits, int line) const
{
    const std::size_t start = m_ui->contentBox->lineStartOffset(line);
    return start == platform::RichTextBox::npos ? 0 : lookup::firstHitFrom(hits, start);
}

void MainDialog::showHitStep(const lookup::HitStep &step, const std::vector<lookup::HitRange> &hits)
{
    m_ui->hitLabel->setText(platform::toQString(step.label));
    if (step.scroll != 0)
        m_ui->contentBox->scrollLines(step.scroll);
    highlightHits(hits, step.current);
}

// Every hit gets a background, the one a step stands at a stronger one; the box paints those in view.
void MainDialog::highlightHits(const std::vector<lookup::HitRange> &hits, std::size_t current)
{
    platform::RichTextBox::ByteRanges ranges(hits.begin(), hits.end());
    m_ui->contentBox->setHighlights932(
        std::move(ranges), current == lookup::NoHit ? platform::RichTextBox::npos : current);
}

// A content chosen after a full-text search shows the hits of its term, as long as that is the term.
void MainDialog::highlightFullTextTerm()
{
    const std::string term = m_ui->termEdit->text932();
    if (!m_fullTextTerm || *m_fullTextTerm != term)
        return;
    highlightHits(lookup::findHits(m_ui->contentBox->text932(), term, *m_folding), lookup::NoHit);
}

} // namespace ostrel::app
