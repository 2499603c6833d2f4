#include "platform/richtextbox.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <ranges>

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include "store/cp932.h"

namespace ostrel::platform {

namespace {

// Marks link characters in the document itself, so that whoever reads its formats can tell link text
// from text that is merely blue.
constexpr int LinkProperty = QTextFormat::UserProperty + 1;

// A line counts as visible at the top only when more than this many pixels of it show below the margin;
// it absorbs the rounding of line positions to scroll-bar steps.
constexpr qreal VisibleSlack = 1.0;

// Qt lays out a paragraph in one piece, all its lines at once: a paragraph of several megabytes held the
// window for seconds. One of this many characters takes about a tenth of a second, and Qt's lazy layout
// goes on paragraph by paragraph between the events.
constexpr int MaxBlockLength = 50000;

// The number of leading entries with entry + index < limit, in a list where entry + index increases: a
// list of character numbers, each of which stands one widget position or byte further than the last.
std::size_t countShiftedBelow(const std::vector<std::uint32_t> &list, std::size_t limit)
{
    const auto indices = std::views::iota(std::size_t { 0 }, list.size());
    const auto end
        = std::ranges::partition_point(indices, [&](std::size_t i) { return list[i] + i < limit; });
    return static_cast<std::size_t>(end - indices.begin());
}

std::size_t countBelow(const std::vector<std::uint32_t> &list, std::size_t limit)
{
    return static_cast<std::size_t>(std::lower_bound(list.begin(), list.end(), limit) - list.begin());
}

} // namespace

RichTextBox::RichTextBox(QWidget *parent)
    : QTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Japanese text has no spaces to break at, and a long address must not run out of the box either.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setUndoRedoEnabled(false);
    // A scroll bar that comes and goes with the text's length changes the width to wrap at, and every
    // change of width lays the text out again: it stays.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    // The lines change with the text and its formats, the width and the font (validateLines checks the
    // last two); the document's size also changes as the lazy layout goes on, which leaves the lines
    // already read as they are.
    connect(document(), &QTextDocument::contentsChanged, this, &RichTextBox::invalidateLines);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &RichTextBox::onScrollValueChanged);
}

QString RichTextBox::PositionTable::build(std::string_view text)
{
    assert(text.size() < INT_MAX / 2 && "widget positions are ints");
    // cp932::toUtf16 gives one unit per character; the walk below uses the same character boundaries, so
    // units[unit] is always the character that starts at byte `pos`.
    const std::u16string units = cp932::toUtf16(text);
    QString shown;
    shown.reserve(static_cast<qsizetype>(units.size() + units.size() / MaxBlockLength + 1));
    m_wide.clear();
    m_cuts.clear();
    m_bytes = text.size();
    std::uint32_t character = 0;
    int paragraphLength = 0;
    std::size_t unit = 0;
    for (std::size_t pos = 0; pos < text.size(); ++character) {
        const bool crlf = text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n';
        const bool lineBreak = text[pos] == '\r' || text[pos] == '\n';
        if (!lineBreak && paragraphLength == MaxBlockLength) {
            shown += QChar(u'\n');
            m_cuts.push_back(character);
            paragraphLength = 0;
        }
        paragraphLength = lineBreak ? 0 : paragraphLength + 1;
        if (crlf) {
            shown += QChar(u'\n'); // QTextDocument keeps one paragraph break for the pair
            m_wide.push_back(character);
            pos += 2;
            unit += 2;
            continue;
        }
        shown += text[pos] == '\r' ? QChar(u'\n') : QChar(units[unit]);
        const std::size_t length = cp932::charLength(text, pos);
        if (length == 2)
            m_wide.push_back(character);
        pos += length;
        ++unit;
    }
    assert(unit == units.size() && "the walk and toUtf16 disagree on character boundaries");
    m_count = static_cast<int>(character + m_cuts.size());
    return shown;
}

