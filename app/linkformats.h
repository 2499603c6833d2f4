#pragma once
// The two looks of a link mark in the content box. Both set every attribute a mark can have, so where
// marks overlap the later kind decides alone: an auto_link name that is also the source of a user link
// ends up plain, not bold, as the user links are marked last.

#include "platform/richtextbox.h"

#include <QColor>

namespace ostrel::app {

inline const platform::RichTextBox::CharFormat AutoLinkFormat {
    .bold = true, .italic = false, .link = true, .color = QColor(Qt::black)
};
inline const platform::RichTextBox::CharFormat UserLinkFormat {
    .bold = false, .italic = false, .link = true, .color = QColor(Qt::black)
};

} // namespace ostrel::app
