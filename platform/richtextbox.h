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
// - A paragraph longer than 50,000 characters is shown as paragraphs of 50,000 characters (the last one
//   shorter): Qt lays out a paragraph in one piece, all its lines at once, and one of several megabytes
//   held the window for seconds, where 50,000 characters take a tenth of a second. Each cut is a widget
//   position of its own without bytes: toByteOffset() gives it the offset of the character after it,
//   toWidgetPosition() never returns it, and the text wraps there as at a line break, which is the price:
//   one short display line every few hundred in such a paragraph. Styles and link spans run across cuts.
// - setText932() clears every format, then emits updated() and changed() in that order before it returns,
//   also when the text is unchanged; the new text opens at its first line, the caret at its start, nothing
//   selected. Setting the text the box already shows keeps the widget's document and only clears the
//   formats and resets the view. A change of the vertical scroll position, by the user or by code, emits
//   scrolled() and then updated(); the reset of the scroll position inside setText932() does not.
// - Lines are display lines after word wrap at the widget's width, counted from 0. Until the box has been
//   given a size (shown or resized), each paragraph counts as one line and the first visible line is 0.
//   Line numbers out of range give npos / an empty text / false; scrolling clamps to what can be shown,
//   and the last page stays full. lineText932() gives a line without its line break, so an empty
//   paragraph is an empty line.
// - The handlers of updated() and changed() run while the new text waits to be handed to Qt's layout:
//   formats they apply go in with the text, so a new text with its marks is laid out once, from the top.
//   The first query that needs the layout (lines, scrolling, selection, hit tests, painting) hands it
//   over, and setText932() does when the handlers return. The vertical scroll bar is always shown, so
//   the width the text wraps at never changes with its length.
// - Qt lays a document out lazily, from the top. The line queries lay it out only as far as they need:
//   firstVisibleLine() through the top of the view, lineFromOffset() through the offset's paragraph,
//   hasLine(), lineStartOffset(), lineText932() and scrollToLine() through the line asked for (scrolling
//   also through the page below it). lineCount() lays out the whole text; to walk the lines from the
//   top, ask hasLine() line by line instead.
// - Formats name the attributes they set; the others keep what each character has. A character with the
//   link attribute is drawn blue and underlined whatever colour it has; the colour shows again when the
//   link attribute is removed. Consecutive link characters form one span, however they were marked.
// - Formats are drawn in batches: while a FormatBatch lives, clearFormats() and applyFormat() change only
//   the box's own record of the styles (which linkSpanAt() and linkPressed() read at once); when the
//   outermost batch ends, the widget is drawn once, over the changed span, and only where its drawing
//   changes. Outside a batch each call is a batch of its own: marking many ranges one by one lays the
//   document out once per range, so mark them in a batch. A batch must not outlive its box.
// - Every mouse press emits pressed() before the box handles it (the box may be gone when a handler
//   returns, and then handles nothing). A left or right press on a link character then emits
//   linkPressed() with the span's byte range after the box has handled the press. Qt's own context menu
//   does not open over a link, nor anywhere once setOwnContextMenu(false) was called.
// - The text can be selected by mouse and keyboard; it cannot be edited.

#include <QColor>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include <cstddef>
#include <cstdint>
#include <map>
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

    // [start, end) in bytes. setSelection932() clamps both ends to the text (npos selects to the end) and
    // leaves the view where it is: a selection set from code is not scrolled into view.
    std::pair<std::size_t, std::size_t> selection932() const;
    void setSelection932(std::size_t start, std::size_t end);
    std::string selectedText932() const;

    int lineCount() const;
    bool hasLine(int line) const;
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
    // Defers the drawing of formats until the outermost batch ends; see the contract above.
    class FormatBatch
    {
    public:
        explicit FormatBatch(RichTextBox &box);
        ~FormatBatch();
        FormatBatch(const FormatBatch &) = delete;
        FormatBatch &operator=(const FormatBatch &) = delete;

    private:
        RichTextBox &m_box;
    };

    void clearFormats();
    void applyFormat(std::size_t start, std::size_t end, const CharFormat &format);
    std::optional<std::pair<std::size_t, std::size_t>> linkSpanAt(std::size_t byteOffset) const;
    void setDisplayFont(const QFont &font);
    // False: the box never opens Qt's copy / select-all menu (its owner offers its own commands).
    void setOwnContextMenu(bool own) { m_ownContextMenu = own; }

