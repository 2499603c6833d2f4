// What the content box does with every new text: the "♪" button, the scroll position, the link marks of
// the auto_link names and of the user's links, and the top-line label as the box scrolls.
#include "app/maindialog.h"

#include <algorithm>
#include <cstring>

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

// Whether a name may match across a line start: only one holding a CR or an LF byte can. Names without
// one give the same marks searched a stretch of whole lines at a time as searched over the whole text.
template<class Names> bool crossesLines(const Names &names)
{
    return std::any_of(names.begin(), names.end(),
        [](std::string_view name) { return name.find_first_of("\r\n") != std::string_view::npos; });
}

// The union of the marks, found in the `length` bytes from `base` of the text (their offsets count from
// there), as sorted ranges of the text: a pass over those bytes, however many marks overlap.
std::vector<lookup::ByteRange> unionOfMarks(
    const std::vector<lookup::LinkSpan> &marks, std::size_t base, std::size_t length)
{
    std::vector<lookup::ByteRange> ranges;
    if (marks.empty())
        return ranges;
    std::vector<unsigned char> covered(length + 1, 0);
    for (const lookup::LinkSpan &mark : marks)
        std::memset(covered.data() + mark.begin, 1, mark.end - mark.begin);
    for (std::size_t i = 0; i < length;) {
        if (!covered[i]) {
            ++i;
            continue;
        }
        const std::size_t begin = i;
        while (covered[i])
            ++i;
        ranges.push_back({ base + begin, base + i });
    }
    return ranges;
}

} // namespace

// The auto_link marks of the text the content box shows, as far as they have been searched: the window
// sets the same text a second time after a typed title, and its marks are not searched for again.
struct MainDialog::ContentMarks
{
    std::uint64_t textVersion = 0;
    std::size_t searchedTo = 0; // the marks of the bytes before this are in `ranges`
    std::vector<lookup::ByteRange> ranges;

    // The ranges of [from, to): taken from those searched where they are, searched where not.
    std::vector<lookup::ByteRange> autoLinks(
        const lookup::LinkNameSet &names, const platform::RichTextBox &box, std::size_t from, std::size_t to)
    {
        if (textVersion != box.textVersion()) {
            textVersion = box.textVersion();
            searchedTo = 0;
            ranges.clear();
        }
        const std::string_view text = box.text932();
        if (from <= searchedTo && searchedTo < to) {
            const std::vector<lookup::ByteRange> found = unionOfMarks(
                names.markLinkSpans(text.substr(searchedTo, to - searchedTo)), searchedTo, to - searchedTo);
            ranges.insert(ranges.end(), found.begin(), found.end());
            searchedTo = to;
        }
        if (to <= searchedTo) {
            const auto byBegin
                = [](const lookup::ByteRange &range, std::size_t at) { return range.begin < at; };
            return { std::lower_bound(ranges.begin(), ranges.end(), from, byBegin),
                std::lower_bound(ranges.begin(), ranges.end(), to, byBegin) };
        }
        // A stretch that does not follow the searched ones is searched alone.
        return unionOfMarks(names.markLinkSpans(text.substr(from, to - from)), from, to - from);
    }
};

void MainDialog::OnContentChange()
{
    platform::RichTextBox &box = *m_ui->contentBox;
    const std::optional<std::string> selected = selectedCandidate();
    const auto &autoLinks = m_services.store.autoLinkTitleList;
    m_ui->autoLinkButton->setEnabled(
        std::find(autoLinks.begin(), autoLinks.end(), selected.value_or(std::string())) != autoLinks.end());

    // All marks are drawn again from scratch. The box asks for them a stretch of lines at a time, as it
    // takes the text in, so a long text shows after the marks of its first screens; the result is the
    // same as marking every name over the whole text now, the user links after the auto_link names.
    {
        const platform::RichTextBox::FormatBatch batch(box);
        box.clearFormats();
        std::shared_ptr<const lookup::LinkNameSet> userLinks;
        bool wholeText = crossesLines(autoLinks);
        if (m_services.settings.GetProfileInt("Link_Data", "count", 0) != 0 && selected) {
            links::CollectShownLinks(m_services.links, m_services.settings,
                m_services.settings.GetProfileString("Get_Data", "Data_Title", ""));
            const std::vector<std::string_view> sources = shownSources();
            userLinks = std::make_shared<const lookup::LinkNameSet>(sources);
            wholeText = wholeText || crossesLines(sources);
        }
        if (!m_contentMarks)
            m_contentMarks = std::make_shared<ContentMarks>();
        // The box runs the source only while it shows this text, inside the dialog that owns it.
        box.setFormatSource([this, userLinks, wholeText](std::size_t from, std::size_t to) {
            platform::RichTextBox &content = *m_ui->contentBox;
            const std::string_view text = content.text932();
            if (wholeText)
                to = text.size();
            for (const lookup::ByteRange &range :
                m_contentMarks->autoLinks(*m_autoLinkNames, content, from, to))
                content.applyFormat(range.begin, range.end, AutoLinkFormat);
            if (userLinks) {
                const auto marks = userLinks->markLinkSpans(text.substr(from, to - from));
                for (const lookup::ByteRange &range : unionOfMarks(marks, from, to - from))
                    content.applyFormat(range.begin, range.end, UserLinkFormat);
            }
            return to;
        });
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
    // by one gives. They go over the marks the box is still to ask for as it takes the text in, each
    // stretch right after those: marking them all now would first have all of a long text marked.
    auto ranges = std::make_shared<const std::vector<lookup::ByteRange>>(lookup::mergeLinkSpans(marks));
    box.addFormatSource([this, ranges, format](std::size_t from, std::size_t to) {
        const auto after = std::lower_bound(ranges->begin(), ranges->end(), from,
            [](const lookup::ByteRange &range, std::size_t at) { return range.end <= at; });
        for (auto range = after; range != ranges->end() && range->begin < to; ++range)
            m_ui->contentBox->applyFormat(std::max(range->begin, from), std::min(range->end, to), format);
    });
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