int RichTextBox::PositionTable::toPosition(std::size_t byteOffset) const
{
    if (byteOffset >= m_bytes)
        return m_count;
    // The two-byte character j starts at byte m_wide[j] + j; each one that starts before the offset (the
    // one whose second byte it is included) puts the offset one byte further than its character number.
    const std::size_t character = byteOffset - countShiftedBelow(m_wide, byteOffset);
    const auto cuts = std::upper_bound(m_cuts.begin(), m_cuts.end(), character) - m_cuts.begin();
    return static_cast<int>(character + static_cast<std::size_t>(cuts));
}

std::size_t RichTextBox::PositionTable::toByteOffset(int position) const
{
    // Cut k is at widget position m_cuts[k] + k; a cut counts as the character after it.
    const auto p = static_cast<std::size_t>(std::clamp(position, 0, m_count));
    const std::size_t character = p - countShiftedBelow(m_cuts, p);
    return character + countBelow(m_wide, character);
}

void RichTextBox::setText932(std::string_view text)
{
    {
        // The formats the handlers below draw are drawn together with the clearing of the old ones: a
        // handler that marks the same ranges again leaves the widget untouched.
        const FormatBatch batch(*this);
        replaceText(text);
        resetView();
        Q_EMIT updated();
        Q_EMIT changed();
    }
    settle();
}

void RichTextBox::replaceText(std::string_view text)
{
    if (text == m_text && document()->characterCount() == m_positions.count() + 1) {
        // The window sets the text it shows once more after each typed term; building the document
        // again would lay out a long text a second time for nothing.
        clearFormats();
    } else {
        m_text.assign(text);
        const QString shown = m_positions.build(m_text);
        m_settingText = true;
        // The new text stays in an open edit block while the handlers of updated() and changed() run, so
        // that the marks they apply arrive with it: Qt then lays the document out once, lazily from the
        // top, instead of laying out what it has shown so far a second time for the marks (see settle()).
        m_pendingEdit.emplace(document());
        m_pendingEdit->beginEditBlock();
        // QTextEdit's own setPlainText() also puts its cursor back at the start (a cursor left at the end of
        // the new text would be laid out to by the next cursor change). It gives the new text the format of
        // the cursor, so a cursor with the default format makes the text start plain.
        QTextCursor start(document());
        start.setCharFormat(QTextCharFormat());
        setTextCursor(start);
        setPlainText(shown);
        m_settingText = false;
        m_styles.clear();
        m_shown.clear();
        m_dirtyFrom = m_dirtyTo = 0;
        invalidateLines();
        assert(document()->characterCount() == m_positions.count() + 1
            && "each character and each cut must be one document position");
    }
}

void RichTextBox::settle() const
{
    if (!m_pendingEdit)
        return;
    // The formats drawn so far go in with the text, also inside a batch that is still open (what the
    // batch changes afterwards is drawn when it ends). The document is the widget's copy of the box's
    // record, so drawing it is no change of the box's state, even from a const query.
    const_cast<RichTextBox *>(this)->renderStyles();
    // Ending the block hands Qt the whole new text with its formats as one change from an empty document,
    // which Qt lays out step by step from the top, between events.
    QTextCursor edit = std::move(*m_pendingEdit);
    m_pendingEdit.reset();
    edit.endEditBlock();
}

void RichTextBox::resetView()
{
    // While the new text waits in its edit block there is no layout to make the cursor visible in; the
    // view goes to the top without asking for one.
    m_settingText = true;
    {
        const QSignalBlocker blockHorizontal(horizontalScrollBar());
        const QSignalBlocker blockVertical(verticalScrollBar());
        setTextCursor(QTextCursor(document()));
        verticalScrollBar()->setValue(0);
        horizontalScrollBar()->setValue(0);
    }
    m_settingText = false;
}

int RichTextBox::toWidgetPosition(std::size_t byteOffset) const
{
    return m_positions.toPosition(byteOffset);
}

std::size_t RichTextBox::toByteOffset(int widgetPosition) const
{
    return m_positions.toByteOffset(widgetPosition);
}

std::pair<std::size_t, std::size_t> RichTextBox::selection932() const
{
    const QTextCursor cursor = textCursor();
    return { toByteOffset(cursor.selectionStart()), toByteOffset(cursor.selectionEnd()) };
}

