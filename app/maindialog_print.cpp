// Printing the content box's text.
#include "app/maindialog.h"

#include "ui_maindialog.h"

#include <QPrinter>

namespace ostrel::app {

void MainDialog::OnPrint()
{
    QPrinter printer(QPrinter::HighResolution);
    const bool chosen = m_services.choosePrinter ? m_services.choosePrinter(printer)
                                                 : platform::askForPrinter(printer, this);
    if (!chosen)
        return;
    printer.setDocName(QStringLiteral("Ostrel")); // the name the print queue shows
    // The text is laid out once for the whole job; each page then draws only its own lines.
    const platform::PrintedText text(m_ui->contentBox->text932(), printer);
    m_lastPagePrinted = 0;
    platform::printPages(printer, [&](QPainter &painter, int page) {
        PrintPage(painter, text, page);
        return m_lastPagePrinted == 1;
    });
}

void MainDialog::PrintPage(QPainter &painter, const platform::PrintedText &text, int page)
{
    text.drawPage(painter, page);
    // A long job holds the event loop; the window is drawn again once it is free.
    update();
    if (page == text.pageCount())
        m_lastPagePrinted = 1;
}

} // namespace ostrel::app
