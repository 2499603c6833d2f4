#include "platform/richtextbox.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QScrollBar>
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

    connect(document(), &QTextDocument::contentsChanged, this, &RichTextBox::invalidateLines);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
        &RichTextBox::invalidateLines);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &RichTextBox::onScrollValueChanged);
}

QString RichTextBox::buildPositionTable(std::string_view text)
{
    // cp932::toUtf16 gives one unit per character; the walk below uses the same character boundaries, so
    // units[unit] is always the character that starts at byte `pos`.
    const std::u16string units = cp932::toUtf16(text);
    QString shown;
    shown.reserve(static_cast<qsizetype>(units.size()));
    m_charStart.clear();
    std::size_t unit = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        m_charStart.push_back(pos);
        if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') {
            shown += QChar(u'\n'); // QTextDocument keeps one paragraph break for the pair
            pos += 2;
            unit += 2;
            continue;
        }
        shown += text[pos] == '\r' ? QChar(u'\n') : QChar(units[unit]);
        pos += cp932::charLength(text, pos);
        ++unit;
    }
    m_charStart.push_back(text.size());
    assert(unit == units.size() && "the walk and toUtf16 disagree on character boundaries");
    return shown;
}

void RichTextBox::setText932(std::string_view text)
{
    m_text.assign(text);
    const QString shown = buildPositionTable(m_text);
    m_settingText = true;
    // setPlainText() gives the new text the format of the cursor; a cursor without a selection that
    // carries the default format makes the new text start plain without a second pass over it.
    QTextCursor start(document());
    start.setCharFormat(QTextCharFormat());
    setTextCursor(start);
    setPlainText(shown);
    m_styles.assign(m_charStart.size() - 1, CharStyle {});
    m_settingText = false;
    invalidateLines();
    assert(document()->characterCount() == static_cast<int>(m_styles.size()) + 1
        && "each character must be one document position");
    Q_EMIT updated();
    Q_EMIT changed();
}

int RichTextBox::toWidgetPosition(std::size_t byteOffset) const
{
    const int count = static_cast<int>(m_charStart.size()) - 1;
    if (byteOffset >= m_text.size())
        return count;
    const auto next = std::upper_bound(m_charStart.begin(), m_charStart.end(), byteOffset);
    return static_cast<int>(next - m_charStart.begin()) - 1;
}

std::size_t RichTextBox::toByteOffset(int widgetPosition) const
{
    const int count = static_cast<int>(m_charStart.size()) - 1;
    return m_charStart[static_cast<std::size_t>(std::clamp(widgetPosition, 0, count))];
}

std::pair<std::size_t, std::size_t> RichTextBox::selection932() const
{
    const QTextCursor cursor = textCursor();
    return { toByteOffset(cursor.selectionStart()), toByteOffset(cursor.selectionEnd()) };
}

