#pragma once
// RichTextBox: the read-only, word-wrapped text box of the main window (the Index box and the content
// box), with the notifications, line queries and character formats of a Windows rich edit.
//
// Contract:
// - Texts in and out are CP932 bytes, positions are CP932 byte offsets. The box keeps the bytes given to
//   setText932() as the truth: text932(), selectedText932() and lineText932() cut that string, never the
//   widget's UTF-16 copy, so bytes without a Unicode form survive.
// - Each CP932 character is one widget position (U+FFFD where CP932 defines none, a lone lead byte at the
//   end included); "\r\n", a lone "\r" and a lone "\n" are one line break each. toWidgetPosition() maps an
//   offset inside a character (or inside "\r\n") to that character's start; offsets past the end map to the
//   end. All other functions that take offsets go through the same mapping.
// - setText932() clears every format, then emits updated() and changed() in that order before it returns,
//   also when the text is unchanged; the new text opens at its first line, the caret at its start, nothing
//   selected. A change of the vertical scroll position, by the user or by code, emits scrolled() and then
//   updated(); the reset of the scroll position inside setText932() does not.
// - Lines are display lines after word wrap at the widget's width, counted from 0. Until the box has been
//   given a size (shown or resized), each paragraph counts as one line and the first visible line is 0.
//   Line numbers out of range give npos / an empty text; scrolling clamps to what can be shown.
// - Formats name the attributes they set; the others keep what each character has. A character with the
//   link attribute is drawn blue and underlined whatever colour it has; the colour shows again when the
//   link attribute is removed. Consecutive link characters form one span, however they were marked.
// - A left or right press on a link character emits linkPressed() with the span's byte range after the
//   box has handled the press; Qt's own context menu does not open over a link.
// - The text can be selected by mouse and keyboard; it cannot be edited.

#include <QColor>
#include <QTextEdit>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel::platform {

class RichTextBox : public QTextEdit
{
    Q_OBJECT
public:
    static constexpr std::size_t npos = std::string::npos;

    explicit RichTextBox(QWidget *parent = nullptr);

    void setText932(std::string_view text);
    const std::string &text932() const { return m_text; }

    int toWidgetPosition(std::size_t byteOffset) const;
    std::size_t toByteOffset(int widgetPosition) const;

    // [start, end) in bytes. setSelection932() clamps both ends to the text (npos selects to the end).
    std::pair<std::size_t, std::size_t> selection932() const;
    void setSelection932(std::size_t start, std::size_t end);
    std::string selectedText932() const;

    int lineCount() const;
    int firstVisibleLine() const;
    int lineFromOffset(std::size_t byteOffset) const;
    std::size_t lineStartOffset(int line) const;
    std::string lineText932(int line) const;
    void scrollLines(int delta);
    void scrollToLine(int line);

    struct CharFormat
    {
        // Initialised so that designated initialisers may name only the attributes they set.
        std::optional<bool> bold {}, italic {}, link {};
        std::optional<QColor> color {};
    };
    void clearFormats();
    void applyFormat(std::size_t start, std::size_t end, const CharFormat &format);
    std::optional<std::pair<std::size_t, std::size_t>> linkSpanAt(std::size_t byteOffset) const;
    void setDisplayFont(const QFont &font);

Q_SIGNALS:
    void updated();
    void changed();
    void linkPressed(std::size_t start, std::size_t end, Qt::MouseButton button);
    void scrolled();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // What the box knows of one character; the widget's QTextCharFormat is drawn from it.
    struct CharStyle
    {
        bool bold = false;
        bool italic = false;
        bool link = false;
        std::optional<QColor> color;
        bool operator==(const CharStyle &) const = default;
    };
    struct DisplayLine
    {
        int start = 0; // widget positions; end excludes the line break
        int end = 0;
        qreal top = 0; // document coordinates
        qreal bottom = 0;
    };

    QString buildPositionTable(std::string_view text);
    void renderStyles(int from, int to);
    void ensureLines() const;
    void invalidateLines() { m_linesValid = false; }
    std::optional<int> characterAt(QPointF viewportPoint) const;
    std::optional<std::pair<int, int>> linkSpanAtPosition(int position) const;
    void onScrollValueChanged();

    std::string m_text;
    // m_charStart[p] is the byte offset where widget position p starts; one entry more for the end.
    std::vector<std::size_t> m_charStart { 0 };
    std::vector<CharStyle> m_styles;
    bool m_settingText = false;

    mutable std::vector<DisplayLine> m_lines;
    mutable bool m_linesValid = false;
    mutable bool m_linesLaidOut = false;
    mutable qreal m_linesWidth = -1;
};

} // namespace ostrel::platform
