#include "platform/printing.h"

#include "platform/widgettext.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace ostrel::platform {
namespace {

constexpr int Margin = 800;
constexpr int TabColumns = 8;

// The printable area is mapped onto the page less twice the printer's offset from the paper's edge, so
// that a printer whose printable area is off centre still prints the layout centred; the shorter side of
// that reduced page fixes the scale.
qreal logicalScale(const QPrinter &printer)
{
    const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    const QRectF printable = printer.pageRect(QPrinter::DevicePixel);
    const qreal reducedWidth = paper.width() - 2 * printable.left();
    const qreal reducedHeight = paper.height() - 2 * printable.top();
    const qreal scale
        = reducedHeight < reducedWidth ? reducedHeight / printer.height() : reducedWidth / printer.width();
    return std::isfinite(scale) && scale > 0 ? scale : 1;
}

QTextOption textOption(const QFont &font, const QPaintDevice *device, QTextOption::WrapMode wrap)
{
    QTextOption option;
    option.setWrapMode(wrap);
    // Qt's default tab stop is a screen distance, a sliver on a printer.
    option.setTabStopDistance(TabColumns * QFontMetricsF(font, device).horizontalAdvance(QLatin1Char(' ')));
    return option;
}

// "\r\n" is one line break, as are a lone "\r" and a lone "\n".
qsizetype lineBreakLength(const QString &text, qsizetype at)
{
    return text[at] == QLatin1Char('\r') && at + 1 < text.size() && text[at + 1] == QLatin1Char('\n') ? 2 : 1;
}

} // namespace

PrintLayout printLayout(const QPrinter &printer, const QFont &font)
{
    const int horzRes = printer.width();
    const int vertRes = printer.height();
    const int left = horzRes > 2 * Margin ? Margin : 0;
    const int top = vertRes > 2 * Margin ? Margin : 0;
    PrintLayout layout;
    layout.scale = logicalScale(printer);
    layout.lineHeight = std::max(1, QFontMetrics(font, &printer).lineSpacing());
    layout.linesPerPage = std::max(1, (vertRes - 2 * top) / layout.lineHeight);
    layout.pageTextHeight = layout.linesPerPage * layout.lineHeight;
    layout.band = QRect(left, top, std::max(1, horzRes - 2 * left), layout.pageTextHeight);
    layout.clip = QRect(left, top, std::max(1, horzRes - left), layout.pageTextHeight);
    return layout;
}

QFont printerFont(const QPrinter &printer)
{
    return QFont(QFont(), &printer);
}

PrintedText::PrintedText(std::string_view text932, const QPrinter &printer)
    : m_text(toQString(text932))
    , m_font(printerFont(printer))
    , m_layout(printLayout(printer, m_font))
    , m_ascent(QFontMetrics(m_font, &printer).ascent())
{
    // Each paragraph is laid out once, to find where its lines break; only those positions are kept, so
    // a page later lays out its own lines and nothing else.
    const QTextOption option = textOption(m_font, &printer, QTextOption::WrapAtWordBoundaryOrAnywhere);
    const qsizetype size = m_text.size();
    for (qsizetype start = 0;;) {
        qsizetype end = start;
        while (end < size && m_text[end] != QLatin1Char('\r') && m_text[end] != QLatin1Char('\n'))
            ++end;
        const std::size_t linesBefore = m_lines.size();
        QTextLayout paragraph(m_text.sliced(start, end - start), m_font, &printer);
        paragraph.setTextOption(option);
        paragraph.beginLayout();
        for (QTextLine line = paragraph.createLine(); line.isValid(); line = paragraph.createLine()) {
            line.setLineWidth(m_layout.band.width());
            m_lines.push_back({ int(start + line.textStart()), line.textLength() });
        }
        paragraph.endLayout();
        if (m_lines.size() == linesBefore) // an empty paragraph is still a line on paper
            m_lines.push_back({ int(start), 0 });
        if (end == size)
            break;
        start = end + lineBreakLength(m_text, end);
    }
}

void PrintedText::drawPage(QPainter &painter, int page) const
{
    const qsizetype first = qsizetype(page - 1) * m_layout.linesPerPage;
    if (page < 1 || first >= qsizetype(m_lines.size()))
        return;
    const qsizetype last = std::min<qsizetype>(first + m_layout.linesPerPage, m_lines.size());
    const QTextOption option = textOption(m_font, painter.device(), QTextOption::NoWrap);
    painter.save();
    painter.scale(m_layout.scale, m_layout.scale);
    // The page's lines are the band of one tall column of text moved up by the earlier pages; the clip
    // keeps anything reaching past the band (a tall glyph of a fallback font) off the neighbouring lines'
    // pages.
    painter.setClipRect(m_layout.clip);
    for (qsizetype i = first; i < last; ++i) {
        QTextLayout text(m_text.sliced(m_lines[i].start, m_lines[i].length), m_font, painter.device());
        text.setTextOption(option);
        text.beginLayout();
        QTextLine line = text.createLine();
        text.endLayout();
        if (!line.isValid())
            continue;
        const qreal top = m_layout.band.top() + (i - first) * m_layout.lineHeight;
        text.draw(&painter, QPointF(m_layout.band.left(), top + m_ascent - line.ascent()));
    }
    painter.restore();
}

bool askForPrinter(QPrinter &printer, QWidget *parent)
{
    QPrintDialog dialog(&printer, parent);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    // On a desktop without printers a PDF file is the only way to print.
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    return dialog.exec() == QDialog::Accepted;
}

PrintOutcome printPages(QPrinter &printer, const std::function<bool(QPainter &, int page)> &printPage)
{
    QPainter painter;
    if (!painter.begin(&printer)) {
        printer.abort();
        return PrintOutcome::NotStarted;
    }
    for (int page = 1; !printPage(painter, page); ++page) {
        if (!printer.newPage()) {
            printer.abort();
            return PrintOutcome::Aborted;
        }
    }
    return painter.end() ? PrintOutcome::Printed : PrintOutcome::Aborted;
}

} // namespace ostrel::platform
