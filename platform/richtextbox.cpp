#include "platform/richtextbox.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <climits>
#include <cmath>
#include <ranges>

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include "platform/widgettext.h"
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

// The formats of the text's first positions go to the widget with the text, in one change; the rest are
// drawn a paragraph at a time as the layout reaches them.
constexpr int DrawnWithTheText = MaxBlockLength;

// The number of leading entries with entry + index < limit, in a list where entry + index increases: a
// list of character numbers, each of which stands one widget position further than the last.
std::size_t countShiftedBelow(const std::vector<std::uint32_t> &list, std::size_t limit)
{
    const auto indices = std::views::iota(std::size_t { 0 }, list.size());
    const auto end
        = std::ranges::partition_point(indices, [&](std::size_t i) { return list[i] + i < limit; });
    return static_cast<std::size_t>(end - indices.begin());
}

// Bits 0 to n - 1 of a chunk's mask.
std::uint64_t lowBits(std::size_t n)
{
    return n >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << n) - 1;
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
    connect(document(), &QTextDocument::contentsChange, this,
        [this](int from, int removed, int added) { onContentsChange(from, removed == added); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &RichTextBox::onScrollValueChanged);
    m_drawTimer = new QTimer(this);
    m_drawTimer->setSingleShot(true);
    m_drawTimer->setInterval(0);
    connect(m_drawTimer, &QTimer::timeout, this, &RichTextBox::drawAhead);
}

QString RichTextBox::PositionTable::build(std::string_view text)
{
    assert(text.size() < INT_MAX / 2 && "widget positions are ints");
    // cp932::toUtf16 gives one unit per character ("\r\n" two); the walk below uses the same character
    // boundaries, so units[unit] is always the character that starts at byte `pos`. The shown text is
    // the units with a few changes (a line break as one "\n", a NUL as U+FFFD, the cuts), copied a stretch
    // at a time between them.
    const std::u16string units = cp932::toUtf16(text);
    QString shown;
    shown.reserve(static_cast<qsizetype>(units.size() + units.size() / MaxBlockLength + 1));
    m_chunkStart.assign(units.size() / 64 + 1, 0);
    m_chunkWide.assign(units.size() / 64 + 1, 0);
    m_cuts.clear();
    m_bytes = text.size();
    std::size_t copied = 0; // the units before this are in `shown`, or stand for what was put there
    const auto copyUpTo = [&](std::size_t unit) {
        shown.append(
            reinterpret_cast<const QChar *>(units.data() + copied), static_cast<qsizetype>(unit - copied));
        copied = unit;
    };
    int paragraphLength = 0;
    std::size_t character = 0;
    std::size_t unit = 0;
    for (std::size_t pos = 0; pos < text.size(); ++character) {
        if (character % 64 == 0)
            m_chunkStart[character / 64] = static_cast<std::uint32_t>(pos);
        const auto byte = static_cast<unsigned char>(text[pos]);
        const bool lineBreak = byte == '\r' || byte == '\n';
        if (!lineBreak && paragraphLength == MaxBlockLength) {
            copyUpTo(unit);
            shown += QChar(u'\n');
            m_cuts.push_back(static_cast<std::uint32_t>(character));
            paragraphLength = 0;
        }
        paragraphLength = lineBreak ? 0 : paragraphLength + 1;
        std::size_t length = cp932::charLength(text, pos);
        std::size_t characterUnits = 1;
        if (byte == '\r' || byte == 0) {
            // QTextDocument keeps one paragraph break for "\r\n", and a lone "\r" is one too.
            if (byte == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n')
                length = characterUnits = 2;
            copyUpTo(unit);
            shown += byte == 0 ? QChar(QChar::ReplacementCharacter) : QChar(u'\n');
            copied += characterUnits;
        }
        if (length == 2)
            m_chunkWide[character / 64] |= std::uint64_t(1) << (character % 64);
        pos += length;
        unit += characterUnits;
    }
    copyUpTo(unit);
    assert(unit == units.size() && "the walk and toUtf16 disagree on character boundaries");
    m_characters = character;
    m_chunkStart.resize((character + 63) / 64);
    m_chunkWide.resize((character + 63) / 64);
    m_count = static_cast<int>(character + m_cuts.size());
    return shown;
}

std::size_t RichTextBox::PositionTable::characterOffset(std::size_t character) const
{
    if (character >= m_characters)
        return m_bytes;
    const std::size_t i = character % 64;
    return m_chunkStart[character / 64] + i
        + static_cast<std::size_t>(std::popcount(m_chunkWide[character / 64] & lowBits(i)));
}

// The character holding byte `byteOffset` (< m_bytes).
std::size_t RichTextBox::PositionTable::characterAt(std::size_t byteOffset) const
{
    // A chunk of 64 characters takes 64 to 128 bytes, which bounds the chunks to look through.
    const auto first = m_chunkStart.begin() + static_cast<std::ptrdiff_t>(byteOffset / 128);
    const auto last = m_chunkStart.begin()
        + static_cast<std::ptrdiff_t>(std::min(m_chunkStart.size(), byteOffset / 64 + 1));
    const std::size_t chunk
        = static_cast<std::size_t>(std::upper_bound(first, last, byteOffset) - 1 - m_chunkStart.begin());
    const std::size_t inChunk = byteOffset - m_chunkStart[chunk];
    const std::uint64_t wide = m_chunkWide[chunk];
    // The last character of the chunk that starts at or before the byte.
    std::size_t lo = 0;
    std::size_t hi = std::min<std::size_t>(63, m_characters - 1 - chunk * 64);
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (mid + static_cast<std::size_t>(std::popcount(wide & lowBits(mid))) <= inChunk)
            lo = mid;
        else
            hi = mid - 1;
    }
    return chunk * 64 + lo;
}

