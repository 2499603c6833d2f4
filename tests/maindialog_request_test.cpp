// Looking a term up from outside the window: a real second start of the program hands its request to a
// window running here, which comes forward and takes the term as if it were typed.
#include "app/maindialog.h"

#include "platform/instancechannel.h"
#include "platform/services.h"
#include "spawnoffscreen.h"
#include "store/cp932.h"
#include "tempfolder.h"
#include "testtext.h"
#include "windowtest.h"

#include <QApplication>
#include <QLocalSocket>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>

using namespace ostrel;
using ostrel::testing::sjis;
using ostrel::testing::TempFolder;

namespace {

class RequestTest : public ostrel::testing::WindowTest
{
protected:
    RequestTest()
    {
        m_folder.write("dic/内科/mi.txt", sjis("心筋梗塞\r\n冠動脈が詰まる。\r\n"));
        m_folder.write("dic/内科/af.txt", sjis("心房細動\r\n不規則な脈。\r\n"));
        m_folder.write("dic/内科/ckd.txt", sjis("慢性腎臓病\r\n腎機能の低下。\r\n"));
    }

    // The window, serving the runtime folder as the running copy does: it holds the single-instance
    // lock there and listens on the socket beside it.
    app::MainDialog &openServing()
    {
        app::MainDialog &dialog = open();
        EXPECT_TRUE(m_lock.tryLock());
        EXPECT_TRUE(m_server.listen(runtime())) << m_server.errorText().toStdString();
        QObject::connect(
            &m_server, &platform::InstanceServer::requested, &dialog, &app::MainDialog::OnInstanceRequest);
        return dialog;
    }

    QString runtime() const { return QString::fromStdString(m_runtime.path()); }

    // Starts the program as a user's second start would, with the same runtime folder and a settings file
    // of its own, and serves the window while it runs; its exit status, none when it had to be killed.
    std::optional<int> secondStart(std::vector<std::string> words)
    {
        std::vector<std::string> arguments { OSTREL_EXECUTABLE, "--folder", m_folder.path(), "--settings",
            (m_other / "ost.ini").string() };
        arguments.insert(arguments.end(), words.begin(), words.end());
        const pid_t child = ostrel::testing::spawnOffscreen(std::move(arguments), m_runtime.path());
        if (child < 0)
            return std::nullopt;
        int status = 0;
        const bool ended
            = QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 20000);
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return std::nullopt;
        }
        return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
    }

    bool waitForTerm(const char *utf8)
    {
        return QTest::qWaitFor([&] { return term()->text932() == sjis(utf8); }, 3000);
    }

    TempFolder m_runtime; // private to the user, as a runtime folder is
    TempFolder m_other;
    platform::SingleInstanceLock m_lock { QString::fromStdString(m_runtime.path()) };
    platform::InstanceServer m_server;
};

TEST_F(RequestTest, ASecondStartWithATermShowsItInTheRunningWindow)
{
    app::MainDialog &dialog = openServing();
    typeText("AF");
    dialog.showMinimized();

    EXPECT_EQ(secondStart({ "  心筋梗塞\n冠動脈" }), 0);
    ASSERT_TRUE(waitForTerm("心筋梗塞")) << ostrel::cp932::toUtf8(term()->text932());
    EXPECT_EQ(candidateTexts(), std::vector<std::string> { sjis("心筋梗塞") });
    EXPECT_EQ(count(), sjis("1項目"));
    EXPECT_EQ(content(), sjis("冠動脈が詰まる。"));
    EXPECT_TRUE(term()->hasFocus());
    EXPECT_FALSE(dialog.isMinimized()) << "the window comes back from the task bar";
    EXPECT_TRUE(dialog.isVisible());

    // A term that begins several titles lists them, as typing it does.
    EXPECT_EQ(secondStart({ "心" }), 0);
    ASSERT_TRUE(waitForTerm("心"));
    EXPECT_EQ(candidateTexts(), (std::vector<std::string> { sjis("心筋梗塞"), sjis("心房細動") }));
}

TEST_F(RequestTest, APlainSecondStartBringsTheWindowForwardAndChangesNothingElse)
{
    app::MainDialog &dialog = openServing();
    typeText("AF");
    const std::string before = content();
    dialog.showMinimized();
    EXPECT_EQ(secondStart({}), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isMinimized(); }, 3000));
    EXPECT_EQ(term()->text932(), "AF");
    EXPECT_EQ(content(), before);
}

TEST_F(RequestTest, SelectionLooksUpThePrimarySelectionElseTheClipboard)
{
    openServing();
    m_selection.primary = "心房細動\n";
    m_selection.clipboardText = "慢性腎臓病";
    EXPECT_EQ(secondStart({ "--selection" }), 0);
    ASSERT_TRUE(waitForTerm("心房細動"));
    EXPECT_EQ(content(), sjis("不規則な脈。"));

    m_selection.primary = "";
    m_selection.clipboardText = "\u3000慢性腎臓病 ";
    EXPECT_EQ(secondStart({ "--selection" }), 0);
    ASSERT_TRUE(waitForTerm("慢性腎臓病"));
    EXPECT_EQ(content(), sjis("腎機能の低下。"));

    // Nothing selected and nothing copied: the window comes forward, the term box keeps its term.
    m_selection.clipboardText = "";
    EXPECT_EQ(secondStart({ "--selection" }), 0);
    QTest::qWait(100);
    EXPECT_EQ(term()->text932(), sjis("慢性腎臓病"));
}

TEST_F(RequestTest, RequestsThatAreNotOneLineOfTextLeaveTheWindowAsItWas)
{
    openServing();
    typeText("AF");
    const std::string before = content();
    const std::vector<std::string> listed = candidateTexts();
    QSignalSpy dropped(&m_server, &platform::InstanceServer::dropped);
    const QByteArray requests[] = {
        "term\t\t" + QByteArray(int(platform::MaxRequestBytes) + 10, 'A') + "\n",
        QByteArray("term\t\t\x93\xE0\x89\xC8\x00\xFF\n", 13),
        "term\t\t\xE5\xBF\x83", // the connection breaks off before the line's end
    };
    for (const QByteArray &request : requests) {
        QLocalSocket socket;
        socket.connectToServer(platform::instanceSocketPath(runtime()));
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(request);
        socket.waitForBytesWritten(2000);
        socket.disconnectFromServer();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return dropped.size() == 3; }, 3000));
    EXPECT_EQ(term()->text932(), "AF");
    EXPECT_EQ(candidateTexts(), listed);
    EXPECT_EQ(content(), before);
}

TEST_F(RequestTest, ATermWaitsForNoDialogButTheOpenDialogComesForward)
{
    app::MainDialog &dialog = open();
    typeText("AF");
    QMessageBox question(
        QMessageBox::Question, QStringLiteral("Ostrel"), QStringLiteral("?"), QMessageBox::Ok, &dialog);
    question.setWindowModality(Qt::ApplicationModal);
    question.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &question);
    dialog.OnInstanceRequest({ platform::InstanceRequest::Kind::Term, "", "心筋梗塞" });
    EXPECT_EQ(term()->text932(), "AF") << "what the dialog works on stays as it was";
    question.close();
    dialog.OnInstanceRequest({ platform::InstanceRequest::Kind::Term, "", "心筋梗塞" });
    EXPECT_EQ(term()->text932(), sjis("心筋梗塞"));
}

} // namespace
