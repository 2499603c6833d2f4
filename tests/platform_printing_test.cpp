// Printing a text to PDF files and reading the pages back with pdftotext (poppler-utils), as the user
// would read the paper: how many pages came out and which lines each one shows.
#include "platform/printing.h"

#include "modal.h"
#include "pdftext.h"
#include "tempfolder.h"
#include "testtext.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace ostrel::platform {
namespace {

using ostrel::testing::pdfPages;
using ostrel::testing::pdftotext;
using ostrel::testing::sjis;
using ostrel::testing::TempFolder;
using Pages = ostrel::testing::PdfPages;

// A4 is 210 mm wide, which is 595.3 points of 1/72 inch, kept here as whole points.
constexpr qreal A4WidthPoints = 595;

// A PDF printer without page margins, its page as wide as A4 and just high enough for `linesPerPage` lines
// of the default font between the 800-unit margins.
void setUpPdf(QPrinter &printer, const std::string &file, int linesPerPage)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(file));
    // The line height is read while the printer still has its former page size, so it must depend
    // on font and resolution alone. Output format comes first because it may change the resolution
    // that the units are counted in.
    const int lineHeight = printLayout(printer, printerFont(printer)).lineHeight;
    // 1600 is the top and the bottom margin together. The half line on top absorbs the rounding
    // between points and device units: with a line height of 100 and 2 lines the page is 1850
    // units high, so neither a lost unit nor an extra one changes how many whole lines fit.
    const qreal heightUnits = 1600 + linesPerPage * lineHeight + lineHeight / 2.0;
    // Device units become points by 72 / resolution. ExactMatch keeps Qt from replacing the odd
    // size with a standard paper size that is merely close, which would change the lines per page.
    printer.setPageSize(QPageSize(QSizeF(A4WidthPoints, heightUnits * 72 / printer.resolution()),
        QPageSize::Point, {}, QPageSize::ExactMatch));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

// The text is laid out for the printer as it is now, so page size and margins must be set before
// this call. Pages are numbered from 1, and returning true on the last one ends the job.
PrintOutcome print(QPrinter &printer, std::string_view text932)
{
    const PrintedText text(text932, printer);
    return printPages(printer, [&](QPainter &painter, int page) {
        text.drawPage(painter, page);
        return page == text.pageCount();
    });
}

std::string label(int line)
{
    return "第" + std::to_string(line) + "行 心筋梗塞";
}

// The breaks stand between the lines only, so the text ends without one and a count of 0 gives an
// empty text. Labels are joined as UTF-8 and converted to CP932 once at the end.
std::string numberedText(int lines)
{
    std::string text;
    for (int i = 1; i <= lines; ++i)
        text += (i > 1 ? "\r\n" : "") + label(i);
    return sjis(text);
}

// The separator goes in only once something has been collected, so empty strings at the front add
// none.
std::string joined(const std::vector<std::string> &lines, std::string_view separator)
{
    std::string text;
    for (const auto &line : lines)
        text += (text.empty() ? "" : std::string(separator)) + line;
    return text;
}

struct PagingCase
{
    const char *name;
    int lines;
    int linesPerPage;
    int pages;

    // Lets GoogleTest name the case in its messages instead of dumping the bytes of the struct.
    friend void PrintTo(const PagingCase &c, std::ostream *out) { *out << c.name; }
};

class Paging : public ::testing::TestWithParam<PagingCase>
{
};

TEST_P(Paging, EachPageShowsItsOwnRunOfWholeLines)
{
    const PagingCase &c = GetParam();
    TempFolder folder;
    const std::string file = (folder / "out.pdf").string();
    QPrinter printer(QPrinter::HighResolution);
    setUpPdf(printer, file, c.linesPerPage);
    // Checks that setUpPdf reached the page height it aimed at; with another number of lines per
    // page the expected pages below would mean nothing.
    ASSERT_EQ(printLayout(printer, printerFont(printer)).linesPerPage, c.linesPerPage);

    EXPECT_EQ(print(printer, numberedText(c.lines)), PrintOutcome::Printed);

    const Pages pages = pdfPages(file);
    ASSERT_EQ(int(pages.size()), c.pages);
    for (int page = 1; page <= c.pages; ++page) {
        std::vector<std::string> expected;
        // For 499 lines at 83 a page, page 7 runs from 6 * 83 + 1 = 499 to min(581, 499) = 499, a
        // single line. For 498 lines it would start at 499, past the end, so the page is expected
        // to be empty.
        for (int line = (page - 1) * c.linesPerPage + 1; line <= std::min(page * c.linesPerPage, c.lines);
             ++line)
            expected.push_back(label(line));
        EXPECT_EQ(pages[page - 1], expected) << "page " << page;
    }
}

