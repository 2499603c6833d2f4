// The main window's size and place: every control where the layout puts it at the window's own size, the
// small boxes wide enough for their texts, a larger window's room given to the boxes, the simple display,
// and the size and place kept in ost.ini for the next start. CTest runs it at the scale factors 1, 1.25
// and 2 (OSTREL_TEST_SCALE), on two screens side by side; its main sets them up.
#include "windowtest.h"

#include "app/windowplacement.h"
#include "platform/services.h"
#include "platform/widgettext.h"
#include "settings/settingsfile.h"
#include "testtext.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryFile>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace ostrel;
using ostrel::testing::sjis;

namespace {

// The places of the layout in dialog units, as the window has always had them; the boxes marked wide may
// be wider (as wide as their texts need), never narrower.
struct Place
{
    const char *name;
    int x, y, width, height;
    bool wide = false;
};
const Place Places[] = {
    { "settingsGroup", 449, 3, 92, 350 },
    { "searchModeGroup", 456, 60, 79, 51 },
    { "indexLabel", 5, 7, 32, 12 },
    { "indexBox", 39, 7, 385, 78 },
    { "previousIndexCategoryButton", 425, 7, 10, 17 },
    { "nextIndexCategoryButton", 424, 68, 10, 17 },
    { "categoryLabel", 5, 91, 32, 13 },
    { "categorySelector", 39, 91, 380, 55 },
    { "openFolderButton", 422, 91, 21, 15 },
    { "termLabel", 5, 116, 31, 18 },
    { "termEdit", 38, 116, 350, 18 },
    { "termToWebButton", 392, 117, 30, 12 },
    { "candidatesLabel", 5, 143, 31, 12 },
    { "candidateList", 38, 143, 319, 60 },
    { "candidateCountLabel", 363, 144, 58, 10 },
    { "candidateCount", 363, 155, 38, 13, true },
    { "candidateToWebButton", 364, 174, 30, 12 },
    { "autoLinkButton", 421, 171, 16, 14 },
    { "showAllTextTitlesButton", 363, 189, 80, 17 },
    { "meaningLabel", 5, 213, 31, 12 },
    { "contentBox", 37, 213, 355, 122 },
    { "previousParagraphButton", 394, 213, 10, 17 },
    { "nextParagraphButton", 393, 317, 10, 17 },
    { "selectionToWebButton", 411, 220, 31, 13 },
    { "forwardButton", 411, 239, 18, 22 },
    { "backButton", 411, 263, 18, 22 },
    { "printButton", 411, 287, 18, 22 },
    { "hitLabel", 40, 339, 128, 16 },
    { "topLineLabel", 181, 340, 136, 17 },
    { "webSearchLabel", 5, 365, 34, 12 },
    { "webSearchList", 40, 365, 331, 40 },
    { "deleteWebItemButton", 376, 365, 38, 15 },
    { "deleteAllWebItemsButton", 377, 387, 40, 15 },
    { "webSearchButton", 426, 365, 44, 14 },
    { "fontSizeLabel", 455, 13, 82, 17 },
    { "fontSizeSelector", 457, 31, 51, 43, true },
    { "prefixSearchRadio", 463, 70, 57, 10 },
    { "partialSearchRadio", 463, 80, 57, 10 },
    { "fullTextSearchButton", 470, 91, 36, 16 },
    { "nextHitButton", 508, 92, 8, 15 },
    { "previousHitButton", 519, 92, 8, 15 },
    { "candidateLimitLabel", 455, 121, 82, 18 },
    { "candidateLimitSelector", 455, 142, 45, 49, true },
    { "simpleDisplayCheck", 462, 190, 43, 10 },
    { "tooltipCheck", 462, 206, 61, 10 },
    { "webSearchKindLabel", 456, 236, 80, 10 },
    { "webSearchKindSelector", 456, 248, 53, 43, true },
    { "pubMedPeriodLabel", 455, 276, 82, 18 },
    { "pubMedPeriodSelector", 457, 297, 40, 48, true },
    { "exitButton", 457, 332, 36, 14 },
    { "helpButton", 501, 331, 37, 14 },
};

QRect pixels(int x, int y, int width, int height)
{
    return platform::dialogUnitsToPixels(QRect(x, y, width, height), platform::dialogFont());
}

// The left edge of the cursor in `field` at position `at`, after the field has painted itself (painting
// is where QLineEdit scrolls its text).
int cursorLeft(QLineEdit *field, int at)
{
    field->setCursorPosition(at);
    field->grab();
    return field->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
}

// How far `field` has scrolled its text to show the end of it, against a field wide enough for any text:
// with the cursor at the end, where a field scrolls a text too wide for it. A text that fits is not
// scrolled (a pixel either way is the rounding of the two fields' layouts); one that does not fit is
// scrolled at least by the font's overhang.
int scrolledBy(QLineEdit *field)
{
    const int shown = cursorLeft(field, int(field->text().size())) - cursorLeft(field, 0);
    QLineEdit wide;
    wide.setFont(field->font());
    wide.setFrame(field->hasFrame());
    wide.setText(field->text());
    wide.resize(field->width() * 10, field->height());
    return cursorLeft(&wide, int(wide.text().size())) - cursorLeft(&wide, 0) - shown;
}

// The height of a closed combo box like `control` in the dialog's font; none for other controls.
std::optional<int> closedHeight(const QWidget *control)
{
    const auto *combo = qobject_cast<const QComboBox *>(control);
    if (!combo)
        return std::nullopt;
    QComboBox like;
    like.setFont(platform::dialogFont());
    like.setEditable(combo->isEditable());
    return like.sizeHint().height();
}

class WindowSizeTest : public ostrel::testing::WindowTest
{
protected:
    void SetUp() override
    {
        m_folder.write("dic/abbr.txt", "AMI\tacute myocardial infarction\r\nAF\tatrial fibrillation\r\n");
        m_folder.write("dic/内科/循環器/mi.txt", sjis("心筋梗塞\r\n冠動脈が詰まる。\r\n"));
    }

