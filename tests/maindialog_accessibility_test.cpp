// What a screen reader hears of the window: every control named after its label (the combo boxes too,
// which Qt would name by their value), labels tied to their controls, the labels whose text changes read
// with that text as it changes, and the link ranges of the boxes as text attributes.
#include "app/maindialog.h"

#include "platform/combobox.h"
#include "platform/richtextbox.h"
#include "testtext.h"
#include "windowtest.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace ostrel;
using ostrel::testing::lines;
using ostrel::testing::sjis;

namespace {

class AccessibilityTest : public ostrel::testing::WindowTest
{
protected:
    void SetUp() override
    {
        // "Na" on lines 0 and 30 of a content long enough to scroll, which names an auto_link file.
        m_folder.write(
            "dic/ex.txt", sjis("ex\r\nNa 心筋梗塞\r\n") + lines("x", 29) + "Na\r\n" + lines("y", 40));
        m_folder.write("dic/mi.txt", sjis("心筋梗塞\r\n冠動脈が詰まる。\r\n"));
        m_folder.write("auto_link/心筋梗塞.txt", "note");
    }

    // Every widget the accessible tree of the window reaches, by object name.
    std::map<std::string, QAccessibleInterface *> walkTree()
    {
        std::map<std::string, QAccessibleInterface *> reached;
        const std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *node) {
            for (int i = 0; i < node->childCount(); ++i) {
                QAccessibleInterface *child = node->child(i);
                if (!child)
                    continue;
                if (child->object() && !child->object()->objectName().isEmpty())
                    reached[child->object()->objectName().toStdString()] = child;
                if (child->object() && child->object()->isWidgetType()
                    && static_cast<QWidget *>(child->object())->isWindow())
                    continue; // a combo box's drop-down list is a window of its own
                walk(child);
            }
        };
        walk(QAccessible::queryAccessibleInterface(m_dialog.get()));
        return reached;
    }

    QString nameOf(const char *objectName) { return walkTree()[objectName]->text(QAccessible::Name); }

    void click(const char *button) { QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton); }
};

TEST_F(AccessibilityTest, EveryBoxIsNamedAfterItsLabelWhichNamesIt)
{
    open();
    const auto tree = walkTree();
    const struct
    {
        const char *control, *label, *name, *value;
    } cases[] = {
        { "fontSizeSelector", "fontSizeLabel", "表示ウィンドウフォントサイズ", "11" },
        { "candidateLimitSelector", "candidateLimitLabel", "\"候補\"の最大表示項目数", "200" },
        { "webSearchKindSelector", "webSearchKindLabel", "Web検索の種類", "Google検索" },
        { "pubMedPeriodSelector", "pubMedPeriodLabel", "論文の検索対象期間（PubMed検索）", "制限なし" },
        { "categorySelector", "categoryLabel", "カテゴリー", "" },
        { "termEdit", "termLabel", "用語", nullptr },
        { "candidateList", "candidatesLabel", "候補", nullptr },
        { "candidateCount", "candidateCountLabel", "表示中の項目数", nullptr },
        { "contentBox", "meaningLabel", "意味", nullptr },
        { "indexBox", "indexLabel", "Index", nullptr },
        { "webSearchList", "webSearchLabel", "Web検索リスト", nullptr },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.control);
        ASSERT_TRUE(tree.count(c.control));
        QAccessibleInterface *control = tree.at(c.control);
        EXPECT_EQ(control->text(QAccessible::Name), QString::fromUtf8(c.name));
        if (c.value) {
            EXPECT_EQ(control->text(QAccessible::Value), QString::fromUtf8(c.value));
        }
        auto *label = find<QLabel>(c.label);
        EXPECT_EQ(label->buddy(), control->object());
        // The label is the control's labelling relation, which AT-SPI reports as "labelled by" (Qt's
        // item views report no relations of their own: the lists carry their label's name instead).
        if (control->role() == QAccessible::List)
            continue;
        bool labelled = false;
        for (const auto &[other, relation] : control->relations(QAccessible::Label))
            labelled = labelled || other->object() == label;
        EXPECT_TRUE(labelled);
    }
    // A combo box keeps Qt's own parts: its list, and the edit field where text can be typed.
    QAccessibleInterface *fontSize = tree.at("fontSizeSelector");
    EXPECT_EQ(fontSize->role(), QAccessible::ComboBox);
    ASSERT_EQ(fontSize->childCount(), 2);
    EXPECT_EQ(fontSize->child(1)->role(), QAccessible::EditableText);
    EXPECT_EQ(tree.at("categorySelector")->childCount(), 1);
}

TEST_F(AccessibilityTest, TheLabelsWhoseTextChangesAreReadWithIt)
{
    open();
    typeText("ex");
    auto *topLine = find<QLabel>("topLineLabel");
    auto *hits = find<QLabel>("hitLabel");
    EXPECT_EQ(nameOf("topLineLabel"), QString::fromUtf8("一番上の行は1行目です"));

    // With no fixed name of its own, a QLabel also announces each new text as a change of its name.
    EXPECT_TRUE(topLine->accessibleName().isEmpty());
    EXPECT_TRUE(hits->accessibleName().isEmpty());
    find<platform::RichTextBox>("contentBox")->scrollToLine(10);
    EXPECT_EQ(topLine->text(), QString::fromUtf8("一番上の行は11行目です"));
    EXPECT_EQ(nameOf("topLineLabel"), topLine->text());

    // The hit label: "全文検索結果：…" at each step, then the end of the hits.
    term()->selectAll();
    typeText("Na");
    click("fullTextSearchButton");
    clickCandidate(0);
    std::vector<QString> shown;
    for (int step = 0; step < 3; ++step) {
        click("nextHitButton");
        EXPECT_EQ(nameOf("hitLabel"), hits->text());
        shown.push_back(hits->text());
    }
    EXPECT_EQ(shown[0], QString::fromUtf8("全文検索結果：1/2"));
    EXPECT_EQ(shown[1], QString::fromUtf8("全文検索結果：2/2"));
    EXPECT_NE(shown[2], shown[1]);
}

TEST_F(AccessibilityTest, LinkRangesAreReadAsUnderlinedText)
{
    open();
    typeText("ex");
    QAccessibleInterface *content = walkTree()["contentBox"];
    QAccessibleTextInterface *text = content->textInterface();
    ASSERT_NE(text, nullptr);
    const QString shown = text->text(0, text->characterCount());
    const int link = static_cast<int>(shown.indexOf(QString::fromUtf8("心筋梗塞")));
    ASSERT_GE(link, 0);
    int start = -1, end = -1;
    const QString linked = text->attributes(link + 1, &start, &end);
    EXPECT_TRUE(linked.contains(QLatin1String("text-underline-style:solid"))) << linked.toStdString();
    EXPECT_EQ(start, link);
    EXPECT_EQ(end, link + 4);
    const QString plain = text->attributes(0, &start, &end);
    EXPECT_FALSE(plain.contains(QLatin1String("text-underline-style:solid"))) << plain.toStdString();
}

} // namespace
