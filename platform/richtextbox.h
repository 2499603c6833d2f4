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
//   held the window for seconds, where 50,000 characters take about 10 ms (words) to 100 ms (letters
//   without a space to break at). Each cut is a widget position of its own without bytes: toByteOffset()
//   gives it the offset of the character after it, toWidgetPosition() never returns it, and the text
//   wraps there as at a line break, which is the price: one short display line every few hundred in such
//   a paragraph. Styles and link spans run across cuts; copying a selection gives its bytes, without the
//   cuts.
// - A NUL is shown (and read to a screen reader, which takes the widget's text) as U+FFFD: a screen
//   reader's text ends at a NUL. The box's own bytes keep it.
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
// - The widget's document is fed the text progressively: a new text goes in with its first paragraphs
//   (about FirstSlice positions), the rest follows in slices between events from a frame later on (what
//   the window has waiting, its paint and the keys typed meanwhile, goes first), as much as fits in a few
//   milliseconds a turn of the event loop, and each slice is laid out as it goes in. Qt lays out a
//   change to a document synchronously up to its end, and its own lazy layout of a long document takes
//   steps of up to 200,000 positions between events: handed several megabytes at once, it held the
//   window for a fifth of a second at a time, for seconds. A slice holds at most SliceLimit positions,
//   and a turn appends at most TurnLimit, or one paragraph where a paragraph alone is longer; a slice
//   ends at a paragraph break (or a cut) and carries its formats with it. Until the whole text is in,
//   the document holds the first positions and one empty paragraph after them, which no query counts;
//   the scroll range covers what is in, so the scroll bar grows as the slices arrive, and a screen
//   reader reads what is in.
// - Whatever needs positions beyond what the document holds feeds it up to there first, at once:
//   selectAll() and Qt's menu command, the keys that move to or select to the end of the document, the
//   line queries, scrolling, hit tests and painting. So every line the box reports is laid out with its
//   formats, and the text reads as if it were all there. Such a request may take as long as laying out
//   what it needs; what runs between events takes no more than a slice (a paragraph of up to 50,000
//   characters where one is that long).
// - A selection beyond what the document holds (setSelection932(), the select-all key) needs only its
//   bytes and does not feed the document: selection932(), selectedText932() and the copy key give it
//   at once, and the widget's own selection follows it as the slices go in (it covers what the document
//   holds of it; one that starts beyond is the caret at the document's end until its start is in). A
//   key that moves the caret, or a press with Shift, takes the rest of it in first; any other change of
//   the widget's selection (a click, a drag, a new text) drops it. A copy converts its bytes to the
//   clipboard's text when the text is first asked for.
// - The handlers of updated() and changed() run while the new text waits to be handed to Qt's layout:
//   formats they apply go in with the text, so a new text with its marks is laid out once, from the top.
//   The first query that needs the layout (lines, scrolling, selection, hit tests, painting) hands it
//   over, and setText932() does when the handlers return. The vertical scroll bar is always shown, so
//   the width the text wraps at never changes with its length.
// - Lines are read lazily, from the top, and only as far as a query needs them: firstVisibleLine() through
//   the top of the view, lineFromOffset() through the offset's paragraph, hasLine(), lineStartOffset(),
//   lineText932() and scrollToLine() through the line asked for (scrolling also through the page below
//   it). lineCount() reads the whole text; to walk the lines from the top, ask hasLine() line by line.
// - Formats name the attributes they set; the others keep what each character has. A character with the
//   link attribute is drawn blue and underlined whatever colour it has; the colour shows again when the
//   link attribute is removed. Consecutive link characters form one span, however they were marked.
// - Formats are drawn in batches: while a FormatBatch lives, clearFormats() and applyFormat() change only
//   the box's own record of the styles (which linkSpanAt() and linkPressed() read at once); when the
//   outermost batch ends, the widget is drawn once, over the changed span, and only where its drawing
//   changes. Outside a batch each call is a batch of its own: marking many ranges one by one lays the
//   document out once per range, so mark them in a batch. A batch must not outlive its box. Ranges applied
//   in increasing order (each from the end of the one before) cost a constant each, however many there
//   are; a range applied before the one before it costs a pass over the styles after it. The record holds
//   the whole text's styles; the document holds those of what it was fed.
// - Formats may also come on demand: setFormatSource(source) has the box call source(from, to) for
//   consecutive stretches of the text's bytes, from its start, before it needs the styles there (to feed
//   the document, to draw, for linkSpanAt() and linkPressed()). Each stretch starts where the last one
//   ended and ends at the start of a line (after a line break) or at the end of the text (a text of one
//   long line is one stretch); the source applies the formats of the stretch with applyFormat() and
//   returns where what it marked ends (at least `to`; the next stretch starts there). The result is that
//   of calling the source once for the whole text at the moment it was set: any other format change
//   (applyFormat(), a new source) first lets it mark the rest; clearFormats() and a new text drop it. A
//   source must not outlive what it captures; the box drops it when the box is destroyed.
// - addFormatSource(extra) lays formats over those of the source: the result is that of the source
//   marking the rest of the text and then `extra` marking the whole of it, without waiting for the
//   source. `extra` is called for the bytes the source has marked at once and then for each stretch
//   right after the source has marked it (or for the whole text at once when there is no source); it
//   applies the formats of [from, to) only.
// - Every mouse press emits pressed() before the box handles it (the box may be gone when a handler
//   returns, and then handles nothing). A right press on a link character then emits linkPressed() with
//   the span's byte range after the box has handled the press. A left button reports a link on a click:
//   pressed on a link character and released before the mouse has moved the platform's drag distance
//   (QApplication::startDragDistance(), as a Manhattan length from the press) away, linkPressed() comes
//   after the box has handled the release, with the span found at the press. A press that moves that far
//   is a drag: it selects text and reports nothing, also when it comes back. A new text drops a press
//   still held. Qt's own context menu does not open over a link, nor anywhere once
//   setOwnContextMenu(false) was called.
// - Highlights are byte ranges painted with a background of their own, apart from the selection (which
//   is drawn over them) and from the formats: setHighlights932() takes them in text order, not
//   overlapping, with the index of the current one (npos for none), which is painted stronger. They are
//   kept as given and mapped to widget positions only as they come into view: a paint draws those of the
//   display lines it shows, as QTextEdit extra selections, so that their cost follows the view, not the
//   number of ranges. setText932() and clearHighlights() drop them; ranges past the text are clipped.
// - The text can be selected by mouse and keyboard; it cannot be edited.