// Each expected count is lines / linesPerPage + 1 in whole numbers: 0 / 83 + 1 = 1, 499 / 83 + 1 =
// 7, 498 / 83 + 1 = 7 and 601 / 2 + 1 = 301. A text that fills its last page exactly therefore
// gets one more, blank page.
INSTANTIATE_TEST_SUITE_P(PrintedText, Paging,
    ::testing::Values(PagingCase { "EmptyTextPrintsOneBlankPage", 0, 83, 1 },
        PagingCase { "LastLineAloneOnTheSeventhPage", 499, 83, 7 },
        PagingCase { "ExactMultipleAddsABlankPage", 498, 83, 7 },
        PagingCase { "PastThreeHundredPagesAllArePrinted", 601, 2, 301 }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PrintedText, EveryLineBreakAndEveryEmptyLineTakesALine)
{
    struct Case
    {
        const char *text; // UTF-8
        Pages pages;
    };
    // Four lines at two a page fill two pages and add the blank third. In the second text the pair
    // of breaks leaves an empty second line, which pdftotext does not show but which pushes the
    // third line onto page 2.
    for (const Case &c :
        { Case { "第1行\n第2行\r第3行\r\n第4行", { { "第1行", "第2行" }, { "第3行", "第4行" }, {} } },
            Case { "第1行\r\n\r\n第3行", { { "第1行" }, { "第3行" } } } }) {
        TempFolder folder;
        const std::string file = (folder / "out.pdf").string();
        QPrinter printer(QPrinter::HighResolution);
        setUpPdf(printer, file, 2);
        ASSERT_EQ(print(printer, sjis(c.text)), PrintOutcome::Printed);
        EXPECT_EQ(pdfPages(file), c.pages) << c.text;
    }
}

TEST(PrintedText, LongLinesWrapAtTheTextWidthAndTakeTheirLinesOfThePage)
{
    // Words break between words, Japanese prose between characters, a run without a break where the
    // line is full; the wrapped lines count towards the page, pushing the last numbered lines onto page 2.
    std::string words;
    for (int i = 1; i <= 60; ++i)
        words += (i > 1 ? " " : "") + ("word" + std::to_string(i));
    std::string prose;
    for (int i = 0; i < 20; ++i)
        prose += "急性心筋梗塞の診断";
    // 300 digits in a row, so a wrap that only looks for word ends would run past the right
    // margin.
    std::string number; // no place to break a line at all
    for (int i = 0; i < 30; ++i)
        number += "0123456789";
    for (const auto &[longLine, separator] :
        { std::pair { words, " " }, std::pair { prose, "" }, std::pair { number, "" } }) {
        TempFolder folder;
        const std::string file = (folder / "out.pdf").string();
        QPrinter printer(QPrinter::HighResolution);
        setUpPdf(printer, file, 83);
        ASSERT_EQ(print(printer, sjis(longLine) + "\r\n" + numberedText(83)), PrintOutcome::Printed);

        const Pages pages = pdfPages(file);
        ASSERT_EQ(pages.size(), 2u);
        const auto firstNumbered = std::find(pages[0].begin(), pages[0].end(), label(1));
        ASSERT_NE(firstNumbered, pages[0].end());
        const std::vector<std::string> wrapped(pages[0].begin(), firstNumbered);
        EXPECT_GE(wrapped.size(), 2u);
        // A wrap between words swallows the space there, so joining with a space restores the
        // text; the other two texts lose nothing at a wrap and are joined directly.
        EXPECT_EQ(joined(wrapped, separator), longLine);
        EXPECT_EQ(pages[0].back(), label(83 - int(wrapped.size())));
        EXPECT_EQ(pages[1].front(), label(84 - int(wrapped.size())));
        EXPECT_EQ(pages[1].back(), label(83));
    }
}

// Where the first word of the first page begins, in points from the paper's top left corner.
QPointF firstWordAt(const std::string &file)
{
    // With -bbox pdftotext writes an HTML page with a word element for each word and its box in
    // points; -l 1 stops after the first page.
    const std::string html
        = pdftotext(file, { QStringLiteral("-bbox"), QStringLiteral("-l"), QStringLiteral("1") });
    const auto word = html.find("<word ");
    if (word == std::string::npos)
        return { -1, -1 };
    std::istringstream attributes(html.substr(word));
    double x = -1;
    double y = -1;
    std::string token;
    // Splitting at white space leaves tokens such as xMin="48.0". The prefix is 6 characters long
    // and stod stops at the closing quote. The loop ends as soon as both values are found.
    while (attributes >> token && (x < 0 || y < 0)) {
        if (token.starts_with("xMin=\""))
            x = std::stod(token.substr(6));
        else if (token.starts_with("yMin=\""))
            y = std::stod(token.substr(6));
    }
    return { x, y };
}

TEST(PrintedText, MarginsAre800UnitsUnlessThePageLeavesNoRoom)
{
    TempFolder folder;
    const std::string normal = (folder / "normal.pdf").string();
    QPrinter printer(QPrinter::HighResolution);
    setUpPdf(printer, normal, 10);
    ASSERT_EQ(print(printer, "Ostrel"), PrintOutcome::Printed);
    // At 1200 units to the inch, for example, 800 units are 48 points.
    const qreal marginPoints = 800.0 * 72 / printer.resolution();
    const qreal lineHeightPoints
        = printLayout(printer, printerFont(printer)).lineHeight * 72.0 / printer.resolution();
    const QPointF at = firstWordAt(normal);
    EXPECT_NEAR(at.x(), marginPoints, 1);
    // The top of the word's box depends on the font, so y is only held to lie within the first
    // line below the margin.
    EXPECT_GE(at.y(), marginPoints - 1);
    EXPECT_LE(at.y(), marginPoints + lineHeightPoints);

    // A strip of paper 1600 units high: the text goes to its top edge rather than nowhere.
    const std::string strip = (folder / "strip.pdf").string();
    QPrinter stripPrinter(QPrinter::HighResolution);
    stripPrinter.setOutputFormat(QPrinter::PdfFormat);
    stripPrinter.setOutputFileName(QString::fromStdString(strip));
    stripPrinter.setPageSize(QPageSize(QSizeF(A4WidthPoints, 1600.0 * 72 / stripPrinter.resolution()),
        QPageSize::Point, {}, QPageSize::ExactMatch));
    stripPrinter.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    // The height went through points and back. If rounding made it more than 1600 units, there
    // would be room between the margins and the case would not be tested.
    ASSERT_LE(stripPrinter.height(), 1600);
    ASSERT_EQ(print(stripPrinter, sjis("第1行\r\n第2行")), PrintOutcome::Printed);
    EXPECT_EQ(pdfPages(strip), (Pages { { "第1行", "第2行" } }));
    const QPointF stripAt = firstWordAt(strip);
    // Only the top margin is given up; the left one stays at 800 units.
    EXPECT_NEAR(stripAt.x(), marginPoints, 1);
    EXPECT_LT(stripAt.y(), lineHeightPoints);
}

TEST(PrintLayout, ScaleMapsThePrintableAreaOntoThePageLessTwiceItsOffset)
{
    // On A4 with 10 mm margins and one margin of 30 mm, the page less twice the offset is 190 mm across
    // where the printable area is 170 mm: the scale is 190 / 170 when that side is the page's shorter one.
    struct Case
    {
        const char *name;
        QPageLayout::Orientation orientation;
        QMarginsF margins; // millimetres
        qreal scale;
    };
    for (const Case &c : { Case { "even margins", QPageLayout::Portrait, { 10, 10, 10, 10 }, 1 },
             Case { "wider right margin", QPageLayout::Portrait, { 10, 10, 30, 10 }, 190.0 / 170 },
             Case { "taller bottom margin", QPageLayout::Portrait, { 10, 10, 10, 30 }, 1 },
             Case {
                 "landscape, taller bottom margin", QPageLayout::Landscape, { 10, 10, 10, 30 }, 190.0 / 170 },
             Case { "landscape, wider right margin", QPageLayout::Landscape, { 10, 10, 30, 10 }, 1 } }) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageOrientation(c.orientation);
        printer.setPageMargins(c.margins, QPageLayout::Millimeter);
        const PrintLayout layout = printLayout(printer, printerFont(printer));
        EXPECT_NEAR(layout.scale, c.scale, 0.002) << c.name;
        // The band is given in units before scaling, so its corner stays at 800, 800 whatever the
        // scale is.
        EXPECT_EQ(layout.band, QRect(800, 800, printer.width() - 1600, layout.pageTextHeight)) << c.name;
    }

    // The scale reaches the paper: the left margin of 800 units is 800 * 190 / 170 device units wide.
    TempFolder folder;
    const std::string file = (folder / "scaled.pdf").string();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(file));
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins({ 10, 10, 30, 10 }, QPageLayout::Millimeter);
    ASSERT_EQ(print(printer, "Ostrel"), PrintOutcome::Printed);
    // The origin is the corner of the printable area, 10 mm or 28.3 points into the paper. At 1200
    // units to the inch the scaled margin of 894 units adds 53.6 points, so the word starts at
    // about 82.
    EXPECT_NEAR(firstWordAt(file).x(), 10 * 72 / 25.4 + 800 * 190.0 / 170 * 72 / printer.resolution(), 1);
}