    // The controls of the layout: the window's direct children that are no windows of their own.
    std::vector<QWidget *> controls()
    {
        std::vector<QWidget *> found;
        for (QWidget *child : m_dialog->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (!child->isWindow())
                found.push_back(child);
        return found;
    }

    // Starts the program again on the settings file as the last run left it on disk.
    app::MainDialog &restart()
    {
        m_dialog.reset();
        m_settings = std::make_unique<settings::SettingsFile>((m_folder / "ost.ini").string());
        return open();
    }

    std::string iniText()
    {
        std::ifstream in(m_folder / "ost.ini", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

} // namespace

TEST_F(WindowSizeTest, TheScaleAndTheScreensOfTheRunAreInEffect)
{
    app::MainDialog &dialog = open();
    EXPECT_DOUBLE_EQ(dialog.devicePixelRatioF(), std::atof(std::getenv("QT_SCALE_FACTOR")));
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    EXPECT_EQ(QGuiApplication::screens()[0]->geometry(), QRect(0, 0, 1920, 1080));
    // Qt scales a screen's size, not its place: the second lies right of the first, a gap between them
    // at the larger scales.
    EXPECT_EQ(QGuiApplication::screens()[1]->geometry().size(), QSize(1280, 1024));
    EXPECT_GE(QGuiApplication::screens()[1]->geometry().left(), 1920);
}

TEST_F(WindowSizeTest, AtItsOwnSizeEveryControlStandsWhereItStood)
{
    app::MainDialog &dialog = open();
    EXPECT_EQ(dialog.size(), pixels(0, 0, 545, 422).size());
    std::size_t checked = 0;
    for (const Place &place : Places) {
        SCOPED_TRACE(place.name);
        const QWidget *control = find<QWidget>(place.name);
        ASSERT_NE(control, nullptr);
        const QRect expected = pixels(place.x, place.y, place.width, place.height);
        const QRect shown = control->geometry();
        EXPECT_EQ(shown.topLeft(), expected.topLeft());
        // A closed combo box is one line of the dialog's font high, as the layout's height includes the
        // dropped-down list.
        EXPECT_EQ(shown.height(), closedHeight(control).value_or(expected.height()));
        if (place.wide) {
            EXPECT_GE(shown.width(), expected.width());
        } else {
            EXPECT_EQ(shown.width(), expected.width());
        }
        ++checked;
    }
    EXPECT_EQ(checked, controls().size()) << "every control of the layout is in the table";
}

// "PubMed検索" showed as "ubMed検索", "180日間" as "l80日間", a count of 141,996 as "141996項E".
TEST_F(WindowSizeTest, EachSmallBoxHoldsItsLongestTextWithinTheRoomBesideIt)
{
    open();
    const QRect group = find<QGroupBox>("settingsGroup")->geometry();
    for (const char *name :
        { "fontSizeSelector", "candidateLimitSelector", "webSearchKindSelector", "pubMedPeriodSelector" }) {
        auto *box = find<platform::ComboBox>(name);
        for (int i = 0; i < box->count(); ++i) {
            box->setText932(box->itemText932(i));
            EXPECT_LE(std::abs(scrolledBy(box->lineEdit())), 1)
                << name << ": " << box->itemText(i).toStdString();
        }
        EXPECT_LT(box->geometry().right(), group.right()) << name << " stays inside the panel";
    }
    auto *count = find<platform::LineEdit>("candidateCount");
    for (const char digit : std::string("0123456789")) {
        count->setText932(std::string(7, digit) + sjis("項目"));
        EXPECT_LE(std::abs(scrolledBy(count)), 1) << digit;
    }
    EXPECT_LT(count->geometry().right(), group.left()) << "the count stays beside the panel";
}

TEST_F(WindowSizeTest, ALargerWindowGivesItsRoomToTheBoxesAndTheButtonsKeepTheirSize)
{
    app::MainDialog &dialog = open();
    std::map<QWidget *, QRect> before;
    for (QWidget *control : controls())
        before[control] = control->geometry();
    const QSize own = dialog.size();
    const QSize extra(300, 400);
    dialog.resize(own + extra);
    ASSERT_EQ(dialog.size(), own + extra);

    for (QWidget *control : controls()) {
        SCOPED_TRACE(control->objectName().toStdString());
        EXPECT_TRUE(dialog.rect().contains(control->geometry()));
        if (qobject_cast<QAbstractButton *>(control) || qobject_cast<QLabel *>(control)) {
            EXPECT_EQ(control->size(), before[control].size());
        }
        // No two controls overlap that did not at the window's own size.
        for (QWidget *other : controls()) {
            if (other != control) {
                EXPECT_EQ(control->geometry().intersects(other->geometry()),
                    before[control].intersects(before[other]))
                    << other->objectName().toStdString();
            }
        }
    }
    std::map<std::string, int> grownBy;
    for (const char *box : { "indexBox", "candidateList", "contentBox", "webSearchList" }) {
        QWidget *control = find<QWidget>(box);
        EXPECT_EQ(control->width(), before[control].width() + extra.width()) << box;
        grownBy[box] = control->height() - before[control].height();
        EXPECT_GT(grownBy[box], 0) << box;
    }
    for (const char *box : { "indexBox", "candidateList", "webSearchList" })
        EXPECT_GT(grownBy["contentBox"], grownBy[box]) << "the content box takes the most";
    EXPECT_EQ(
        grownBy["indexBox"] + grownBy["candidateList"] + grownBy["contentBox"] + grownBy["webSearchList"],
        extra.height());

    // The buttons stay beside their boxes: the arrows at the ends of the content box, "open" right of
    // the category selector, the web-search buttons beside the list's top.
    const QRect content = find<QWidget>("contentBox")->geometry();
    EXPECT_EQ(find<QWidget>("previousParagraphButton")->geometry().top(), content.top());
    EXPECT_EQ(find<QWidget>("nextParagraphButton")->geometry().bottom(),
        content.bottom()
            - (before[find<QWidget>("contentBox")].bottom()
                - before[find<QWidget>("nextParagraphButton")].bottom()));
    const auto gapRightOf = [&](const char *box, const char *button, bool now) {
        QWidget *b = find<QWidget>(box);
        QWidget *n = find<QWidget>(button);
        return (now ? n->geometry() : before[n]).left() - (now ? b->geometry() : before[b]).right();
    };
    for (const auto &[box, button] : std::vector<std::pair<const char *, const char *>> {
             { "categorySelector", "openFolderButton" }, { "termEdit", "termToWebButton" },
             { "candidateList", "candidateCount" }, { "contentBox", "selectionToWebButton" },
             { "webSearchList", "deleteWebItemButton" }, { "indexBox", "previousIndexCategoryButton" } })
        EXPECT_EQ(gapRightOf(box, button, true), gapRightOf(box, button, false)) << button;

    dialog.resize(own);
    for (QWidget *control : controls())
        EXPECT_EQ(control->geometry(), before[control]) << control->objectName().toStdString();
}

// The simple display hides exactly the web-search area at any size: the window is that much shorter and
// the boxes above keep what they had.
TEST_F(WindowSizeTest, SimpleDisplayOfALargerWindowHidesJustTheWebSearchArea)
{
    app::MainDialog &dialog = open();
    // The area hidden at the window's own size: from just above the web-search label down.
    const int hidden = dialog.height() - find<QWidget>("webSearchLabel")->geometry().top() + 2;
    dialog.resize(dialog.size() + QSize(100, 300));
    const QPoint position = dialog.pos();
    const int height = dialog.height();
    auto *content = find<QWidget>("contentBox");
    const QRect contentBefore = content->geometry();
    const QRect webBefore = find<QWidget>("webSearchLabel")->geometry();

    QTest::mouseClick(find<QCheckBox>("simpleDisplayCheck"), Qt::LeftButton);
    EXPECT_EQ(dialog.height(), height - hidden);
    EXPECT_EQ(dialog.pos(), position);
    EXPECT_LE(dialog.height(), find<QWidget>("webSearchLabel")->geometry().top());
    EXPECT_LE(dialog.height(), find<QWidget>("webSearchList")->geometry().top());
    EXPECT_GE(content->geometry().height(), contentBefore.height());
    EXPECT_GT(dialog.height(), find<QWidget>("exitButton")->geometry().bottom());

    QTest::mouseClick(find<QCheckBox>("simpleDisplayCheck"), Qt::LeftButton);
    EXPECT_EQ(dialog.height(), height);
    EXPECT_EQ(content->geometry(), contentBefore);
    EXPECT_EQ(find<QWidget>("webSearchLabel")->geometry(), webBefore);
}

TEST_F(WindowSizeTest, AMaximisedWindowFillsItsScreenWithTheControlsInside)
{
    app::MainDialog &dialog = open();
    const QSize own = dialog.size();
    dialog.showMaximized();
    QTRY_VERIFY(dialog.isMaximized());
    QTRY_VERIFY(dialog.width() > own.width() && dialog.height() > own.height());
    for (QWidget *control : controls())
        EXPECT_TRUE(dialog.rect().contains(control->geometry())) << control->objectName().toStdString();
    EXPECT_GT(find<QWidget>("contentBox")->height() - pixels(0, 0, 0, 122).height(),
        (dialog.height() - own.height()) / 3)
        << "the content box takes the most of the extra height";
}

TEST(WindowPlacement, APlaceIsKeptOnTheScreensAndAPlaceOffThemIsLeft)
{
    const QList<QRect> screens { QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 1024) };
    const QSize minimum(954, 686);
    struct Case
    {
        const char *name;
        QRect saved;
        std::optional<QRect> placed;
    };
    const Case cases[] = {
        { "on the first screen", QRect(40, 30, 1000, 700), QRect(40, 30, 1000, 700) },
        { "on the second screen", QRect(2000, 100, 1100, 800), QRect(2000, 100, 1100, 800) },
        { "past the bottom", QRect(100, 900, 954, 686), QRect(100, 1040 - 686, 954, 686) },
        { "mostly on the second", QRect(1800, 0, 954, 686), QRect(1920, 0, 954, 686) },
        { "larger than its screen", QRect(1900, -50, 1500, 1200), QRect(1920, 0, 1280, 1024) },
        { "smaller than the window can be", QRect(10, 10, 200, 100), QRect(10, 10, 954, 686) },
        { "off every screen", QRect(5000, 5000, 954, 686), std::nullopt },
        { "left of every screen", QRect(-2000, 0, 954, 686), std::nullopt },
        { "no size", QRect(10, 10, 0, 686), std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(app::placeOnScreens(c.saved, minimum, screens), c.placed) << c.name;
    EXPECT_EQ(app::placeOnScreens(QRect(0, 0, 954, 686), minimum, {}), std::nullopt) << "no screen";
}

TEST_F(WindowSizeTest, TheWindowComesBackWhereItWasLeftAndAsLarge)
{
    app::MainDialog &first = open();
    const QRect screen = QGuiApplication::screens().back()->availableGeometry();
    const QRect left(screen.left() + 20, screen.top() + 30, first.width() + 70, first.height() + 40);
    first.setGeometry(left);
    QTRY_COMPARE(first.geometry(), left);
    first.OnOK();
    EXPECT_EQ(m_settings->GetProfileInt("Window", "Width", 0), left.width());

    app::MainDialog &second = restart();
    EXPECT_EQ(second.geometry(), left);
    EXPECT_FALSE(second.isMaximized());
    EXPECT_GT(find<QWidget>("contentBox")->height(), pixels(0, 0, 0, 122).height())
        << "laid out for its size";

    second.showMaximized();
    QTRY_VERIFY(second.isMaximized());
    second.OnOK();
    app::MainDialog &third = restart();
    EXPECT_TRUE(third.isMaximized());
    EXPECT_EQ(third.normalGeometry(), left) << "the size it goes back to";
    third.showNormal();
    QTRY_COMPARE(third.geometry(), left);
}

TEST_F(WindowSizeTest, APlaceOffEveryScreenIsIgnored)
{
    const QRect fresh = open().geometry();
    m_dialog.reset();
    m_settings->WriteProfileInt("Window", "Left", -30000);
    m_settings->WriteProfileInt("Window", "Top", 100);
    m_settings->WriteProfileInt("Window", "Width", 1000);
    m_settings->WriteProfileInt("Window", "Height", 700);
    m_settings->WriteProfileInt("Window", "Maximized", 1);
    app::MainDialog &dialog = restart();
    EXPECT_EQ(dialog.geometry(), fresh);
    EXPECT_FALSE(dialog.isMaximized());
}

// An ost.ini from before the window remembered itself: the window opens as it always has, and the exit
// adds the section of its own after everything the file held, which keeps its bytes.
TEST_F(WindowSizeTest, ASettingsFileFromBeforeReadsAsItAlwaysHas)
{
    const QRect fresh = open().geometry();
    m_dialog.reset();
    std::remove((m_folder / "ost.ini").c_str());
    m_folder.write("ost.ini",
        "[Link_Data]\r\ncount=1\r\nList for Link_Data0=AMI\tacute\tAF\r\n[Get_Data]\r\nData_Title=AMI\r\n"
        "[His]\r\nTimes=0\r\n[Mine]\r\nkey=value\r\n");
    app::MainDialog &dialog = restart();
    EXPECT_EQ(dialog.geometry(), fresh);
    const std::string opened = iniText();
    dialog.OnOK();
    const std::string closed = iniText();
    ASSERT_EQ(closed.substr(0, opened.size()), opened);
    EXPECT_EQ(closed.substr(opened.size()),
        "\r\n[Window]\r\nLeft=" + std::to_string(fresh.left()) + "\r\nTop=" + std::to_string(fresh.top())
            + "\r\nWidth=" + std::to_string(fresh.width()) + "\r\nHeight=" + std::to_string(fresh.height())
            + "\r\nMaximized=0\r\n");
}

// The simple display starts off at every start: a window closed in it comes back at its full height.
TEST_F(WindowSizeTest, AWindowClosedInTheSimpleDisplayComesBackWhole)
{
    app::MainDialog &first = open();
    const QRect whole = first.geometry();
    QTest::mouseClick(find<QCheckBox>("simpleDisplayCheck"), Qt::LeftButton);
    ASSERT_LT(first.height(), whole.height());
    first.OnOK();
    app::MainDialog &second = restart();
    EXPECT_FALSE(find<QCheckBox>("simpleDisplayCheck")->isChecked());
    EXPECT_EQ(second.geometry(), whole);
}

// Two screens side by side, 1920 x 1080 and 1280 x 1024 in device-independent pixels, at the scale factor
// OSTREL_TEST_SCALE (1 when unset). The offscreen platform takes its screens in device pixels. The fonts
// are set up as the program sets them up before its window: a font asked for by its Windows name before
// the names are registered stays another font for the rest of the run.
int main(int argc, char **argv)
{
    const char *scaleText = std::getenv("OSTREL_TEST_SCALE");
    const double scale = scaleText ? std::atof(scaleText) : 1.0;
    const auto device = [scale](int pixels) { return QString::number(std::lround(pixels * scale)); };
    QTemporaryFile screens;
    if (!screens.open())
        return 1;
    screens.write(QStringLiteral(R"({ "screens": [
        { "name": "first", "x": 0, "y": 0, "width": %1, "height": %2 },
        { "name": "second", "x": %1, "y": 0, "width": %3, "height": %4 } ] })")
                      .arg(device(1920), device(1080), device(1280), device(1024))
                      .toUtf8());
    screens.flush();
    ::setenv("QT_SCALE_FACTOR", QByteArray::number(scale).constData(), 1);
    ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens.fileName().toLocal8Bit()).constData(), 1);
    QApplication app(argc, argv);
    platform::registerFontSubstitutions();
    QApplication::setFont(platform::dialogFont());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
