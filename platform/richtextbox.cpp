#include "platform/richtextbox.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstring>
#include <ranges>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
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
// window for seconds. One of this many characters takes a few milliseconds to a few tens of them (more for
// double-byte text than for ASCII).
constexpr int MaxBlockLength = 50000;

// What the feeding between events may take a turn of the event loop, in milliseconds, well inside a frame
// of 16 ms; a turn appends slices sized by the rate measured so far until it has used about that much.
constexpr double FeedBudget = 6.0;
constexpr int FirstFeedDelay = 16;
constexpr int MinSlice = 1024;
// A query that needs more lines than the document holds, without knowing where they end, feeds it this
// much first and twice as much each time after, up to a slice.
constexpr int FirstReadSlice = 4096;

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

// The length of the run of ASCII characters other than NUL, CR and LF that `text` begins with: each is a
// character of one byte that neither breaks a line nor shows differently. Eight bytes at a time.
std::size_t plainAsciiRun(std::string_view text)
{
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    // Marks the zero bytes of v; a false mark only ever lies above a true one, so the lowest is exact.
    const auto zeros = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        const std::uint64_t special
            = (w & highs) | zeros(w) | zeros(w ^ (ones * '\r')) | zeros(w ^ (ones * '\n'));
        if (special != 0) {
            if constexpr (std::endian::native == std::endian::little)
                return i + static_cast<std::size_t>(std::countr_zero(special)) / 8;
            break;
        }
    }
    for (; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80 || byte == 0 || byte == '\r' || byte == '\n')
            break;
    }
    return i;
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
    // last two); the document's size also changes as the lazy layout goes on and as slices are appended,
    // which leaves the lines already read as they are.
    connect(document(), &QTextDocument::contentsChange, this,
        [this](int from, int removed, int added) { onContentsChange(from, removed == added); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &RichTextBox::onScrollValueChanged);
    // Re-armed after every turn it works, so that it runs once per turn of the event loop, after the
    // events that came in meanwhile.
    m_feedTimer = new QTimer(this);
    m_feedTimer->setSingleShot(true);
    m_feedTimer->setInterval(0);
    connect(m_feedTimer, &QTimer::timeout, this, &RichTextBox::onFeedTimer);
}

void RichTextBox::PositionTable::build(std::string_view text)
{
    assert(text.size() < INT_MAX / 2 && "widget positions are ints");
    m_chunkStart.assign(text.size() / 64 + 1, 0);
    m_chunkWide.assign(text.size() / 64 + 1, 0);
    m_cuts.clear();
    m_bytes = text.size();
    int paragraphLength = 0;
    std::size_t character = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        const bool lineBreak = byte == '\r' || byte == '\n';
        if (!lineBreak && paragraphLength == MaxBlockLength) {
            m_cuts.push_back(static_cast<std::uint32_t>(character));
            paragraphLength = 0;
        }
        if (byte < 0x80 && byte != 0 && !lineBreak) {
            // Most of a long text is plain ASCII, or has runs of it: a run is one character a byte, and
            // only the starts of the chunks it crosses need writing.
            const std::size_t room = static_cast<std::size_t>(MaxBlockLength - paragraphLength);
            const std::size_t run = plainAsciiRun(text.substr(pos, std::min(room, text.size() - pos)));
            for (std::size_t c = (character + 63) / 64 * 64; c < character + run; c += 64)
                m_chunkStart[c / 64] = static_cast<std::uint32_t>(pos + (c - character));
            pos += run;
            character += run;
            paragraphLength += static_cast<int>(run);
            continue;
        }
        if (character % 64 == 0)
            m_chunkStart[character / 64] = static_cast<std::uint32_t>(pos);
        paragraphLength = lineBreak ? 0 : paragraphLength + 1;
        std::size_t length = cp932::charLength(text, pos);
        // QTextDocument keeps one paragraph break for "\r\n", and a lone "\r" is one too.
        if (byte == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n')
            length = 2;
        if (length == 2)
            m_chunkWide[character / 64] |= std::uint64_t(1) << (character % 64);
        pos += length;
        ++character;
    }
    m_characters = character;
    m_chunkStart.resize((character + 63) / 64);
    m_chunkWide.resize((character + 63) / 64);
    m_count = static_cast<int>(character + m_cuts.size());
}