void RichTextBox::setSelection932(std::size_t start, std::size_t end)
{
    settle();
    QTextCursor cursor(document());
    cursor.setPosition(toWidgetPosition(start));
    cursor.setPosition(toWidgetPosition(end), QTextCursor::KeepAnchor);
    // QTextEdit scrolls a new cursor into view; a rich edit's selection set from code leaves the view
    // where it is (a history step opens the box at a line and then drops the selection). The scroll bars
    // are held still with their signals blocked, so the view and the bars never disagree.
    QScrollBar *bars[] = { horizontalScrollBar(), verticalScrollBar() };
    const int kept[] = { bars[0]->value(), bars[1]->value() };
    const QSignalBlocker blockHorizontal(bars[0]);
    const QSignalBlocker blockVertical(bars[1]);
    setTextCursor(cursor);
    bars[0]->setValue(kept[0]);
    bars[1]->setValue(kept[1]);
}

std::string RichTextBox::selectedText932() const
{
    const auto [start, end] = selection932();
    return m_text.substr(start, end - start);
}

void RichTextBox::validateLines() const
{
    const QTextDocument *doc = document();
    if (m_linesValid && doc->textWidth() == m_linesWidth && doc->defaultFont() == m_linesFont)
        return;
    m_lines.clear();
    m_nextBlock = doc->begin();
    m_linesLaidOut = false;
    m_linesValid = true;
    m_linesWidth = doc->textWidth();
    m_linesFont = doc->defaultFont();
}

template<class Enough> void RichTextBox::readLinesUntil(Enough enough) const
{
    settle();
    validateLines();
    QAbstractTextDocumentLayout *documentLayout = document()->documentLayout();
    while (m_nextBlock.isValid() && !enough()) {
        const QTextBlock block = m_nextBlock;
        m_nextBlock = block.next();
        // Asking for a paragraph's rectangle lays the document out through that paragraph and no further
        // (QTextDocumentLayout::blockBoundingRect); the paragraphs after it may still be laid out for an
        // earlier width, or not at all.
        documentLayout->blockBoundingRect(block);
        const QTextLayout *layout = block.layout();
        const int blockEnd = block.position() + block.length() - 1;
        const int count = layout ? layout->lineCount() : 0;
        if (count == 0) {
            m_lines.push_back({ block.position(), blockEnd, 0, 0 });
            continue;
        }
        m_linesLaidOut = true;
        for (int i = 0; i < count; ++i) {
            const QTextLine line = layout->lineAt(i);
            const int end = i + 1 < count ? block.position() + layout->lineAt(i + 1).textStart() : blockEnd;
            const qreal top = layout->position().y() + line.y();
            m_lines.push_back({ block.position() + line.textStart(), end, top, top + line.height() });
        }
    }
}

int RichTextBox::lineCount() const
{
    readLinesUntil([] { return false; });
    return static_cast<int>(m_lines.size());
}

bool RichTextBox::hasLine(int line) const
{
    if (line < 0)
        return false;
    readLinesUntil([&] { return static_cast<int>(m_lines.size()) > line; });
    return line < static_cast<int>(m_lines.size());
}

int RichTextBox::firstVisibleLine() const
{
    // A new text opens at its first line; while it waits in its edit block that needs no layout to tell.
    if (m_pendingEdit)
        return 0;
    const qreal top = verticalScrollBar()->value() + document()->documentMargin() + VisibleSlack;
    // One paragraph read tells whether the box has been laid out at all.
    readLinesUntil([&] { return !m_lines.empty() && (!m_linesLaidOut || m_lines.back().bottom > top); });
    if (!m_linesLaidOut)
        return 0;
    const auto it = std::partition_point(
        m_lines.begin(), m_lines.end(), [top](const DisplayLine &line) { return line.bottom <= top; });
    return std::min(static_cast<int>(it - m_lines.begin()), static_cast<int>(m_lines.size()) - 1);
}

int RichTextBox::lineFromOffset(std::size_t byteOffset) const
{
    const int position = toWidgetPosition(byteOffset);
    readLinesUntil([&] { return m_nextBlock.position() > position; });
    // A position at a wrap belongs to the line it starts; a line break to the line it ends.
    const auto it = std::partition_point(m_lines.begin(), m_lines.end(),
        [position](const DisplayLine &line) { return line.start <= position; });
    return std::max(0, static_cast<int>(it - m_lines.begin()) - 1);
}

