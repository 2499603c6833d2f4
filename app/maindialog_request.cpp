// Requests of the command line and of a second start: the window comes forward and a term arrives in
// the term box as if typed.
#include "app/maindialog.h"

#include "app/termrequest.h"
#include "ui_maindialog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace ostrel::app {

namespace {

// How long the selection waits for the window's activation (the compositor's answer) before it is read
// all the same.
constexpr int SelectionWaitMs = 500;

} // namespace

void MainDialog::OnInstanceRequest(const platform::InstanceRequest &request)
{
    if (m_exiting)
        return;
    // While a dialog of the window (the link dialog, a question, the print dialog) waits for an answer,
    // a term typed behind it would change what that dialog works on: the dialog comes forward alone.
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal != this) {
        platform::bringToFront(modal, request.activationToken);
        if (request.kind != platform::InstanceRequest::Kind::Show)
            std::fputs("ostrel: a dialog of the window is open; the term is not looked up\n", stderr);
        return;
    }
    platform::bringToFront(this, request.activationToken);
    switch (request.kind) {
    case platform::InstanceRequest::Kind::Show:
        return;
    case platform::InstanceRequest::Kind::Term:
        showRequestedTerm(request.text);
        return;
    case platform::InstanceRequest::Kind::Selection:
        lookUpSelectionOnceActive();
        return;
    }
}

// On Wayland the selection reaches a program only once one of its windows has the focus.
void MainDialog::lookUpSelectionOnceActive()
{
    if (!m_services.selection)
        return;
    if (isActiveWindow()) {
        lookUpSelection();
        return;
    }
    if (!m_selectionWait) {
        m_selectionWait = new QTimer(this);
        m_selectionWait->setSingleShot(true);
        m_selectionWait->setInterval(SelectionWaitMs);
        connect(m_selectionWait, &QTimer::timeout, this, &MainDialog::lookUpSelection);
    }
    QObject::disconnect(m_selectionOnActivation);
    m_selectionOnActivation = connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
        if (isActiveWindow())
            lookUpSelection();
    });
    m_selectionWait->start();
}

void MainDialog::lookUpSelection()
{
    QObject::disconnect(m_selectionOnActivation);
    if (m_selectionWait)
        m_selectionWait->stop();
    if (m_exiting || !m_services.selection)
        return;
    showRequestedTerm(platform::selectedText(*m_services.selection));
}

void MainDialog::showRequestedTerm(std::string_view utf8)
{
    const std::string term = requestedTerm932(utf8);
    // Nothing to look up: the window has come forward and the term box keeps what it holds.
    if (term.empty())
        return;
    m_ui->termEdit->setFocus(Qt::OtherFocusReason);
    m_ui->termEdit->setText932(term);
}

} // namespace ostrel::app