QString RichTextBox::PositionTable::shownText(std::string_view text, int from, int to) const
{
    // cp932::toUtf16 gives one unit per character ("\r\n" two) and the table uses the same character
    // boundaries; the shown text is those units with a few changes (a line break as one "\n", a NUL as
    // U+FFFD, the cuts), copied a stretch at a time between them.
    QString shown;
    shown.reserve(std::max(0, to - from));
    const auto appendCharacters = [&](int first, int last) {
        const std::size_t begin = toByteOffset(first);
        const std::u16string units = cp932::toUtf16(text.substr(begin, toByteOffset(last) - begin));
        std::size_t copied = 0;
        const auto copyUpTo = [&](std::size_t unit) {
            shown.append(reinterpret_cast<const QChar *>(units.data() + copied),
                static_cast<qsizetype>(unit - copied));
        };
        for (std::size_t unit = 0; unit < units.size(); ++unit) {
            const char16_t c = units[unit];
            if (c != u'\r' && c != 0)
                continue;
            copyUpTo(unit);
            shown += c == 0 ? QChar(QChar::ReplacementCharacter) : QChar(u'\n');
            if (c == u'\r' && unit + 1 < units.size() && units[unit + 1] == u'\n')
                ++unit;
            copied = unit + 1;
        }
        copyUpTo(units.size());
    };
    std::size_t cut = countShiftedBelow(m_cuts, static_cast<std::size_t>(from));
    for (int position = from; position < to;) {
        const int next = cut < m_cuts.size() ? std::min(cutPosition(cut), to) : to;
        if (position < next) {
            appendCharacters(position, next);
            position = next;
        }
        if (position < to) { // a cut
            shown += QChar(u'\n');
            ++position;
            ++cut;
        }
    }
    assert(shown.size() == to - from && "one unit per widget position");
    return shown;
}

std::size_t RichTextBox::PositionTable::firstBreak(
    std::string_view text, std::size_t from, std::size_t limit) const
{
    for (std::size_t i = from; i < limit; ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        // A lead byte takes the byte after it, whatever it is; the LF of "\r\n" belongs to its CR.
        if (characterStart(i) == i)
            return i;
    }
    return std::string::npos;
}

std::size_t RichTextBox::PositionTable::lastBreak(
    std::string_view text, std::size_t from, std::size_t limit) const
{
    for (std::size_t i = limit; i > from; --i) {
        if (text[i - 1] != '\r' && text[i - 1] != '\n')
            continue;
        const std::size_t start = characterStart(i - 1);
        if (start >= from && (start == i - 1 || text[start] == '\r'))
            return start;
    }
    return std::string::npos;
}

int RichTextBox::PositionTable::paragraphEndAfter(std::string_view text, int position) const
{
    if (position >= m_count)
        return m_count;
    const std::size_t cut = countShiftedBelow(m_cuts, static_cast<std::size_t>(position));
    const int nextCut = cut < m_cuts.size() ? cutPosition(cut) : m_count;
    if (nextCut == position)
        return position + 1;
    const std::size_t found = firstBreak(text, toByteOffset(position), toByteOffset(nextCut));
    if (found != std::string::npos)
        return toPosition(found) + 1;
    return nextCut < m_count ? nextCut + 1 : m_count;
}

int RichTextBox::PositionTable::lastParagraphEndWithin(std::string_view text, int from, int limit) const
{
    if (limit >= m_count)
        return m_count;
    int best = -1;
    const std::size_t cutsBelow = countShiftedBelow(m_cuts, static_cast<std::size_t>(limit));
    if (cutsBelow > 0 && cutPosition(cutsBelow - 1) >= from)
        best = cutPosition(cutsBelow - 1) + 1;
    // A line break after that cut, or after `from`, ends a later paragraph.
    const std::size_t found = lastBreak(text, toByteOffset(std::max(from, best)), toByteOffset(limit));
    if (found != std::string::npos)
        best = std::max(best, toPosition(found) + 1);
    return best > from ? best : -1;
}