std::size_t RichTextBox::lineStartOffset(int line) const
{
    if (!hasLine(line))
        return npos;
    return toByteOffset(m_lines[static_cast<std::size_t>(line)].start);
}

std::string RichTextBox::lineText932(int line) const
{
    if (!hasLine(line))
        return {};
    const DisplayLine &l = m_lines[static_cast<std::size_t>(line)];
    const std::size_t start = toByteOffset(l.start);
    return m_text.substr(start, toByteOffset(l.end) - start);
}

void RichTextBox::scrollLines(int delta)
{
    scrollToLine(firstVisibleLine() + delta);
}

void RichTextBox::scrollToLine(int line)
{
    readLinesUntil([&] { return static_cast<int>(m_lines.size()) > std::max(line, 0); });
    if (!m_linesLaidOut)
        return;
    const int last = static_cast<int>(m_lines.size()) - 1;
    const qreal top
        = m_lines[static_cast<std::size_t>(std::clamp(line, 0, last))].top - document()->documentMargin();
    // QTextEdit sets the scroll range from the layout when Qt reports a new document size, which happens
    // on a timer while the lazy layout goes on: right after a new text the range covers only its first
    // screens. Laying out the page below the target and widening the range to it lets the scroll go there
    // now; once everything is laid out the range is exact, and the last page stays full.
    const int viewHeight = viewport()->height();
    readLinesUntil([&] { return m_lines.back().bottom >= top + viewHeight; });
    QScrollBar *bar = verticalScrollBar();
    const int value = static_cast<int>(std::lround(top));
    if (!m_nextBlock.isValid()) {
        const int height = document()->documentLayout()->documentSize().toSize().height();
        bar->setMaximum(std::max(0, height - viewHeight));
    } else if (bar->maximum() < value) {
        bar->setMaximum(value);
    }
    bar->setValue(value);
}

void RichTextBox::onScrollValueChanged()
{
    if (m_settingText)
        return;
    Q_EMIT scrolled();
    Q_EMIT updated();
}

RichTextBox::FormatBatch::FormatBatch(RichTextBox &box)
    : m_box(box)
{
    ++m_box.m_batchDepth;
}

RichTextBox::FormatBatch::~FormatBatch()
{
    if (--m_box.m_batchDepth == 0)
        m_box.renderStyles();
}

void RichTextBox::clearFormats()
{
    const FormatBatch batch(*this);
    m_styles.clear();
    markDirty(0, m_positions.count());
}

void RichTextBox::applyFormat(std::size_t start, std::size_t end, const CharFormat &format)
{
    const int from = toWidgetPosition(start);
    const int to = toWidgetPosition(end);
    if (from >= to)
        return;
    const FormatBatch batch(*this);
    m_styles.apply(from, to, format);
    markDirty(from, to);
}

void RichTextBox::markDirty(int from, int to)
{
    if (m_dirtyFrom >= m_dirtyTo) {
        m_dirtyFrom = from;
        m_dirtyTo = to;
        return;
    }
    m_dirtyFrom = std::min(m_dirtyFrom, from);
    m_dirtyTo = std::max(m_dirtyTo, to);
}

