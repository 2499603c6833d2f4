#pragma once
// How far a content box has taken a long text in: the tests of the box and of the window that check a
// text goes in slice by slice and that an action leaves the rest to come.

#include "platform/richtextbox.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace ostrel::testing {

// Whether the box's document holds the whole of its text, fed to it slice by slice.
inline bool holdsAll(const platform::RichTextBox &box)
{
    return box.document()->characterCount() == box.toWidgetPosition(box.text932().size()) + 1;
}

// The positions of the document's paragraphs that are not laid out, from `from` on (before it all are):
// what Qt's own layout may still take up between events. The empty paragraph after a document that does
// not hold the whole text yet is not part of the text.
inline int notLaidOut(const platform::RichTextBox &box, int &from)
{
    int positions = 0;
    bool leading = true;
    for (QTextBlock block = box.document()->findBlock(from); block.isValid(); block = block.next()) {
        if (!block.next().isValid() && !holdsAll(box))
            break;
        if (block.layout()->lineCount() > 0) {
            if (leading)
                from = block.position() + block.length();
            continue;
        }
        leading = false;
        positions += block.length();
    }
    return positions;
}

} // namespace ostrel::testing
