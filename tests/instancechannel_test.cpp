// The channel from a second start to the running copy: the request line, and the server that takes
// requests from the user's own socket and drops everything else.
#include "platform/instancechannel.h"
#include "tempfolder.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace ostrel;
using ostrel::testing::TempFolder;
using platform::InstanceRequest;

namespace {

using Kind = InstanceRequest::Kind;

TEST(InstanceRequest, EveryRequestDecodesAsItWasSent)
{
    const InstanceRequest requests[] = {
        { Kind::Show, "", "" },
        { Kind::Show, "gnome-shell/Ostrel/1234-0-host_TIME56", "" },
        { Kind::Term, "", "心筋梗塞" },
        { Kind::Term, "t", "two\twords and a \\ backslash" },
        { Kind::Selection, "token", "" },
    };
    for (const InstanceRequest &request : requests) {
        SCOPED_TRACE(request.text);
        // Tabs separate kind, token and text, and a newline ends the request, so a tab or
        // backslash inside the term has to be escaped to come back as sent.
        const std::string line = platform::encodeRequest(request);
        EXPECT_EQ(line.back(), '\n');
        EXPECT_EQ(platform::decodeRequest(line), request);
    }
}

TEST(InstanceRequest, WhatCouldNotDecodeIsMendedBeforeItIsSent)
{
    // Line ends and control characters of the term become spaces; a token that is not printable ASCII is
    // left out; bytes that are not UTF-8 become U+FFFD.
    const struct
    {
        // encodeRequest does the mending, so decodeRequest accepts the line. A space made from a
        // control character at the end is not trimmed, and bytes that do not decode count singly:
        // 93 E0 gives two U+FFFD.
        InstanceRequest sent, received;
    } cases[] = {
        { { Kind::Term, "", "a\nb\rc\x01" }, { Kind::Term, "", "a b c " } },
        { { Kind::Term, "to ken", "x" }, { Kind::Term, "", "x" } },
        { { Kind::Term, "", "\x93\xE0" }, { Kind::Term, "", "\xEF\xBF\xBD\xEF\xBF\xBD" } },
        { { Kind::Show, "", "ignored" }, { Kind::Show, "", "" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sent.text);
        EXPECT_EQ(platform::decodeRequest(platform::encodeRequest(c.sent)), c.received);
    }
}

TEST(InstanceRequest, AnythingButOneLineOfARequestIsRefused)
{
    const struct
    {
        const char *name;
        // For the NUL in the term the length is given, since the literal would otherwise end
        // there: term, two tabs, a, NUL, b and newline make 10 bytes.
        std::string bytes;
    } cases[] = {
        { "empty", "" },
        { "cut off", "term\t\t心筋" },
        { "two lines", "term\t\ta\nterm\t\tb\n" },
        { "binary", std::string("term\t\t\xFF\xFE\x00\x01\n", 8) },
        { "a NUL in the term", std::string("term\t\ta\0b\n", 10) },
        { "an escape in the term", "term\t\t\x1B[31m\n" },
        { "no fields", "term\n" },
        { "an unknown kind", "run\t\t/bin/sh\n" },
        { "a token with a space", "show\ta b\t\n" },
        { "text for a show", "show\t\tx\n" },
    };
    for (const auto &c : cases) {
        std::string reason;
        EXPECT_FALSE(platform::decodeRequest(c.bytes, &reason)) << c.name;
        EXPECT_FALSE(reason.empty()) << c.name;
    }
}

// A runtime folder of the test's own: made by mkdtemp, so only the user may enter it.
class InstanceServerTest : public ::testing::Test
{
protected:
    QString folder() const { return QString::fromStdString(m_runtime.path()); }
    // Must be the name the server itself uses: the tests connect to it directly, bind a dead
    // socket there and look at its mode.
    std::string socketFile() const { return (m_runtime / "OST.socket").string(); }

    // Sends raw bytes as a connection would, then closes it (or, with `hold`, leaves it open).
    void sendRaw(const QByteArray &bytes, bool close = true)
    {
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString(socketFile()));
        // A failure here returns from this helper only; the calling test goes on.
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(bytes);
        socket.waitForBytesWritten(2000);
        if (close)
            socket.disconnectFromServer();
        else
            QTest::qWait(50);
    }

    // gtest makes a new fixture for each test, so no socket carries over. A server is a local of
    // the test body and is destroyed first, while the folder still exists.
    TempFolder m_runtime;
};

TEST_F(InstanceServerTest, ARequestSentReachesTheServer)
{
    platform::InstanceServer server;
    ASSERT_TRUE(server.listen(folder())) << server.errorText().toStdString();
    // Connected before the request goes out, so the signal cannot be missed; the spy's wait then
    // runs the event loop.
    QSignalSpy requested(&server, &platform::InstanceServer::requested);
    const InstanceRequest request { Kind::Term, "token-1", "心筋梗塞" };
    EXPECT_TRUE(platform::sendInstanceRequest(folder(), request));
    ASSERT_TRUE(requested.wait(2000));
    EXPECT_EQ(requested.front().front().value<InstanceRequest>(), request);

    struct stat info = {};
    // lstat does not follow links, so a symlink to a socket would fail the next check. The mask
    // 077 keeps the bits of group and others: mode 0600 gives 0, 0660 gives 060.
    ASSERT_EQ(::lstat(socketFile().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u) << "the socket is the user's alone";
}

TEST_F(InstanceServerTest, WhatIsNotOneRequestIsDroppedWithANote)
{
    platform::InstanceServer server;
    ASSERT_TRUE(server.listen(folder()));
    QSignalSpy requested(&server, &platform::InstanceServer::requested);
    QSignalSpy dropped(&server, &platform::InstanceServer::dropped);
    const struct
    {
        const char *name;
        // The length 11 counts the three NULs and the newline. The long request has
        // MaxRequestBytes + 7 bytes. The last case holds a whole character, but the connection
        // closes before any newline.
        QByteArray bytes;
    } cases[] = {
        { "binary",
            QByteArray("\x7F"
                       "ELF\x02\x01\x01\x00\x00\x00\n",
                11) },
        { "over 64 KB", "term\t\t" + QByteArray(int(platform::MaxRequestBytes), 'a') + "\n" },
        { "broken off half-way", "term\t\t\xE5\xBF\x83" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before sending, so each case has to bring a drop of its own.
        const qsizetype before = dropped.size();
        sendRaw(c.bytes);
        EXPECT_TRUE(QTest::qWaitFor([&] { return dropped.size() > before; }, 2000));
    }
    EXPECT_EQ(requested.size(), 0);
    // The server goes on serving after what it dropped.
    EXPECT_TRUE(platform::sendInstanceRequest(folder(), { Kind::Show, "", "" }));
    EXPECT_TRUE(requested.wait(2000));
}

TEST_F(InstanceServerTest, AConnectionThatSendsNoEndIsDroppedAfterItsTime)
{
    platform::InstanceServer server;
    ASSERT_TRUE(server.listen(folder()));
    QSignalSpy dropped(&server, &platform::InstanceServer::dropped);
    // Stays open to the end of the test and sends no newline, so only the time limit is left to
    // end it; the extra 2000 ms allow for a slow machine.
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketFile()));
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write("term\t\tslow");
    socket.flush();
    EXPECT_TRUE(dropped.wait(platform::RequestTimeoutMs + 2000));
}

TEST_F(InstanceServerTest, ASocketLeftByACopyThatDiedIsReplaced)
{
    // A bound socket whose owner is gone: the file stays and nothing listens behind it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketFile().c_str());
    // bind creates the socket file and close does not remove it. As listen is not called on this
    // socket, connecting to it is refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(std::filesystem::exists(socketFile()));
    EXPECT_FALSE(platform::sendInstanceRequest(folder(), { Kind::Show, "", "" }, 500))
        << "nobody answers behind the socket left";

    platform::InstanceServer server;
    // Binding to a path that exists fails, so this can succeed only if the server first clears the
    // dead socket away.
    ASSERT_TRUE(server.listen(folder())) << server.errorText().toStdString();
    QSignalSpy requested(&server, &platform::InstanceServer::requested);
    EXPECT_TRUE(platform::sendInstanceRequest(folder(), { Kind::Show, "", "" }));
    EXPECT_TRUE(requested.wait(2000));
    server.close();
    EXPECT_FALSE(std::filesystem::exists(socketFile())) << "the socket goes with the server";
}

TEST_F(InstanceServerTest, AFolderOthersMayEnterCarriesNoRequests)
{
    // The server's own check comes first; then a socket made while the folder was private is not used
    // once others may reach it.
    std::filesystem::permissions(m_runtime / "",
        std::filesystem::perms::group_exec | std::filesystem::perms::others_exec,
        std::filesystem::perm_options::add);
    // Search permission alone lets others reach a socket whose name they know, so mode 0711 is
    // enough to make the folder count as not private.
    platform::InstanceServer refused;
    EXPECT_FALSE(refused.listen(folder()));
    EXPECT_FALSE(refused.errorText().isEmpty());

    std::filesystem::permissions(m_runtime / "", std::filesystem::perms::owner_all);
    platform::InstanceServer server;
    ASSERT_TRUE(server.listen(folder()));
    std::filesystem::permissions(m_runtime / "",
        std::filesystem::perms::owner_all | std::filesystem::perms::group_exec
            | std::filesystem::perms::others_exec);
    // The server is still listening, so the refusal comes from the sender's own look at the
    // folder.
    EXPECT_FALSE(platform::sendInstanceRequest(folder(), { Kind::Show, "", "" }));
    EXPECT_FALSE(platform::isPrivateFolder(QString()));
}

TEST_F(InstanceServerTest, ASocketOfAnotherUserIsNotUsed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give the socket to another user";
    platform::InstanceServer server;
    ASSERT_TRUE(server.listen(folder()));
    ASSERT_EQ(::chown(socketFile().c_str(), 65534, 65534), 0);
    // The server still listens, the folder is still private and root may connect to any socket, so
    // it is the file's owner that makes the sender refuse.
    EXPECT_FALSE(platform::sendInstanceRequest(folder(), { Kind::Show, "", "" }));
}

} // namespace