void RichTextBox::renderStyles()
{
    const int from = m_dirtyFrom;
    const int to = std::min(m_dirtyTo, m_positions.count());
    m_dirtyFrom = m_dirtyTo = 0;
    // Each change of a character's format lays its paragraph out again, so only what is drawn differently
    // is touched, in one edit block: Qt lays out once at its end. Clearing the formats and marking the
    // same ranges again touches nothing.
    const std::vector<std::pair<int, int>> changed = m_styles.differences(m_shown, from, to);
    if (changed.empty())
        return;
    const auto charFormat = [](const CharStyle &style) {
        QTextCharFormat format;
        if (style.bold)
            format.setFontWeight(QFont::Bold);
        if (style.italic)
            format.setFontItalic(true);
        if (style.link) {
            format.setForeground(QColor(Qt::blue));
            format.setFontUnderline(true);
            format.setProperty(LinkProperty, true);
        } else if (style.color) {
            format.setForeground(*style.color);
        }
        return format;
    };
    const StyleRuns::Map &runs = m_styles.runs();
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    for (const auto &[changeFrom, changeTo] : changed) {
        // One QTextCharFormat per run of equal styles: the document stays as fragmented as the marks are.
        for (auto run = m_styles.runAt(changeFrom); run != runs.end() && run->first < changeTo; ++run) {
            const auto next = std::next(run);
            cursor.setPosition(std::max(run->first, changeFrom));
            cursor.setPosition(
                next == runs.end() ? changeTo : std::min(next->first, changeTo), QTextCursor::KeepAnchor);
            cursor.setCharFormat(charFormat(run->second));
        }
    }
    cursor.endEditBlock();
    m_shown.assign(from, to, m_styles);
}

RichTextBox::StyleRuns::Map::const_iterator RichTextBox::StyleRuns::runAt(int position) const
{
    return std::prev(m_runs.upper_bound(position));
}

RichTextBox::StyleRuns::Map::iterator RichTextBox::StyleRuns::split(int position)
{
    const auto run = std::prev(m_runs.upper_bound(position));
    if (run->first == position)
        return run;
    return m_runs.emplace_hint(std::next(run), position, run->second);
}

void RichTextBox::StyleRuns::merge(int from, int to)
{
    // The first run has no neighbour before it, and is never removed.
    auto run = m_runs.lower_bound(std::max(from, 1));
    while (run != m_runs.end() && run->first <= to)
        run = std::prev(run)->second == run->second ? m_runs.erase(run) : std::next(run);
}

void RichTextBox::StyleRuns::apply(int from, int to, const CharFormat &format)
{
    const auto first = split(from);
    const auto last = split(to);
    for (auto run = first; run != last; ++run) {
        CharStyle &style = run->second;
        style.bold = format.bold.value_or(style.bold);
        style.italic = format.italic.value_or(style.italic);
        style.link = format.link.value_or(style.link);
        if (format.color)
            style.color = format.color;
    }
    merge(from, to);
}

void RichTextBox::StyleRuns::assign(int from, int to, const StyleRuns &source)
{
    if (from >= to)
        return;
    const auto last = split(to);
    m_runs.erase(split(from), last);
    auto run = source.runAt(from);
    m_runs.emplace_hint(last, from, run->second);
    for (++run; run != source.m_runs.end() && run->first < to; ++run)
        m_runs.emplace_hint(last, run->first, run->second);
    merge(from, to);
}

std::vector<std::pair<int, int>> RichTextBox::StyleRuns::differences(
    const StyleRuns &other, int from, int to) const
{
    std::vector<std::pair<int, int>> spans;
    auto mine = runAt(from);
    auto theirs = other.runAt(from);
    for (int position = from; position < to;) {
        const auto nextMine = std::next(mine);
        const auto nextTheirs = std::next(theirs);
        int next = to;
        if (nextMine != m_runs.end())
            next = std::min(next, nextMine->first);
        if (nextTheirs != other.m_runs.end())
            next = std::min(next, nextTheirs->first);
        if (mine->second != theirs->second) {
            if (!spans.empty() && spans.back().second == position)
                spans.back().second = next;
            else
                spans.emplace_back(position, next);
        }
        position = next;
        if (nextMine != m_runs.end() && nextMine->first == position)
            mine = nextMine;
        if (nextTheirs != other.m_runs.end() && nextTheirs->first == position)
            theirs = nextTheirs;
    }
    return spans;
}

std::optional<std::pair<int, int>> RichTextBox::linkSpanAtPosition(int position) const
{
    const int count = m_positions.count();
    if (position < 0 || position >= count)
        return std::nullopt;
    const StyleRuns::Map &runs = m_styles.runs();
    const auto run = m_styles.runAt(position);
    if (!run->second.link)
        return std::nullopt;
    auto first = run;
    while (first != runs.begin() && std::prev(first)->second.link)
        --first;
    auto after = std::next(run);
    while (after != runs.end() && after->second.link)
        ++after;
    return std::pair { first->first, after == runs.end() ? count : std::min(after->first, count) };
}