std::size_t RichTextBox::PositionTable::lineStartFrom(std::string_view text, std::size_t byte) const
{
    if (byte == 0 || byte >= m_bytes)
        return std::min(byte, m_bytes);
    // The character that ends at `byte` or holds it, and the first line break from there.
    const std::size_t found = firstBreak(text, characterStart(byte - 1), m_bytes);
    if (found == std::string::npos)
        return m_bytes;
    // The break holds byte - 1 or comes after it, so it ends at `byte` or later.
    return found + (text[found] == '\r' && found + 1 < m_bytes && text[found + 1] == '\n' ? 2 : 1);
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
    if (text == m_text && document()->characterCount() == m_fed + 1) {
        // The window sets the text it shows once more after each typed term; building the document
        // again would lay out a long text a second time for nothing. What was fed stays, and the feeding
        // goes on.
        m_heldSelection.reset();
        m_scrollToEnd = false;
        clearFormats();
        clearHighlights();
        return;
    }
    clearHighlights();
    m_heldSelection.reset();
    m_scrollToEnd = false;
    m_text.assign(text);
    ++m_textVersion;
    m_pressedLink.reset();
    m_positions.build(m_text);
    m_source = nullptr;
    m_markedTo = m_text.size();
    // The text goes in with its first paragraphs; the rest follows between events (see settle()).
    int first = m_positions.lastParagraphEndWithin(m_text, 0, FirstSlice);
    if (first < 0)
        first = m_positions.paragraphEndAfter(m_text, 0);
    m_settingText = true;
    // The new text stays in an open edit block while the handlers of updated() and changed() run, so
    // that the marks they apply arrive with it: Qt then lays the document out once, lazily from the top,
    // instead of laying out what it has shown so far a second time for the marks (see settle()).
    m_pendingEdit.emplace(document());
    m_pendingEdit->beginEditBlock();
    // QTextEdit's own setPlainText() also puts its cursor back at the start (a cursor left at the end of
    // the new text would be laid out to by the next cursor change). It gives the new text the format of
    // the cursor, so a cursor with the default format makes the text start plain.
    QTextCursor start(document());
    start.setCharFormat(QTextCharFormat());
    setTextCursor(start);
    setPlainText(m_positions.shownText(m_text, 0, first));
    m_settingText = false;
    m_fed = first;
    m_styles.clear();
    m_shown.clear();
    m_dirtyFrom = m_dirtyTo = 0;
    invalidateLines();
    assert(document()->characterCount() == m_fed + 1
        && "each character and each cut must be one document position");
}

void RichTextBox::settle() const
{
    if (!m_pendingEdit)
        return;
    // The formats drawn so far go in with the text, also inside a batch that is still open (what the
    // batch changes afterwards is drawn when it ends). The document is the widget's copy of the box's
    // record, so drawing it is no change of the box's state, even from a const query.
    const_cast<RichTextBox *>(this)->renderStyles();
    // Ending the block hands Qt the first slice with its formats as one change from an empty document,
    // which Qt lays out step by step from the top, between events; the rest follows in slices.
    QTextCursor edit = std::move(*m_pendingEdit);
    m_pendingEdit.reset();
    edit.endEditBlock();
    // The events that came in while the new text was being set and handled (a key typed meanwhile, the
    // paint of the new text) go before the first slice: the window's handler may go on for a while after
    // this, so the feeding starts a frame later.
    if (!fullyFed())
        m_feedTimer->start(FirstFeedDelay);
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
    if (selectionHeld()) {
        const auto [anchor, position, shownAnchor, shownPosition] = *m_heldSelection;
        return { toByteOffset(std::min(anchor, position)), toByteOffset(std::max(anchor, position)) };
    }
    const QTextCursor cursor = textCursor();
    return { toByteOffset(cursor.selectionStart()), toByteOffset(cursor.selectionEnd()) };
}

void RichTextBox::setSelection932(std::size_t start, std::size_t end)
{
    settle();
    m_heldSelection.reset();
    const int anchor = toWidgetPosition(start);
    const int position = toWidgetPosition(end);
    // A selection's end is a place between characters: the document needs the characters before it. One
    // that reaches further is held until they are in (see selectionHeld()).
    if (std::max(anchor, position) > m_fed && !fullyFed()) {
        m_heldSelection
            = HeldSelection { anchor, position, std::min(anchor, m_fed), std::min(position, m_fed) };
        showSelection(m_heldSelection->shownAnchor, m_heldSelection->shownPosition);
        return;
    }
    showSelection(anchor, position);
}

void RichTextBox::showSelection(int anchor, int position) const
{
    QTextCursor cursor(document());
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    // QTextEdit scrolls a new cursor into view; a rich edit's selection set from code leaves the view
    // where it is (a history step opens the box at a line and then drops the selection). The scroll bars
    // are held still with their signals blocked, so the view and the bars never disagree. The widget's
    // selection is the widget's copy of the box's, so setting it changes no state of the box.
    QScrollBar *bars[] = { horizontalScrollBar(), verticalScrollBar() };
    const int kept[] = { bars[0]->value(), bars[1]->value() };
    const QSignalBlocker blockHorizontal(bars[0]);
    const QSignalBlocker blockVertical(bars[1]);
    const_cast<RichTextBox *>(this)->setTextCursor(cursor);
    bars[0]->setValue(kept[0]);
    bars[1]->setValue(kept[1]);
}

