// The Index box, the arrow buttons beside the two text boxes and the font size of the display font.
#include "app/maindialog.h"

#include <cstdlib>

#include "platform/services.h"
#include "store/indexmap.h"
#include "ui_maindialog.h"

namespace ostrel::app {

void MainDialog::BuildIndex()
{
    store::IndexMap map = store::buildIndexText(m_services.store.categoryKeys());
    m_services.store.indexLeafList = std::move(map.indexLeafList);
    m_indexLinks = std::move(map.links);
    m_ui->indexBox->setText932(map.text);
    FormatIndexLinks();
}

void MainDialog::FormatIndexLinks()
{
    // Each key's leaf was linked on its own line when the text was built, so the ranges are already
    // known: there is nothing to search for.
    platform::RichTextBox::FormatBatch batch(*m_ui->indexBox);
    m_ui->indexBox->clearFormats();
    const platform::RichTextBox::CharFormat leaf {
        .bold = true, .italic = false, .link = true, .color = QColor(Qt::black)
    };
    for (const store::IndexLink &link : m_indexLinks)
        m_ui->indexBox->applyFormat(link.start, link.end, leaf);
}

void MainDialog::OnParagraphDown()
{
    // The next paragraph is found in the text: reading the lines down to it would take in and lay out
    // the whole of a long text that has none, before the box has it in between events.
    platform::RichTextBox &box = *m_ui->contentBox;
    const int top = box.firstVisibleLine();
    const std::size_t topStart = box.lineStartOffset(top);
    if (topStart == platform::RichTextBox::npos)
        return;
    const std::size_t marker = lookup::nextParagraphMarker(box.text932(), topStart);
    if (marker == std::string_view::npos)
        return;
    box.scrollLines(box.lineFromOffset(marker) - top);
}

void MainDialog::OnParagraphUp()
{
    stepBox(*m_ui->contentBox, lookup::LineMarker::Paragraph, false);
}

void MainDialog::OnIndexNext()
{
    const auto marker
        = m_services.keys.shift() ? lookup::LineMarker::FirstLevel : lookup::LineMarker::TopCategory;
    stepBox(*m_ui->indexBox, marker, true);
}

void MainDialog::OnIndexPrevious()
{
    const auto marker
        = m_services.keys.shift() ? lookup::LineMarker::FirstLevel : lookup::LineMarker::TopCategory;
    stepBox(*m_ui->indexBox, marker, false);
}

void MainDialog::stepBox(platform::RichTextBox &box, lookup::LineMarker marker, bool down)
{
    const lookup::LineReader line = [&box](int i) -> std::optional<std::string> {
        if (!box.hasLine(i))
            return std::nullopt;
        return box.lineText932(i);
    };
    const int top = box.firstVisibleLine();
    const int scroll = down ? lookup::stepDown(line, marker, top) : lookup::stepUp(line, marker, top);
    if (scroll != 0)
        box.scrollLines(scroll);
}

void MainDialog::OnFontSizeChange()
{
    const std::string size = m_ui->fontSizeSelector->itemText932(m_ui->fontSizeSelector->currentSelection());
    const QFont font = platform::displayFont(std::atoi(size.c_str()));
    m_ui->contentBox->setDisplayFont(font);
    m_ui->indexBox->setDisplayFont(font);
    for (QWidget *control : std::initializer_list<QWidget *> { m_ui->termEdit, m_ui->candidateList,
             m_ui->categorySelector, m_ui->hitLabel, m_ui->topLineLabel, m_ui->webSearchList })
        control->setFont(font);
    // The Index names are formatted again exactly as at start-up.
    FormatIndexLinks();
}

} // namespace ostrel::app