void RichTextBox::setSelection932(std::size_t start, std::size_t end)
{
    QTextCursor cursor(document());
    cursor.setPosition(toWidgetPosition(start));
    cursor.setPosition(toWidgetPosition(end), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

std::string RichTextBox::selectedText932() const
{
    const auto [start, end] = selection932();
    return m_text.substr(start, end - start);
}

void RichTextBox::ensureLines() const
{
    QTextDocument *doc = document();
    if (m_linesValid && doc->textWidth() == m_linesWidth)
        return;
    m_lines.clear();
    // Layout is lazy; asking for the last block's rectangle lays out the whole document.
    doc->documentLayout()->blockBoundingRect(doc->lastBlock());
    m_linesLaidOut = false;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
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
    m_linesValid = true;
    m_linesWidth = doc->textWidth();
}

int RichTextBox::lineCount() const
{
    ensureLines();
    return static_cast<int>(m_lines.size());
}

int RichTextBox::firstVisibleLine() const
{
    ensureLines();
    if (!m_linesLaidOut)
        return 0;
    const qreal top = verticalScrollBar()->value() + document()->documentMargin() + VisibleSlack;
    const auto it = std::partition_point(
        m_lines.begin(), m_lines.end(), [top](const DisplayLine &line) { return line.bottom <= top; });
    return std::min(static_cast<int>(it - m_lines.begin()), static_cast<int>(m_lines.size()) - 1);
}

int RichTextBox::lineFromOffset(std::size_t byteOffset) const
{
    ensureLines();
    const int position = toWidgetPosition(byteOffset);
    // A position at a wrap belongs to the line it starts; a line break to the line it ends.
    const auto it = std::partition_point(m_lines.begin(), m_lines.end(),
        [position](const DisplayLine &line) { return line.start <= position; });
    return std::max(0, static_cast<int>(it - m_lines.begin()) - 1);
}

std::size_t RichTextBox::lineStartOffset(int line) const
{
    ensureLines();
    if (line < 0 || line >= static_cast<int>(m_lines.size()))
        return npos;
    return toByteOffset(m_lines[static_cast<std::size_t>(line)].start);
}

std::string RichTextBox::lineText932(int line) const
{
    ensureLines();
    if (line < 0 || line >= static_cast<int>(m_lines.size()))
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
    ensureLines();
    if (!m_linesLaidOut)
        return;
    const int last = static_cast<int>(m_lines.size()) - 1;
    const DisplayLine &target = m_lines[static_cast<std::size_t>(std::clamp(line, 0, last))];
    // The scroll bar clamps near the end, as a rich edit does: the last page stays full.
    verticalScrollBar()->setValue(static_cast<int>(std::lround(target.top - document()->documentMargin())));
}

void RichTextBox::onScrollValueChanged()
{
    if (m_settingText)
        return;
    Q_EMIT scrolled();
    Q_EMIT updated();
}

void RichTextBox::clearFormats()
{
    std::fill(m_styles.begin(), m_styles.end(), CharStyle {});
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    all.setCharFormat(QTextCharFormat());
}

void RichTextBox::applyFormat(std::size_t start, std::size_t end, const CharFormat &format)
{
    const int from = toWidgetPosition(start);
    const int to = toWidgetPosition(end);
    if (from >= to)
        return;
    for (int p = from; p < to; ++p) {
        CharStyle &style = m_styles[static_cast<std::size_t>(p)];
        style.bold = format.bold.value_or(style.bold);
        style.italic = format.italic.value_or(style.italic);
        style.link = format.link.value_or(style.link);
        if (format.color)
            style.color = format.color;
    }
    renderStyles(from, to);
}

void RichTextBox::renderStyles(int from, int to)
{
    // One QTextCharFormat per run of equal styles: the document stays as fragmented as the marks are.
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    for (int runStart = from; runStart < to;) {
        const CharStyle &style = m_styles[static_cast<std::size_t>(runStart)];
        int runEnd = runStart + 1;
        while (runEnd < to && m_styles[static_cast<std::size_t>(runEnd)] == style)
            ++runEnd;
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
        cursor.setPosition(runStart);
        cursor.setPosition(runEnd, QTextCursor::KeepAnchor);
        cursor.setCharFormat(format);
        runStart = runEnd;
    }
    cursor.endEditBlock();
}

std::optional<std::pair<int, int>> RichTextBox::linkSpanAtPosition(int position) const
{
    const int count = static_cast<int>(m_styles.size());
    const auto isLink = [this](int p) { return m_styles[static_cast<std::size_t>(p)].link; };
    if (position < 0 || position >= count || !isLink(position))
        return std::nullopt;
    int start = position;
    while (start > 0 && isLink(start - 1))
        --start;
    int end = position + 1;
    while (end < count && isLink(end))
        ++end;
    return std::pair { start, end };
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
    setFont(font);
    invalidateLines();
}

std::optional<int> RichTextBox::characterAt(QPointF viewportPoint) const
{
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
    // The window offers its own commands for a link; Qt's copy / select-all menu would hide them. Taking
    // the event here works whatever context-menu policy the window sets.
    if (event->type() == QEvent::ContextMenu) {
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