bool RichTextBox::selectionHeld() const
{
    // The widget's selection changes by the user's hand too (a click, a drag, a key): the held one counts
    // only while the widget still shows what the box put there.
    if (!m_heldSelection)
        return false;
    const QTextCursor cursor = textCursor();
    return cursor.anchor() == m_heldSelection->shownAnchor
        && cursor.position() == m_heldSelection->shownPosition;
}

void RichTextBox::completeHeldSelection() const
{
    if (!selectionHeld()) {
        m_heldSelection.reset();
        return;
    }
    // The slices that bring the selection's characters in put it in the widget whole.
    feedThrough(std::max(m_heldSelection->anchor, m_heldSelection->position) - 1);
}

std::string RichTextBox::selectedText932() const
{
    const auto [start, end] = selection932();
    return m_text.substr(start, end - start);
}

void RichTextBox::selectAll()
{
    settle();
    m_heldSelection.reset();
    feedThrough(m_positions.count());
    QTextEdit::selectAll();
}

void RichTextBox::validateLines() const
{
    const QTextDocument *doc = document();
    if (m_linesValid && doc->textWidth() == m_linesWidth && doc->defaultFont() == m_linesFont)
        return;
    m_lines.clear();
    m_nextBlock = 0;
    m_linesLaidOut = false;
    m_linesValid = true;
    m_linesWidth = doc->textWidth();
    m_linesFont = doc->defaultFont();
}