#include <QColor>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <functional>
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
    // The feeding of the document (see the contract): the positions a new text goes in with, the most one
    // slice holds, and the most a turn of the event loop appends, unless a single paragraph is longer.
    static constexpr int FirstSlice = 16384;
    static constexpr int SliceLimit = 32768;
    static constexpr int TurnLimit = 2 * SliceLimit;

    explicit RichTextBox(QWidget *parent = nullptr);

    void setText932(std::string_view text);
    const std::string &text932() const { return m_text; }
    // Changes whenever setText932() gives the box a text other than the one it shows, so that what was
    // worked out from one text can be told apart from another text's.
    std::uint64_t textVersion() const { return m_textVersion; }

    int toWidgetPosition(std::size_t byteOffset) const;
    std::size_t toByteOffset(int widgetPosition) const;

    // [start, end) in bytes. setSelection932() clamps both ends to the text (npos selects to the end) and
    // leaves the view where it is: a selection set from code is not scrolled into view.
    std::pair<std::size_t, std::size_t> selection932() const;
    void setSelection932(std::size_t start, std::size_t end);
    std::string selectedText932() const;
    // Hides QTextEdit::selectAll(), which would select only what the document has been fed so far.
    void selectAll();

    int lineCount() const;
    bool hasLine(int line) const;
    int firstVisibleLine() const;
    int lineFromOffset(std::size_t byteOffset) const;
    std::size_t lineStartOffset(int line) const;
    std::string lineText932(int line) const;
    void scrollLines(int delta);
    void scrollToLine(int line);
    // Scrolls to the last line, as scrollToLine(lineCount() - 1) does, once the whole text is in: the rest
    // goes in between events meanwhile. Another scroll (by code or by the user), a press, a key or a new
    // text before then drops it.
    void scrollToEnd();

    struct CharFormat
    {
        // Initialised so that designated initialisers may name only the attributes they set.
        std::optional<bool> bold {}, italic {}, link {};
        std::optional<QColor> color {};
        bool operator==(const CharFormat &) const = default;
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
    // Marks the stretch [from, to) of the text's bytes and returns where what it marked ends (>= to).
    using FormatSource = std::function<std::size_t(std::size_t from, std::size_t to)>;
    void setFormatSource(FormatSource source);
    using ExtraFormats = std::function<void(std::size_t from, std::size_t to)>;
    void addFormatSource(ExtraFormats extra);
    std::optional<std::pair<std::size_t, std::size_t>> linkSpanAt(std::size_t byteOffset) const;
    void setDisplayFont(const QFont &font);
    using ByteRanges = std::vector<std::pair<std::size_t, std::size_t>>;
    void setHighlights932(ByteRanges ranges, std::size_t current = npos);
    void clearHighlights();
    const ByteRanges &highlights932() const { return m_highlights; }
    std::size_t currentHighlight() const { return m_currentHighlight; }
    // False: the box never opens Qt's copy / select-all menu (its owner offers its own commands).
    void setOwnContextMenu(bool own) { m_ownContextMenu = own; }

Q_SIGNALS:
    void updated();
    void changed();
    void pressed(Qt::MouseButton button, QPoint globalPosition);
    void linkPressed(std::size_t start, std::size_t end, Qt::MouseButton button);
    void scrolled();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;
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
        QTextCharFormat drawn() const; // how the widget draws it
    };

    // The distinct styles of the box, numbered from 0 (plain) as they first occur; runs name a style by
    // its number, so a run is two ints and two runs compare by number. A box meets a handful of styles.
    class StylePalette
    {
    public:
        const CharStyle &operator[](int style) const { return m_styles[static_cast<std::size_t>(style)]; }
        int number(const CharStyle &style);
        int applied(int style, const CharFormat &format);

    private:
        std::vector<CharStyle> m_styles { CharStyle {} };
    };

    // The styles of all widget positions as runs: each run starts at `start` and lasts until the next
    // one, the last to the end of any text. Neighbouring runs always differ, so a text marked in a few
    // thousand ranges costs a few thousand runs however long it is. Ranges applied are queued and merged
    // at the next read, each sequence of ranges in increasing order in one pass over the runs it covers.
    class StyleRuns
    {
    public:
        struct Run
        {
            int start;
            int style; // in the palette
        };
        explicit StyleRuns(StylePalette &palette)
            : m_palette(&palette)
        {
        }
        void clear();
        void apply(int from, int to, const CharFormat &format);
        const std::vector<Run> &runs() const;
        // The index in runs() of the run holding `position`.
        std::size_t runAt(int position) const;
        // Takes the styles of [from, to) from `source`.
        void assign(int from, int to, const StyleRuns &source);
        // The spans of [from, to) where `other` has other styles, neighbours joined, in order.
        std::vector<std::pair<int, int>> differences(const StyleRuns &other, int from, int to) const;

    private:
        struct Pending
        {
            int from;
            int to;
            int format; // in m_formats
        };
        void flush() const;
        std::size_t firstAfter(int position) const; // the first run starting after `position`
        void mergeLayer(std::size_t first, std::size_t last) const;
        void splice(std::size_t first, std::size_t last, const std::vector<Run> &piece) const;

        StylePalette *m_palette;
        // The record is brought up to date on its first read, which a const query may be.
        mutable std::vector<Run> m_runs { { 0, 0 } };
        mutable std::vector<Pending> m_pending;
        mutable std::vector<CharFormat> m_formats; // the distinct formats of m_pending
    };

    // Widget positions and the byte offsets of the text. The characters are taken in chunks of 64: the
    // byte offset of each chunk's first character and a bit per character of two bytes (a double-byte
    // character or "\r\n") give every character's offset at once, at 12 bytes a chunk. The cuts of long
    // paragraphs, which have no bytes, are listed by the number of the character after each.
    // The table is built in one pass over the bytes (64 plain ASCII characters at a time where it can);
    // the text the widget shows is made a slice at a time, as the document is fed.
    class PositionTable
    {
    public:
        void build(std::string_view text);
        int count() const { return m_count; }
        int toPosition(std::size_t byteOffset) const;
        std::size_t toByteOffset(int position) const;
        // The widget's text of positions [from, to) of `text`, the text the table was built from.
        QString shownText(std::string_view text, int from, int to) const;
        // Paragraph ends: the positions just after a line break or a cut, and the end of the text. The
        // first one after `position`; the last one in (from, limit], or -1 when there is none.
        int paragraphEndAfter(std::string_view text, int position) const;
        int lastParagraphEndWithin(std::string_view text, int from, int limit) const;
        // The first line start (just after a line break) at or after byte `byte`, or the end of the text.
        std::size_t lineStartFrom(std::string_view text, std::size_t byte) const;

    private:
        std::size_t characterOffset(std::size_t character) const;
        std::size_t characterAt(std::size_t byteOffset) const;
        std::size_t characterStart(std::size_t byteOffset) const
        {
            return characterOffset(characterAt(byteOffset));
        }
        int cutPosition(std::size_t cut) const { return static_cast<int>(m_cuts[cut] + cut); }
        // The first line break starting in bytes [from, limit) and the last one: its first byte, or npos.
        std::size_t firstBreak(std::string_view text, std::size_t from, std::size_t limit) const;
        std::size_t lastBreak(std::string_view text, std::size_t from, std::size_t limit) const;

        std::vector<std::uint32_t> m_chunkStart; // byte offset of character 64 k
        std::vector<std::uint64_t> m_chunkWide; // bit i: character 64 k + i takes two bytes
        std::vector<std::uint32_t> m_cuts; // character number of the character after each cut
        std::size_t m_bytes = 0;
        std::size_t m_characters = 0;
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
    void renderSpan(int from, int to);
    void onContentsChange(int from, bool formatsOnly);
    void replaceText(std::string_view text);
    void resetView();
    void settle() const;
    // Feeding the document. The const ones change only the widget's copy of the box's text and the
    // record as the source had it marked from the start; the box's state stays what it was.
    bool fullyFed() const { return m_fed >= m_positions.count(); }
    void feedThrough(int position) const; // until the document holds `position`
    void feedAbout(int positions) const; // one slice of about that many positions
    void appendSlice(int to) const;
    void onFeedTimer();
    void finishScrollToEnd();
    void ensureMarked(std::size_t byte) const; // the source has marked the bytes before `byte`
    void runSource(std::size_t to);
    void finishSource();
    void validateLines() const;
    // The selection set beyond what the document holds, while the widget's selection is still the part of
    // it that the box put there: anchor and position, the one it means and the one the widget shows.
    struct HeldSelection
    {
        int anchor, position;
        int shownAnchor, shownPosition;
    };
    bool selectionHeld() const;
    void completeHeldSelection() const;
    void showSelection(int anchor, int position) const; // the widget's selection, the view held still
    // Reads lines until `enough`, feeding the document as it needs: through `needed` at once when the
    // lines wanted are those of a known position, a slice at a time (growing) when not.
    template<class Enough> void readLinesUntil(Enough enough, int needed = -1) const;
    bool allLinesRead() const;
    void invalidateLines()
    {
        m_linesValid = false;
        m_laidOutTo = 0;
    }
    std::optional<int> characterAt(QPointF viewportPoint) const;
    std::optional<std::pair<int, int>> linkSpanAtPosition(int position) const;
    std::optional<std::pair<int, int>> markedLinkSpanAt(int position) const; // from the record as it is
    void onScrollValueChanged();
    void paintVisibleHighlights();
    // Whether the mouse at `position` has gone the drag distance from the last left press.
    bool movedFromPress(QPointF position) const;

    std::string m_text;
    std::uint64_t m_textVersion = 0;
    PositionTable m_positions;
    StylePalette m_palette;
    StyleRuns m_styles { m_palette }; // what the box means to show
    StyleRuns m_shown { m_palette }; // what the widget's document shows, where it holds the text
    // The document holds the positions before m_fed (and an empty paragraph after them while the text is
    // not all in); those before m_laidOutTo are known to be laid out.
    mutable int m_fed = 0;
    mutable int m_laidOutTo = 0;
    mutable double m_feedRate = 2000; // positions fed a millisecond, as measured
    QTimer *m_feedTimer = nullptr;
    mutable bool m_appending = false;
    // The formats still to come from the source: it has marked the bytes before m_markedTo.
    FormatSource m_source;
    std::size_t m_markedTo = 0;
    bool m_inSource = false;
    mutable std::optional<HeldSelection> m_heldSelection;
    bool m_scrollToEnd = false; // scrollToEnd() waits for the rest of the text
    // The edit block that holds a new text and its first formats until the handlers of changed() have
    // run or a query needs the layout.
    mutable std::optional<QTextCursor> m_pendingEdit;
    int m_batchDepth = 0;
    int m_dirtyFrom = 0; // the span whose styles may differ from the widget's; empty when from >= to
    int m_dirtyTo = 0;
    bool m_settingText = false;
    bool m_ownContextMenu = true;
    ByteRanges m_highlights;
    std::size_t m_currentHighlight = npos;
    // The widget positions whose highlights the extra selections hold; empty when from >= to.
    int m_highlightedFrom = 0;
    int m_highlightedTo = 0;
    // The link span a left press came down on, until the press turns into a drag or is released.
    std::optional<std::pair<int, int>> m_pressedLink;
    QPoint m_pressPoint;

    // The display lines of the paragraphs read so far, from the top; m_nextBlock is the position of the
    // first paragraph not yet read (the document's length once all are). A position, not a QTextBlock:
    // the paragraphs of a new text or of an appended slice replace the ones a handle would name.
    mutable std::vector<DisplayLine> m_lines;
    mutable int m_nextBlock = 0;
    mutable bool m_linesValid = false;
    mutable bool m_linesLaidOut = false;
    mutable qreal m_linesWidth = -1;
    mutable QFont m_linesFont;
};

} // namespace ostrel::platform