// A printer that refuses the page after `pagesAccepted` pages.
class RefusingPrinter : public QPrinter
{
public:
    explicit RefusingPrinter(int pagesAccepted)
        : QPrinter(QPrinter::HighResolution)
        , m_pagesLeft(pagesAccepted)
    {
    }
    // The first page needs no call, so with 3 pages accepted the counter goes to 2 and 1 for pages
    // two and three, and the third call reaches 0 and fails. The test comes before the base call,
    // so a refused page is not begun in the PDF either.
    bool newPage() override { return --m_pagesLeft > 0 && QPrinter::newPage(); }

private:
    int m_pagesLeft;
};

TEST(PrintPages, RefusedPageAbortsAndAJobThatCannotStartPrintsNothing)
{
    TempFolder folder;
    RefusingPrinter refusing(3);
    setUpPdf(refusing, (folder / "refused.pdf").string(), 2);
    std::vector<int> printed;
    // Would end the job at page 10, far beyond the refusal after page 3, so the two ways of
    // stopping cannot be confused.
    const auto record = [&](QPainter &, int page) {
        printed.push_back(page);
        return page == 10;
    };
    EXPECT_EQ(printPages(refusing, record), PrintOutcome::Aborted);
    EXPECT_EQ(printed, (std::vector<int> { 1, 2, 3 }));

    printed.clear();
    // The folder of the output file does not exist, so painting cannot begin; the callback must
    // not run and the folder must not be created.
    QPrinter nowhere(QPrinter::HighResolution);
    setUpPdf(nowhere, (folder / "missing-folder" / "out.pdf").string(), 2);
    EXPECT_EQ(printPages(nowhere, record), PrintOutcome::NotStarted);
    EXPECT_TRUE(printed.empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "missing-folder"));
}

TEST(AskForPrinter, OffersPrintingToAFileWithoutPageRangesAndCancelPrintsNothing)
{
    QPrinter printer(QPrinter::HighResolution);
    bool seen = false;
    // The answer has to be arranged before askForPrinter, which returns only after its dialog has
    // closed. `seen` proves that the dialog came up, since the checks inside would otherwise be
    // skipped unnoticed.
    ostrel::testing::answerNext<QPrintDialog>([&](QPrintDialog *dialog) {
        seen = true;
        EXPECT_TRUE(dialog->testOption(QAbstractPrintDialog::PrintToFile));
        EXPECT_FALSE(dialog->testOption(QAbstractPrintDialog::PrintPageRange));
        EXPECT_FALSE(dialog->testOption(QAbstractPrintDialog::PrintSelection));
        EXPECT_FALSE(dialog->testOption(QAbstractPrintDialog::PrintCurrentPage));
        dialog->reject();
    });
    EXPECT_FALSE(askForPrinter(printer, nullptr));
    EXPECT_TRUE(seen);
}

} // namespace
} // namespace ostrel::platform