int RichTextBox::PositionTable::toPosition(std::size_t byteOffset) const
{
    if (byteOffset >= m_bytes)
        return m_count;
    const std::size_t character = characterAt(byteOffset);
    const auto cuts = std::upper_bound(m_cuts.begin(), m_cuts.end(), character) - m_cuts.begin();
    return static_cast<int>(character + static_cast<std::size_t>(cuts));
}

std::size_t RichTextBox::PositionTable::toByteOffset(int position) const
{
    // Cut k is at widget position m_cuts[k] + k; a cut counts as the character after it.
    const auto p = static_cast<std::size_t>(std::clamp(position, 0, m_count));
    return characterOffset(p - countShiftedBelow(m_cuts, p));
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
        m_drawnTo = std::min(m_positions.count(), DrawnWithTheText);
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
    if (m_drawnTo < m_positions.count())
        m_drawTimer->start();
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
        // The paragraph's formats first, so that it is laid out with them (the lines read so far stay).
        drawThrough(block.position());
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
    const int to = std::min(m_dirtyTo, m_drawnTo);
    m_dirtyFrom = m_dirtyTo = 0;
    // What lies beyond m_drawnTo is drawn when the layout gets there, from the record as it is then.
    renderSpan(from, to);
}

void RichTextBox::renderSpan(int from, int to)
{
    if (from >= to)
        return;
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
    const std::vector<StyleRuns::Run> &runs = m_styles.runs();
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    for (const auto &[changeFrom, changeTo] : changed) {
        // One QTextCharFormat per run of equal styles: the document stays as fragmented as the marks are.
        for (std::size_t run = m_styles.runAt(changeFrom); run < runs.size() && runs[run].start < changeTo;
             ++run) {
            cursor.setPosition(std::max(runs[run].start, changeFrom));
            cursor.setPosition(run + 1 == runs.size() ? changeTo : std::min(runs[run + 1].start, changeTo),
                QTextCursor::KeepAnchor);
            cursor.setCharFormat(charFormat(m_palette[runs[run].style]));
        }
    }
    cursor.endEditBlock();
    m_shown.assign(from, to, m_styles);
}

void RichTextBox::drawThrough(int position) const
{
    if (m_pendingEdit || m_drawnTo >= m_positions.count())
        return;
    // Whole paragraphs: Qt lays a paragraph out in one piece, so it gets all its formats before that.
    const QTextBlock block = document()->findBlock(position);
    const int to = block.isValid() ? std::min(block.position() + block.length(), m_positions.count())
                                   : m_positions.count();
    if (to <= m_drawnTo)
        return;
    // The document is the widget's copy of the box's record: drawing more of it changes no state of the
    // box, even from a const query.
    auto *self = const_cast<RichTextBox *>(this);
    self->renderSpan(std::exchange(self->m_drawnTo, to), to);
}

void RichTextBox::onContentsChange(int from, bool formatsOnly)
{
    // A new text takes the paragraphs away, m_nextBlock with them (it must not be asked anything).
    if (!formatsOnly) {
        invalidateLines();
        return;
    }
    // A change of formats lays out again the paragraph it starts in and moves the ones after it: the
    // lines read before that paragraph stay as they are.
    if (!m_linesValid || (m_nextBlock.isValid() && from >= m_nextBlock.position()))
        return;
    const int blockStart = document()->findBlock(from).position();
    m_lines.erase(std::partition_point(m_lines.begin(), m_lines.end(),
                      [blockStart](const DisplayLine &line) { return line.start < blockStart; }),
        m_lines.end());
    m_nextBlock = document()->findBlock(blockStart);
    if (m_lines.empty())
        m_linesLaidOut = false;
}