template<class Enough> void RichTextBox::readLinesUntil(Enough enough, int needed) const
{
    settle();
    validateLines();
    const QTextDocument *doc = document();
    QAbstractTextDocumentLayout *documentLayout = doc->documentLayout();
    int feedStep = FirstReadSlice;
    while (!enough()) {
        if (m_nextBlock >= m_fed && !fullyFed()) {
            // What is read next is the empty paragraph after what the document holds, not a line of the
            // text: the document takes more first.
            if (needed >= m_fed) {
                feedThrough(needed);
            } else {
                feedAbout(feedStep);
                feedStep = std::min(2 * feedStep, SliceLimit);
            }
            continue;
        }
        const QTextBlock block = doc->findBlock(m_nextBlock);
        if (!block.isValid())
            break;
        m_nextBlock = block.position() + block.length();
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

bool RichTextBox::allLinesRead() const
{
    return fullyFed() && m_nextBlock >= document()->characterCount();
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
    readLinesUntil([&] { return m_nextBlock > position; }, position);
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
    m_scrollToEnd = false;
    readLinesUntil([&] { return static_cast<int>(m_lines.size()) > std::max(line, 0); });
    if (!m_linesLaidOut)
        return;
    const int last = static_cast<int>(m_lines.size()) - 1;
    const qreal top
        = m_lines[static_cast<std::size_t>(std::clamp(line, 0, last))].top - document()->documentMargin();
    // QTextEdit sets the scroll range from the layout when Qt reports a new document size, which happens
    // on a timer while the lazy layout goes on, and it covers only what the document holds: right after a
    // new text the range covers only its first screens. Laying out the page below the target and widening
    // the range to it lets the scroll go there now; once everything is in and laid out the range is exact,
    // and the last page stays full.
    const int viewHeight = viewport()->height();
    readLinesUntil([&] { return m_lines.back().bottom >= top + viewHeight; });
    QScrollBar *bar = verticalScrollBar();
    const int value = static_cast<int>(std::lround(top));
    if (allLinesRead()) {
        const int height = document()->documentLayout()->documentSize().toSize().height();
        bar->setMaximum(std::max(0, height - viewHeight));
    } else if (bar->maximum() < value) {
        bar->setMaximum(value);
    }
    bar->setValue(value);
}

void RichTextBox::scrollToEnd()
{
    settle();
    m_scrollToEnd = true;
    finishScrollToEnd();
}

void RichTextBox::finishScrollToEnd()
{
    if (!m_scrollToEnd)
        return;
    // The last line needs the whole text in and every line read from the top, which for a long text took
    // the window for seconds: the scroll waits for the slices, and the lines are read a turn's budget at
    // a time, the window answering meanwhile. A short text scrolls at once.
    if (!fullyFed()) {
        if (!m_feedTimer->isActive())
            m_feedTimer->start(0);
        return;
    }
    QElapsedTimer turn;
    turn.start();
    readLinesUntil(
        [&] { return allLinesRead() || static_cast<double>(turn.nsecsElapsed()) / 1e6 > FeedBudget; });
    if (!allLinesRead()) {
        m_feedTimer->start(0);
        return;
    }
    m_scrollToEnd = false;
    scrollToLine(std::max(lineCount() - 1, 0));
}

void RichTextBox::onScrollValueChanged()
{
    if (m_settingText)
        return;
    m_scrollToEnd = false;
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
    m_source = nullptr;
    m_markedTo = m_text.size();
    m_styles.clear();
    markDirty(0, m_positions.count());
}

void RichTextBox::applyFormat(std::size_t start, std::size_t end, const CharFormat &format)
{
    // Ranges applied from outside come after everything the source would have marked.
    if (!m_inSource)
        finishSource();
    const int from = toWidgetPosition(start);
    const int to = toWidgetPosition(end);
    if (from >= to)
        return;
    const FormatBatch batch(*this);
    m_styles.apply(from, to, format);
    markDirty(from, to);
}

void RichTextBox::setFormatSource(FormatSource source)
{
    finishSource();
    if (!source || m_text.empty())
        return;
    const FormatBatch batch(*this);
    m_source = std::move(source);
    m_markedTo = 0;
    // What the document holds gets the source's formats when the batch ends, which asks for them.
    markDirty(0, m_fed);
}

void RichTextBox::addFormatSource(ExtraFormats extra)
{
    if (!extra || m_text.empty())
        return;
    const FormatBatch batch(*this);
    // What the source has marked takes the new formats now, over its own; the rest takes them stretch by
    // stretch, each right after the source's (a long text's marks over the whole of it at once would
    // first have the source mark all of it).
    const auto layer = [this](const ExtraFormats &formats, std::size_t from, std::size_t to) {
        const bool inSource = std::exchange(m_inSource, true);
        formats(from, to);
        m_inSource = inSource;
    };
    if (m_markedTo > 0)
        layer(extra, 0, m_markedTo);
    if (!m_source)
        return;
    m_source
        = [layer, source = std::move(m_source), extra = std::move(extra)](std::size_t from, std::size_t to) {
              const std::size_t end = source(from, to);
              layer(extra, from, end);
              return end;
          };
}

void RichTextBox::ensureMarked(std::size_t byte) const
{
    if (!m_source || m_markedTo >= byte)
        return;
    // The record as the source had it marked from the start: no change of the box's state, even from a
    // const query.
    const_cast<RichTextBox *>(this)->runSource(m_positions.lineStartFrom(m_text, byte));
}

void RichTextBox::runSource(std::size_t to)
{
    // Held in a batch without drawing at its end: whoever needs the source's formats draws them (the
    // feeding inserts them with the text, a batch's end draws what the document holds).
    const FormatSource source = m_source;
    ++m_batchDepth;
    m_inSource = true;
    const std::size_t end = source(m_markedTo, to);
    m_inSource = false;
    --m_batchDepth;
    m_markedTo = std::max(end, to);
    if (m_markedTo >= m_text.size())
        m_source = nullptr;
}

void RichTextBox::finishSource()
{
    if (m_source)
        runSource(m_text.size());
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
    // Only what the document holds is drawn; the rest goes in with its formats when it is fed.
    const int to = std::min(m_dirtyTo, m_fed);
    if (m_dirtyFrom < to)
        ensureMarked(toByteOffset(to));
    const int from = m_dirtyFrom;
    m_dirtyFrom = m_dirtyTo = 0;
    renderSpan(from, to);
}

QTextCharFormat RichTextBox::CharStyle::drawn() const
{
    QTextCharFormat format;
    if (bold)
        format.setFontWeight(QFont::Bold);
    if (italic)
        format.setFontItalic(true);
    if (link) {
        format.setForeground(QColor(Qt::blue));
        format.setFontUnderline(true);
        format.setProperty(LinkProperty, true);
    } else if (color) {
        format.setForeground(*color);
    }
    return format;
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
            cursor.setCharFormat(m_palette[runs[run].style].drawn());
        }
    }
    cursor.endEditBlock();
    m_shown.assign(from, to, m_styles);
}

void RichTextBox::feedThrough(int position) const
{
    // Slices of at most SliceLimit positions through the end of the paragraph holding `position`, and no
    // further: what the query needs, laid out as it goes in.
    while (!fullyFed() && m_fed <= position) {
        int to = m_positions.paragraphEndAfter(m_text, std::min(position, m_positions.count() - 1));
        if (to - m_fed > SliceLimit)
            to = m_positions.lastParagraphEndWithin(m_text, m_fed, m_fed + SliceLimit);
        if (to <= m_fed)
            to = m_positions.paragraphEndAfter(m_text, m_fed);
        appendSlice(to);
    }
}

