#pragma once
// Answering the popup menus and modal dialogs a step opens. The answer is queued before the step and runs
// inside the step's own event loop once the window is up, as a user would answer it.

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

namespace ostrel::testing {

// Runs `answer` with the next modal window of type W (a QMenu: the next popup) once it is shown. The
// returned watch may be deleted to stop waiting for a window that should not come.
template<class W> QTimer *answerNext(std::function<void(W *)> answer)
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        QWidget *up = std::is_base_of_v<QMenu, W> ? QApplication::activePopupWidget()
                                                  : QApplication::activeModalWidget();
        W *window = qobject_cast<W *>(up);
        if (!window || !window->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        answer(window);
    });
    poll->start();
    return poll;
}

// Chooses the item of a popup menu shown with `text`, with the keyboard.
inline void chooseMenuItem(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text) {
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
    }
    ADD_FAILURE() << "no menu item " << text.toStdString();
    menu->close();
}

} // namespace ostrel::testing
