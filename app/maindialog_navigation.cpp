// The Index box and the arrow buttons and font size of the two text boxes.
#include "app/maindialog.h"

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
    m_ui->indexBox->clearFormats();
    platform::RichTextBox::CharFormat leaf;
    leaf.bold = true;
    leaf.italic = false;
    leaf.link = true;
    leaf.color = QColor(Qt::black);
    for (const store::IndexLink &link : m_indexLinks)
        m_ui->indexBox->applyFormat(link.start, link.end, leaf);
}

} // namespace ostrel::app