void RichTextBox::feedAbout(int positions) const
{
    if (fullyFed())
        return;
    // The last paragraph end within the size, or one paragraph when a paragraph alone is longer.
    int to = m_positions.lastParagraphEndWithin(m_text, m_fed, m_fed + std::clamp(positions, 1, SliceLimit));
    if (to <= m_fed)
        to = m_positions.paragraphEndAfter(m_text, m_fed);
    appendSlice(to);
}

void RichTextBox::appendSlice(int to) const
{
    assert(!m_pendingEdit && to > m_fed && to <= m_positions.count());
    // The document is the widget's copy of the box's text: feeding it more of it changes no state of the
    // box, even from a const query.
    auto *self = const_cast<RichTextBox *>(this);
    ensureMarked(toByteOffset(to));
    const QString shown = m_positions.shownText(m_text, m_fed, to);
    // The slice goes in at the empty paragraph after what the document holds, run by run with its
    // formats: Qt lays it out once, as it comes in, and the paragraphs before it stay as they are. A
    // cursor (the caret, a selection's end) that stood at the end would be moved along with the text
    // inserted there; it is put back.
    const QTextCursor caret = textCursor();
    const int caretAnchor = caret.anchor();
    const int caretPosition = caret.position();
    const bool caretAtEnd = caretPosition == m_fed || caretAnchor == m_fed;
    const bool held = selectionHeld();
    if (!held)
        m_heldSelection.reset();
    const std::vector<StyleRuns::Run> &runs = m_styles.runs();
    QTextCursor cursor(self->document());
    cursor.setPosition(m_fed);
    m_appending = true;
    cursor.beginEditBlock();
    for (std::size_t run = m_styles.runAt(m_fed); run < runs.size() && runs[run].start < to; ++run) {
        const int from = std::max(runs[run].start, m_fed);
        const int end = run + 1 == runs.size() ? to : std::min(runs[run + 1].start, to);
        cursor.insertText(shown.sliced(from - m_fed, end - from), m_palette[runs[run].style].drawn());
    }
    cursor.endEditBlock();
    m_appending = false;
    self->m_shown.assign(m_fed, to, m_styles);
    if (held) {
        // A held selection grows with the slice; once its characters are all in, it is the widget's own.
        HeldSelection &selection = *m_heldSelection;
        selection.shownAnchor = std::min(selection.anchor, to);
        selection.shownPosition = std::min(selection.position, to);
        showSelection(selection.shownAnchor, selection.shownPosition);
        if (std::max(selection.anchor, selection.position) <= to)
            m_heldSelection.reset();
    } else if (caretAtEnd) {
        showSelection(caretAnchor, caretPosition);
    }
    // Qt laid out what the document held before the slice, then the slice.
    m_fed = to;
    m_laidOutTo = to;
    // The rest taken in by a query: a scroll to the end waiting for it goes on once the query is done.
    if (m_scrollToEnd && fullyFed())
        m_feedTimer->start(0);
    // Outside a batch the document now shows the record wherever it holds the text.
    if (m_batchDepth == 0)
        self->m_dirtyFrom = self->m_dirtyTo = 0;
}

void RichTextBox::onFeedTimer()
{
    settle();
    QElapsedTimer turn;
    turn.start();
    const auto elapsed = [&turn] { return static_cast<double>(turn.nsecsElapsed()) / 1e6; };
    // Within the time and within TurnLimit positions, whatever the rate measured so far says.
    int appended = 0;
    while (!fullyFed() && appended < TurnLimit) {
        const double left = FeedBudget - elapsed();
        if (left < 1.0)
            break;
        const int wanted = std::min(
            std::clamp(static_cast<int>(m_feedRate * left), MinSlice, SliceLimit), TurnLimit - appended);
        if (m_laidOutTo < m_fed) {
            // Qt lays out again what the document holds after a change of width or font (and lays out the
            // first slice lazily): that goes first, a step at a time, or the next slice would wait for all
            // of it. Asking for a paragraph's rectangle lays out through it (often what Qt has laid out
            // already, so these steps do not measure the rate).
            const QTextBlock block = document()->findBlock(std::min(m_fed - 1, m_laidOutTo + wanted));
            document()->documentLayout()->blockBoundingRect(block);
            m_laidOutTo = block.position() + block.length();
            continue;
        }
        const double before = elapsed();
        const int from = m_fed;
        feedAbout(wanted);
        appended += m_fed - from;
        // The rate follows what the text costs (double-byte text and dense marks cost more), quickly.
        const double took = std::max(elapsed() - before, 0.01);
        m_feedRate = (m_feedRate + (m_fed - from) / took) / 2;
    }
    if (!fullyFed())
        m_feedTimer->start(0);
    else
        finishScrollToEnd();
}

