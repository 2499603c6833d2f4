#pragma once
// Printing a plain text on a printer: the print dialog, the layout of the text on the printer's pages and
// the job that sends the pages.
//
// Contract:
// - The text is CP932 bytes; "\r\n", a lone "\r" and a lone "\n" each end a line, as in the content box.
//   It is printed without formats, in the printer's default font (the font a painter on the printer
//   starts with), word-wrapped at the text width; a word wider than the text width is broken where it
//   no longer fits, so nothing is lost past the right margin.
// - Lengths are logical units, the printer's device units (its pixels at QPrinter's resolution) before the
//   scale of PrintLayout::scale. Margins are 800 units left and top; the text band of a page is the
//   printable width less 1600 and the whole lines that fit in the printable height less 1600. Where the
//   printable width or height is 1600 units or less, that side has no margins instead of no text.
// - Every display line is one line height high, so each page holds exactly linesPerPage lines: page p
//   shows lines (p - 1) * linesPerPage onwards. The page count is lines / linesPerPage + 1: an empty text
//   prints one blank page and a text that fills its last page exactly is followed by one blank page.
//   There is no page limit. A line taller than the whole band still gets a page of its own.
// - askForPrinter shows the print dialog without page ranges or a selection, with printing to a file
//   (PDF) offered; false on Cancel.
// - printPages runs one job: it gives up at once (NotStarted) when the printer cannot start it, and aborts
//   the job (Aborted) when the printer refuses a new page. Qt's PDF and CUPS engines ignore the abort, so
//   the pages sent so far may still come out.

#include <QFont>
#include <QRect>
#include <QString>

#include <functional>
#include <string_view>
#include <vector>

class QPainter;
class QPrinter;
class QWidget;

namespace ostrel::platform {

struct PrintLayout
{
    qreal scale = 1; // logical to device units, equal in both directions
    int lineHeight = 1;
    int linesPerPage = 1;
    int pageTextHeight = 1; // linesPerPage * lineHeight
    QRect band; // where a page's lines go: margins, text width, pageTextHeight
    QRect clip; // the band widened to the printable area's right edge
};

// The layout rules for `printer` in `font` (resolved for the printer).
PrintLayout printLayout(const QPrinter &printer, const QFont &font);

// The printer's default font.
QFont printerFont(const QPrinter &printer);

// A text laid out once for a printer, drawn page by page. The printer's page set-up must not change
// while it is used.
class PrintedText
{
public:
    PrintedText(std::string_view text932, const QPrinter &printer);

    const PrintLayout &layout() const { return m_layout; }
    int lineCount() const { return int(m_lines.size()); }
    int pageCount() const { return lineCount() / m_layout.linesPerPage + 1; }

    // Draws page `page` (from 1) with a painter active on the printer; a page past the text stays blank.
    void drawPage(QPainter &painter, int page) const;

private:
    struct Line
    {
        int start = 0; // in m_text
        int length = 0;
    };

    QString m_text;
    QFont m_font;
    PrintLayout m_layout;
    int m_ascent = 0; // of the default font: one baseline per line whatever fonts fill it in
    std::vector<Line> m_lines;
};

bool askForPrinter(QPrinter &printer, QWidget *parent);

enum class PrintOutcome {
    Printed,
    NotStarted,
    Aborted,
};

// Starts a job on `printer` (document name and output as set on it) and calls printPage with the
// printer's painter for pages 1, 2, … until it returns true for the last page.
PrintOutcome printPages(QPrinter &printer, const std::function<bool(QPainter &, int page)> &printPage);

} // namespace ostrel::platform