void RichTextBox::drawAhead()
{
    // About a cut paragraph's worth of positions a turn of the event loop (a long paragraph, or many
    // short ones). Drawing the formats of paragraphs Qt has not reached lays them out now, with them;
    // Qt's own lazy layout, which lays out the paragraphs after them without, never gets far ahead, so a
    // paragraph is laid out about once with its formats rather than again when they arrive.
    if (m_pendingEdit || m_drawnTo >= m_positions.count())
        return;
    drawThrough(std::min(m_drawnTo + MaxBlockLength - 1, m_positions.count() - 1));
    if (m_drawnTo < m_positions.count())
        m_drawTimer->start();
}

void RichTextBox::StyleRuns::clear()
{
    m_runs.assign(1, { 0, 0 });
    m_pending.clear();
    m_formats.clear();
}

void RichTextBox::StyleRuns::apply(int from, int to, const CharFormat &format)
{
    if (from >= to)
        return;
    // A batch's ranges come in a few formats, so each is kept once.
    auto known = std::find(m_formats.begin(), m_formats.end(), format);
    if (known == m_formats.end())
        known = m_formats.insert(m_formats.end(), format);
    m_pending.push_back({ from, to, static_cast<int>(known - m_formats.begin()) });
}

const std::vector<RichTextBox::StyleRuns::Run> &RichTextBox::StyleRuns::runs() const
{
    flush();
    return m_runs;
}

std::size_t RichTextBox::StyleRuns::runAt(int position) const
{
    flush();
    return firstAfter(position) - 1;
}

std::size_t RichTextBox::StyleRuns::firstAfter(int position) const
{
    const auto after = std::upper_bound(
        m_runs.begin(), m_runs.end(), position, [](int p, const Run &run) { return p < run.start; });
    return static_cast<std::size_t>(after - m_runs.begin());
}

void RichTextBox::StyleRuns::flush() const
{
    // The queue in layers, each a sequence of ranges in increasing order; later layers go over earlier ones.
    std::size_t layer = 0;
    for (std::size_t i = 1; i <= m_pending.size(); ++i) {
        if (i == m_pending.size() || m_pending[i].from < m_pending[i - 1].to) {
            mergeLayer(layer, i);
            layer = i;
        }
    }
    m_pending.clear();
    m_formats.clear();
}

// Replaces m_runs[first, last) by `piece`, which starts where m_runs[first] does and ends before
// m_runs[last], and joins equal neighbours at both seams.
void RichTextBox::StyleRuns::splice(std::size_t first, std::size_t last, const std::vector<Run> &piece) const
{
    std::size_t from = 0;
    std::size_t to = piece.size();
    if (first > 0 && from < to && m_runs[first - 1].style == piece[from].style)
        ++from;
    const bool joinAfter = last < m_runs.size()
        && (from < to ? piece[to - 1].style : m_runs[first - 1].style) == m_runs[last].style;
    const auto at = m_runs.erase(m_runs.begin() + static_cast<std::ptrdiff_t>(first),
        m_runs.begin() + static_cast<std::ptrdiff_t>(last + (joinAfter ? 1 : 0)));
    m_runs.insert(at, piece.begin() + static_cast<std::ptrdiff_t>(from),
        piece.begin() + static_cast<std::ptrdiff_t>(to));
}

void RichTextBox::StyleRuns::mergeLayer(std::size_t firstPending, std::size_t lastPending) const
{
    const int lo = m_pending[firstPending].from;
    const int hi = m_pending[lastPending - 1].to;
    // The runs the layer touches: from the one holding its start to the last one starting at its end.
    const std::size_t first = firstAfter(lo) - 1;
    const std::size_t last = firstAfter(hi);
    std::vector<Run> piece;
    const auto push = [&piece](int start, int style) {
        if (!piece.empty() && piece.back().start == start)
            piece.pop_back(); // an empty run
        if (piece.empty() || piece.back().style != style)
            piece.push_back({ start, style });
    };
    std::size_t run = first;
    int current = m_runs[run].style; // the style of the run the walk is in
    push(m_runs[run].start, current);
    ++run;
    const auto walkTo = [&](int position, const CharFormat *format) {
        for (; run < last && m_runs[run].start < position; ++run) {
            current = m_runs[run].style;
            push(m_runs[run].start, format ? m_palette->applied(current, *format) : current);
        }
        if (run < last && m_runs[run].start == position)
            current = m_runs[run++].style;
    };
    for (std::size_t p = firstPending; p < lastPending; ++p) {
        const Pending &range = m_pending[p];
        const CharFormat &format = m_formats[static_cast<std::size_t>(range.format)];
        walkTo(range.from, nullptr);
        push(range.from, m_palette->applied(current, format));
        walkTo(range.to, &format);
        push(range.to, current);
    }
    walkTo(hi + 1, nullptr);
    splice(first, last, piece);
}

