// The "印刷" button of the main window: the content shown is printed, here to a PDF file chosen in place
// of the print dialog, and Cancel prints nothing.
#include "windowtest.h"

#include "pdftext.h"
#include "store/cp932.h"
#include "testtext.h"

#include <QPrinter>
#include <QPushButton>

#include <filesystem>

using namespace ostrel;
using ostrel::testing::sjis;

namespace {

class PrintTest : public ostrel::testing::WindowTest
{
protected:
    void SetUp() override
    {
        m_folder.write("dic/内科/mi.txt", sjis("心筋梗塞\r\n冠動脈が詰まる。\r\n胸痛が続く。\r\n"));
    }

    // Opens the window with the print dialog answered by `answer`: a PDF file in the program folder,
    // then OK (true) or Cancel (false).
    void openAnsweringPrint(bool answer)
    {
        m_dialog = std::make_unique<app::MainDialog>(app::MainDialogServices { m_store, *m_settings, m_links,
            m_shell, m_clipboard, m_keys, m_folder.path(), m_folder.path() + "ostrel", [] {},
            [this](std::string_view text) { m_messages.emplace_back(text); },
            [this, answer](QPrinter &printer) {
                ++m_printDialogs;
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(QString::fromStdString(m_pdf));
                return answer;
            } });
        m_dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dialog.get()));
    }

    void clickPrint() { QTest::mouseClick(find<QPushButton>("printButton"), Qt::LeftButton); }

    const std::string m_pdf = (m_folder / "printed.pdf").string();
    int m_printDialogs = 0;
};

TEST_F(PrintTest, PrintButtonPrintsTheContentShown)
{
    openAnsweringPrint(true);
    typeText("心筋梗塞");
    const std::string shown = cp932::toUtf8(content());
    ASSERT_NE(shown.find("冠動脈が詰まる。\r\n胸痛が続く。"), std::string::npos) << shown;

    clickPrint();

    EXPECT_EQ(m_printDialogs, 1);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < shown.size();) {
        const std::size_t end = std::min(shown.find("\r\n", start), shown.size());
        if (end > start)
            lines.push_back(shown.substr(start, end - start));
        start = end + 2;
    }
    EXPECT_EQ(ostrel::testing::pdfPages(m_pdf), ostrel::testing::PdfPages { lines });
}

TEST_F(PrintTest, CancelPrintsNothing)
{
    openAnsweringPrint(false);
    typeText("心筋梗塞");

    clickPrint();

    EXPECT_EQ(m_printDialogs, 1);
    EXPECT_FALSE(std::filesystem::exists(m_pdf));
}

} // namespace