std::optional<std::pair<std::size_t, std::size_t>> RichTextBox::linkSpanAt(std::size_t byteOffset) const
{
    if (byteOffset >= m_text.size())
        return std::nullopt;
    const auto span = linkSpanAtPosition(toWidgetPosition(byteOffset));
    if (!span)
        return std::nullopt;
    return std::pair { toByteOffset(span->first), toByteOffset(span->second) };
}

void RichTextBox::setDisplayFont(const QFont &font)
{
    // The character formats carry only weight, slant, underline and colour, so they take the family and
    // size of the new default font and keep everything that was applied.
    settle();
    setFont(font);
    invalidateLines();
}

std::optional<int> RichTextBox::characterAt(QPointF viewportPoint) const
{
    settle();
    const QPointF point
        = viewportPoint + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const int hit = document()->documentLayout()->hitTest(point, Qt::FuzzyHit);
    if (hit < 0)
        return std::nullopt;
    const QTextBlock block = document()->findBlock(hit);
    const QTextLayout *layout = block.layout();
    if (!layout)
        return std::nullopt;
    // A fuzzy hit finds the nearest cursor position; a press counts only on the glyph itself, not
    // beside the end of a line or below the text.
    const QPointF local = point - layout->position();
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        if (local.y() < line.y() || local.y() >= line.y() + line.height())
            continue;
        if (line.textLength() == 0 || local.x() < line.x() || local.x() >= line.x() + line.naturalTextWidth())
            return std::nullopt;
        const int index = std::clamp(line.xToCursor(local.x(), QTextLine::CursorOnCharacter),
            line.textStart(), line.textStart() + line.textLength() - 1);
        return block.position() + index;
    }
    return std::nullopt;
}

void RichTextBox::mousePressEvent(QMouseEvent *event)
{
    // Found before the box handles the press, which may scroll; reported after it, so that a handler
    // that selects or replaces text is not undone by the press.
    std::optional<std::pair<int, int>> span;
    const Qt::MouseButton button = event->button();
    // The press is announced first, as a Windows rich edit hands its mouse messages to its owner before
    // it acts on them; a handler that opens a menu here runs it before the box sees the press.
    const QPointer<RichTextBox> alive(this);
    Q_EMIT pressed(button, event->globalPosition().toPoint());
    if (!alive)
        return;
    if (button == Qt::LeftButton || button == Qt::RightButton) {
        if (const auto character = characterAt(event->position()))
            span = linkSpanAtPosition(*character);
    }
    QTextEdit::mousePressEvent(event);
    if (span)
        Q_EMIT linkPressed(toByteOffset(span->first), toByteOffset(span->second), button);
}

void RichTextBox::mouseMoveEvent(QMouseEvent *event)
{
    QTextEdit::mouseMoveEvent(event);
    const auto character = characterAt(event->position());
    const bool overLink = character && linkSpanAtPosition(*character);
    viewport()->setCursor(overLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

bool RichTextBox::viewportEvent(QEvent *event)
{
    // Nothing may paint or hit-test a document whose new text still waits in its edit block.
    settle();
    // The window offers its own commands for a link; Qt's copy / select-all menu would hide them. Taking
    // the event here works whatever context-menu policy the window sets.
    if (event->type() == QEvent::ContextMenu) {
        if (!m_ownContextMenu) {
            event->accept();
            return true;
        }
        const auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        const auto character = characterAt(QPointF(menuEvent->pos()));
        if (menuEvent->reason() == QContextMenuEvent::Mouse && character && linkSpanAtPosition(*character)) {
            event->accept();
            return true;
        }
    }
    return QTextEdit::viewportEvent(event);
}

void RichTextBox::resizeEvent(QResizeEvent *event)
{
    settle();
    QTextEdit::resizeEvent(event);
    invalidateLines();
}

void RichTextBox::changeEvent(QEvent *event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        invalidateLines();
}

} // namespace ostrel::platform