void RichTextBox::onContentsChange(int from, bool formatsOnly)
{
    // An appended slice leaves the paragraphs before it as they were; the empty one after them, where it
    // went in, was never read as a line.
    if (m_appending)
        return;
    // A new text takes the paragraphs away.
    if (!formatsOnly) {
        invalidateLines();
        return;
    }
    // A change of formats lays out again the paragraph it starts in and moves the ones after it: the
    // lines read before that paragraph stay as they are.
    if (!m_linesValid || from >= m_nextBlock)
        return;
    const int blockStart = document()->findBlock(from).position();
    m_lines.erase(std::partition_point(m_lines.begin(), m_lines.end(),
                      [blockStart](const DisplayLine &line) { return line.start < blockStart; }),
        m_lines.end());
    m_nextBlock = blockStart;
    if (m_lines.empty())
        m_linesLaidOut = false;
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
    // The source marks through the end of the character's line; a span that reaches where it stopped
    // may go on in what it marks next.
    ensureMarked(toByteOffset(position + 1));
    for (;;) {
        const auto span = markedLinkSpanAt(position);
        if (!span || !m_source || toByteOffset(span->second) < m_markedTo)
            return span;
        ensureMarked(m_markedTo + 1);
    }
}

std::optional<std::pair<int, int>> RichTextBox::markedLinkSpanAt(int position) const
{
    const int count = m_positions.count();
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

void RichTextBox::setHighlights932(ByteRanges ranges, std::size_t current)
{
    assert(std::ranges::is_sorted(ranges) && "highlights come in text order");
    m_highlights = std::move(ranges);
    m_currentHighlight = current < m_highlights.size() ? current : npos;
    // The next paint takes those it shows.
    m_highlightedFrom = m_highlightedTo = 0;
    viewport()->update();
}

void RichTextBox::clearHighlights()
{
    m_highlights.clear();
    m_currentHighlight = npos;
    m_highlightedFrom = m_highlightedTo = 0;
    if (!extraSelections().isEmpty())
        setExtraSelections({});
}

void RichTextBox::paintVisibleHighlights()
{
    if (m_highlights.empty() || !m_linesLaidOut || m_lines.empty())
        return;
    const qreal top = verticalScrollBar()->value();
    const qreal bottom = top + viewport()->height();
    const auto first
        = std::ranges::partition_point(m_lines, [&](const DisplayLine &l) { return l.bottom <= top; });
    const auto last
        = std::partition_point(first, m_lines.end(), [&](const DisplayLine &l) { return l.top < bottom; });
    if (first == last)
        return;
    const int from = first->start;
    const int to = std::prev(last)->end;
    if (from == m_highlightedFrom && to == m_highlightedTo)
        return;
    m_highlightedFrom = from;
    m_highlightedTo = to;
    // The ranges lie in text order without overlapping, so their ends are in order too.
    const std::size_t fromByte = toByteOffset(from);
    const std::size_t toByte = toByteOffset(to);
    auto range
        = std::ranges::partition_point(m_highlights, [&](const auto &r) { return r.second <= fromByte; });
    QTextCharFormat plain;
    plain.setBackground(QColor(255, 236, 140));
    QTextCharFormat current;
    current.setBackground(QColor(255, 150, 40));
    QList<QTextEdit::ExtraSelection> selections;
    for (; range != m_highlights.end() && range->first < toByte; ++range) {
        // A range running on below the view ends where the document does, at the latest.
        QTextCursor cursor(document());
        cursor.setPosition(std::min(toWidgetPosition(range->first), m_fed));
        cursor.setPosition(std::min(toWidgetPosition(range->second), m_fed), QTextCursor::KeepAnchor);
        const auto index = static_cast<std::size_t>(range - m_highlights.begin());
        selections.append({ cursor, index == m_currentHighlight ? current : plain });
    }
    setExtraSelections(selections);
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

void RichTextBox::keyPressEvent(QKeyEvent *event)
{
    // The keys that select or move to the end of the document mean the end of the text; the others move
    // the caret a page at most, which the document holds once it holds a slice beyond it.
    settle();
    m_scrollToEnd = false;
    if (event->matches(QKeySequence::SelectAll)) {
        // Qt selects what the document holds, from its start to its end; the box means the whole text,
        // held until the rest is in.
        m_heldSelection.reset();
        if (!fullyFed())
            m_heldSelection = HeldSelection { 0, m_positions.count(), 0, m_fed };
        QTextEdit::keyPressEvent(event);
        return;
    }
    // Qt copies only a selection the widget has: a held one that starts beyond what the document holds
    // has none there yet.
    if (event->matches(QKeySequence::Copy) && selectionHeld()) {
        QGuiApplication::clipboard()->setMimeData(createMimeDataFromSelection());
        event->accept();
        return;
    }
    // A key that moves the caret works from the selection as it is: a held one is taken in first. Others
    // (a modifier pressed on its own, the copy key) only read it.
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        completeHeldSelection();
        break;
    default:
        break;
    }
    if (event->matches(QKeySequence::MoveToEndOfDocument)
        || event->matches(QKeySequence::SelectEndOfDocument)) {
        feedThrough(m_positions.count());
    } else if (!fullyFed()) {
        const QTextCursor caret = textCursor();
        feedThrough(std::max(caret.position(), caret.anchor()) + FirstSlice);
    }
    QTextEdit::keyPressEvent(event);
}

void RichTextBox::contextMenuEvent(QContextMenuEvent *event)
{
    // Qt's own menu, its "select all" the box's: Qt's would select only what the document holds.
    QMenu *menu = createStandardContextMenu(event->pos());
    if (QAction *all = menu->findChild<QAction *>(QStringLiteral("select-all"))) {
        QObject::disconnect(all, &QAction::triggered, nullptr, nullptr);
        connect(all, &QAction::triggered, this, &RichTextBox::selectAll);
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void RichTextBox::mousePressEvent(QMouseEvent *event)
{
    // Found before the box handles the press, which may scroll; reported after it, so that a handler
    // that selects or replaces text is not undone by the press.
    std::optional<std::pair<int, int>> span;
    const Qt::MouseButton button = event->button();
    // The press is announced first, as a Windows rich edit hands its mouse messages to its owner before
    // it acts on them; a handler that opens a menu here runs it before the box sees the press.
    m_scrollToEnd = false;
    const QPointer<RichTextBox> alive(this);
    Q_EMIT pressed(button, event->globalPosition().toPoint());
    if (!alive)
        return;
    // A press with Shift extends the selection from its anchor, which a held selection may not have in the
    // widget yet.
    if (event->modifiers() & Qt::ShiftModifier)
        completeHeldSelection();
    if (button == Qt::LeftButton || button == Qt::RightButton) {
        if (const auto character = characterAt(event->position()))
            span = linkSpanAtPosition(*character);
    }
    // A left press follows its link only once it is known to be no drag that selects text.
    if (button == Qt::LeftButton) {
        m_pressedLink = span;
        m_pressPoint = event->position().toPoint();
        span.reset();
    }
    QTextEdit::mousePressEvent(event);
    if (span)
        Q_EMIT linkPressed(toByteOffset(span->first), toByteOffset(span->second), button);
}

bool RichTextBox::movedFromPress(QPointF position) const
{
    return (position.toPoint() - m_pressPoint).manhattanLength() >= QApplication::startDragDistance();
}

void RichTextBox::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressedLink && movedFromPress(event->position()))
        m_pressedLink.reset();
    QTextEdit::mouseMoveEvent(event);
    const auto character = characterAt(event->position());
    const bool overLink = character && linkSpanAtPosition(*character);
    viewport()->setCursor(overLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

void RichTextBox::mouseReleaseEvent(QMouseEvent *event)
{
    std::optional<std::pair<int, int>> span;
    if (event->button() == Qt::LeftButton) {
        span = std::exchange(m_pressedLink, std::nullopt);
        if (movedFromPress(event->position()))
            span.reset();
    }
    QTextEdit::mouseReleaseEvent(event);
    if (span)
        Q_EMIT linkPressed(toByteOffset(span->first), toByteOffset(span->second), Qt::LeftButton);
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
        paintVisibleHighlights();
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

namespace {

// The bytes of a selection as plain text, converted when the text is first asked for (a paste, here or
// in another program): a whole long text takes tens of milliseconds to convert, which the copy need not
// wait for.
class SelectionMimeData : public QMimeData
{
public:
    explicit SelectionMimeData(std::string bytes)
        : m_bytes(std::move(bytes))
    {
    }
    QStringList formats() const override { return { QStringLiteral("text/plain") }; }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        if (mimeType != QStringLiteral("text/plain"))
            return QMimeData::retrieveData(mimeType, type);
        if (!m_text)
            m_text = toQString(m_bytes);
        return *m_text;
    }

private:
    std::string m_bytes;
    mutable std::optional<QString> m_text;
};

} // namespace

QMimeData *RichTextBox::createMimeDataFromSelection() const
{
    // The selection's own bytes: the widget's copy would bring the cuts of long paragraphs as line
    // breaks, and U+FFFD for a NUL.
    return new SelectionMimeData(selectedText932());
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
