// What the content box does with every new text: the "♪" button, the scroll position, the link marks of
// the auto_link names and of the user's links, and the top-line label as the box scrolls.
#include "app/maindialog.h"

#include <algorithm>

#include "app/linkformats.h"
#include "links/linkstore.h"
#include "lookup/linkspans.h"
#include "platform/widgettext.h"
#include "ui_maindialog.h"

namespace ostrel::app {

namespace {

constexpr std::string_view TopLinePrefix = "\x88\xEA\x94\xD4\x8F\xE3\x82\xCC\x8D\x73\x82\xCD"; // 一番上の行は
constexpr std::string_view TopLineSuffix = "\x8D\x73\x96\xDA\x82\xC5\x82\xB7"; // 行目です

// The line a history step reopens at: the decimal digits the text begins with, 0 when there are none.
int leadingNumber(std::string_view text)
{
    int number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9' || number > 100'000'000)
            break;
        number = number * 10 + (c - '0');
    }
    return number;
}

} // namespace

void MainDialog::OnContentChange()
{
    platform::RichTextBox &box = *m_ui->contentBox;
    const std::optional<std::string> selected = selectedCandidate();
    const auto &autoLinks = m_services.store.autoLinkTitleList;
    m_ui->autoLinkButton->setEnabled(
        std::find(autoLinks.begin(), autoLinks.end(), selected.value_or(std::string())) != autoLinks.end());

    // All marks are drawn again from scratch, and the box is rendered once for all of them. They are
    // drawn before the scroll below, which needs the layout: a new text then reaches the layout with its
    // marks, and is laid out once. Neither order changes what either step does.
    {
        const platform::RichTextBox::FormatBatch batch(box);
        box.clearFormats();
        MarkLinkSpans(*m_autoLinkNames, AutoLinkFormat);
        if (m_services.settings.GetProfileInt("Link_Data", "count", 0) != 0 && selected) {
            links::CollectShownLinks(m_services.links, m_services.settings,
                m_services.settings.GetProfileString("Get_Data", "Data_Title", ""));
            const std::vector<std::string_view> sources = shownSources();
            MarkLinkSpans(lookup::LinkNameSet(sources), UserLinkFormat);
        }
    }

    // A history step reopens the entry where it was left; every other text opens at its first line.
    box.scrollToLine(m_view.historyNavigating != 0 ? leadingNumber(m_view.historyRestoreLine) : 0);
    // Nothing is left selected: the caret goes to where the view shows the text.
    box.setSelection932(
        box.lineStartOffset(box.firstVisibleLine()), box.lineStartOffset(box.firstVisibleLine()));
}

void MainDialog::OnContentUpdate()
{
    showTopLine();
    m_view.topLine = m_ui->contentBox->firstVisibleLine();
}

void MainDialog::OnContentScroll()
{
    showTopLine();
}

void MainDialog::showTopLine()
{
    const std::string line = std::to_string(m_ui->contentBox->firstVisibleLine() + 1);
    m_ui->topLineLabel->setText(
        platform::toQString(std::string(TopLinePrefix) + line + std::string(TopLineSuffix)));
}

std::optional<lookup::ByteRange> MainDialog::MarkLinkSpans(
    const lookup::LinkNameSet &names, const platform::RichTextBox::CharFormat &format)
{
    platform::RichTextBox &box = *m_ui->contentBox;
    const std::vector<lookup::LinkSpan> marks = names.markLinkSpans(box.text932());
    if (marks.empty())
        return std::nullopt;
    // Every mark of one kind sets the same attributes, so marking their union gives what marking them one
    // by one gives.
    const platform::RichTextBox::FormatBatch batch(box);
    for (const lookup::ByteRange &range : lookup::mergeLinkSpans(marks))
        box.applyFormat(range.begin, range.end, format);
    return lookup::ByteRange { marks.back().begin, marks.back().end };
}

std::vector<std::string_view> MainDialog::shownSources() const
{
    std::vector<std::string_view> sources;
    sources.reserve(m_services.links.shownLinkList.size());
    for (const std::string &record : m_services.links.shownLinkList)
        sources.push_back(links::ParseLinkRecord(record).source);
    return sources;
}

} // namespace ostrel::app