Q_SIGNALS:
    void updated();
    void changed();
    void pressed(Qt::MouseButton button, QPoint globalPosition);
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

    // The styles of all widget positions as runs: each entry starts a run that lasts until the next entry,
    // the last one to the end of any text. Neighbouring runs always differ, so a text marked in a few
    // thousand ranges costs a few thousand entries however long it is.
    class StyleRuns
    {
    public:
        using Map = std::map<int, CharStyle>;
        void clear() { m_runs = { { 0, CharStyle {} } }; }
        Map::const_iterator runAt(int position) const;
        const Map &runs() const { return m_runs; }
        void apply(int from, int to, const CharFormat &format);
        // Takes the styles of [from, to) from `source`.
        void assign(int from, int to, const StyleRuns &source);
        // The spans of [from, to) where `other` has other styles, neighbours joined, in order.
        std::vector<std::pair<int, int>> differences(const StyleRuns &other, int from, int to) const;

    private:
        Map::iterator split(int position);
        void merge(int from, int to);

        Map m_runs { { 0, CharStyle {} } };
    };

    // Widget positions and the byte offsets of the text. Most characters are one byte, so only the others
    // are listed: the characters of two bytes (a double-byte character or "\r\n") and the cuts of long
    // paragraphs, which have none. Both lists hold character numbers, counted without the cuts.
    class PositionTable
    {
    public:
        // Returns the text the widget shows.
        QString build(std::string_view text);
        int count() const { return m_count; }
        int toPosition(std::size_t byteOffset) const;
        std::size_t toByteOffset(int position) const;

    private:
        std::vector<std::uint32_t> m_wide; // character number of each two-byte character
        std::vector<std::uint32_t> m_cuts; // character number of the character after each cut
        std::size_t m_bytes = 0;
        int m_count = 0; // widget positions: characters and cuts
    };

    struct DisplayLine
    {
        int start = 0; // widget positions; end excludes the line break
        int end = 0;
        qreal top = 0; // document coordinates
        qreal bottom = 0;
    };

    void markDirty(int from, int to);
    void renderStyles();
    void replaceText(std::string_view text);
    void resetView();
    void settle() const;
    void validateLines() const;
    template<class Enough> void readLinesUntil(Enough enough) const;
    void invalidateLines() { m_linesValid = false; }
    std::optional<int> characterAt(QPointF viewportPoint) const;
    std::optional<std::pair<int, int>> linkSpanAtPosition(int position) const;
    void onScrollValueChanged();

    std::string m_text;
    PositionTable m_positions;
    StyleRuns m_styles; // what the box means to show
    StyleRuns m_shown; // what the widget's document shows
    // The edit block that holds a new text and its first formats until the handlers of changed() have
    // run or a query needs the layout.
    mutable std::optional<QTextCursor> m_pendingEdit;
    int m_batchDepth = 0;
    int m_dirtyFrom = 0; // the span whose styles may differ from the widget's; empty when from >= to
    int m_dirtyTo = 0;
    bool m_settingText = false;
    bool m_ownContextMenu = true;

    // The display lines of the paragraphs read so far, from the top; m_nextBlock is the first paragraph
    // not yet read (invalid once all are).
    mutable std::vector<DisplayLine> m_lines;
    mutable QTextBlock m_nextBlock;
    mutable bool m_linesValid = false;
    mutable bool m_linesLaidOut = false;
    mutable qreal m_linesWidth = -1;
    mutable QFont m_linesFont;
};

} // namespace ostrel::platform