void RichTextBox::StyleRuns::assign(int from, int to, const StyleRuns &source)
{
    if (from >= to)
        return;
    flush();
    const std::vector<Run> &theirs = source.runs();
    const std::size_t first = firstAfter(from) - 1;
    const std::size_t last = firstAfter(to);
    std::vector<Run> piece;
    const auto push = [&piece](int start, int style) {
        if (!piece.empty() && piece.back().start == start)
            piece.pop_back();
        if (piece.empty() || piece.back().style != style)
            piece.push_back({ start, style });
    };
    push(m_runs[first].start, m_runs[first].style);
    for (std::size_t run = source.runAt(from); run < theirs.size() && theirs[run].start < to; ++run)
        push(std::max(theirs[run].start, from), theirs[run].style);
    push(to, m_runs[last - 1].style);
    splice(first, last, piece);
}

std::vector<std::pair<int, int>> RichTextBox::StyleRuns::differences(
    const StyleRuns &other, int from, int to) const
{
    std::vector<std::pair<int, int>> spans;
    const std::vector<Run> &mine = runs();
    const std::vector<Run> &theirs = other.runs();
    std::size_t a = runAt(from);
    std::size_t b = other.runAt(from);
    for (int position = from; position < to;) {
        int next = to;
        if (a + 1 < mine.size())
            next = std::min(next, mine[a + 1].start);
        if (b + 1 < theirs.size())
            next = std::min(next, theirs[b + 1].start);
        if (mine[a].style != theirs[b].style) {
            if (!spans.empty() && spans.back().second == position)
                spans.back().second = next;
            else
                spans.emplace_back(position, next);
        }
        position = next;
        if (a + 1 < mine.size() && mine[a + 1].start == position)
            ++a;
        if (b + 1 < theirs.size() && theirs[b + 1].start == position)
            ++b;
    }
    return spans;
}

int RichTextBox::StylePalette::number(const CharStyle &style)
{
    const auto known = std::find(m_styles.begin(), m_styles.end(), style);
    if (known != m_styles.end())
        return static_cast<int>(known - m_styles.begin());
    m_styles.push_back(style);
    return static_cast<int>(m_styles.size()) - 1;
}

int RichTextBox::StylePalette::applied(int style, const CharFormat &format)
{
    CharStyle result = (*this)[style];
    result.bold = format.bold.value_or(result.bold);
    result.italic = format.italic.value_or(result.italic);
    result.link = format.link.value_or(result.link);
    if (format.color)
        result.color = format.color;
    return result == (*this)[style] ? style : number(result);
}

std::optional<std::pair<int, int>> RichTextBox::linkSpanAtPosition(int position) const
{
    const int count = m_positions.count();
    if (position < 0 || position >= count)
        return std::nullopt;
    const std::vector<StyleRuns::Run> &runs = m_styles.runs();
    const std::size_t run = m_styles.runAt(position);
    if (!m_palette[runs[run].style].link)
        return std::nullopt;
    std::size_t first = run;
    while (first > 0 && m_palette[runs[first - 1].style].link)
        --first;
    std::size_t after = run + 1;
    while (after < runs.size() && m_palette[runs[after].style].link)
        ++after;
    return std::pair { runs[first].start, after == runs.size() ? count : std::min(runs[after].start, count) };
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
    readLinesUntil(
        [&] { return !m_lines.empty() && (!m_linesLaidOut || m_lines.back().bottom > point.y()); });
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
    // Nothing may paint or hit-test a document whose new text still waits in its edit block, nor paint
    // paragraphs whose formats are not drawn yet.
    settle();
    if (event->type() == QEvent::Paint) {
        const qreal bottom = verticalScrollBar()->value() + viewport()->height();
        readLinesUntil(
            [&] { return !m_lines.empty() && (!m_linesLaidOut || m_lines.back().bottom > bottom); });
    }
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

QMimeData *RichTextBox::createMimeDataFromSelection() const
{
    // The selection's own bytes: the widget's copy would bring the cuts of long paragraphs as line
    // breaks, and U+FFFD for a NUL.
    auto *data = new QMimeData;
    data->setText(toQString(selectedText932()));
    return data;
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
