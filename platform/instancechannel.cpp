/*
 * Carries a one-line request from one copy of the program to another over a local socket in a
 * folder private to the user. sendInstanceRequest() checks the folder and socket, writes the line
 * made by encodeRequest() and disconnects; that disconnection marks the end of the request. On the
 * other side InstanceServer collects the bytes of each connection, and finish() passes them to
 * decodeRequest() and emits requested() or dropped(). The progress of a connection is kept in its
 * "request" and "done" properties, which the timeout, read() and finish() share.
 */
#include "platform/instancechannel.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include "store/cp932.h"

#include <algorithm>
#include <array>

#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::platform {

namespace {

// Both encodeRequest() and decodeRequest() use this table, so a new kind needs an entry here:
// without one it is sent with an empty name, which the receiver refuses.
constexpr std::array<std::pair<InstanceRequest::Kind, std::string_view>, 3> KindNames { {
    { InstanceRequest::Kind::Show, "show" },
    { InstanceRequest::Kind::Term, "term" },
    { InstanceRequest::Kind::Selection, "selection" },
} };

// An empty token passes. Bytes from 0x80 up fail whether char is signed (below 0x21) or unsigned
// (above 0x7E).
bool isTokenText(std::string_view token)
{
    for (const char c : token) {
        if (c < 0x21 || c > 0x7E)
            return false;
    }
    return true;
}

// The cast keeps the bytes of multi-byte UTF-8 characters from counting as negative and so as
// controls. Tab is allowed because the text is the last field, where a further tab separates
// nothing.
bool isControl(char c)
{
    return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F;
}

std::optional<InstanceRequest> refuse(std::string *reason, const char *why)
{
    if (reason)
        *reason = why;
    return std::nullopt;
}

QByteArray pathBytes(const QString &path)
{
    return QFile::encodeName(path);
}

} // namespace

// A Term request with token "abc" and text "cat" becomes "term\tabc\tcat\n"; a Show request
// without a token becomes "show\t\t\n". Both tabs are written even when the fields are empty,
// since decodeRequest() needs them.
std::string encodeRequest(const InstanceRequest &request)
{
    std::string line;
    for (const auto &[kind, name] : KindNames) {
        if (kind == request.kind)
            line = name;
    }
    line += '\t';
    // An unfit token is sent as empty, so the request itself still gets through.
    if (isTokenText(request.activationToken))
        line += request.activationToken;
    line += '\t';
    if (request.kind == InstanceRequest::Kind::Term) {
        // Bytes that are not UTF-8 (an argument in another locale's encoding) go as U+FFFD.
        std::string text = cp932::isValidUtf8(request.text)
            ? request.text
            : QString::fromUtf8(request.text.data(), qsizetype(request.text.size())).toStdString();
        // A line end inside the term would make decodeRequest() refuse the request, so "a\nb" goes
        // as "a b".
        for (char &c : text) {
            if (isControl(c))
                c = ' ';
        }
        line += text;
    }
    line += '\n';
    return line;
}

std::optional<InstanceRequest> decodeRequest(std::string_view bytes, std::string *reason)
{
    if (bytes.empty())
        return refuse(reason, "empty request");
    if (bytes.back() != '\n')
        return refuse(reason, "the request has no line end (the connection broke off)");
    const std::string_view line = bytes.substr(0, bytes.size() - 1);
    if (line.find('\n') != std::string_view::npos)
        return refuse(reason, "the request has more than one line");
    if (!cp932::isValidUtf8(line))
        return refuse(reason, "the request is not UTF-8 text");
    const std::size_t kindEnd = line.find('\t');
    // A missing first tab is passed on as npos, so one check covers both tabs and npos + 1 does
    // not wrap to 0. In "term\tabc\tcat" the tabs are at 4 and 8: the token is the 3 bytes from 5,
    // the text starts at 9.
    const std::size_t tokenEnd = kindEnd == std::string_view::npos ? kindEnd : line.find('\t', kindEnd + 1);
    if (tokenEnd == std::string_view::npos)
        return refuse(reason, "the request has not the form kind, token, text");

    InstanceRequest request;
    const std::string_view kind = line.substr(0, kindEnd);
    const auto named = std::find_if(
        KindNames.begin(), KindNames.end(), [&](const auto &entry) { return entry.second == kind; });
    if (named == KindNames.end())
        return refuse(reason, "unknown kind of request");
    request.kind = named->first;
    const std::string_view token = line.substr(kindEnd + 1, tokenEnd - kindEnd - 1);
    if (!isTokenText(token))
        return refuse(reason, "the activation token is not printable ASCII");
    request.activationToken = token;
    const std::string_view text = line.substr(tokenEnd + 1);
    if (std::any_of(text.begin(), text.end(), isControl))
        return refuse(reason, "the term holds control characters");
    if (request.kind != InstanceRequest::Kind::Term && !text.empty())
        return refuse(reason, "text in a request that takes none");
    request.text = text;
    return request;
}

QString instanceFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

bool isPrivateFolder(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    struct stat info = {};
    // lstat() does not follow a symbolic link, so a link to a folder is refused. Any permission
    // for group or others fails the mask: mode 0700 passes, 0750 does not.
    if (::lstat(pathBytes(folder).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

QString instanceSocketPath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("OST.socket"));
}

// True means the bytes were handed over, not that the receiver accepted them. The timeout applies
// to each wait separately, so a call can take longer than timeoutMs in all.
bool sendInstanceRequest(const QString &folder, const InstanceRequest &request, int timeoutMs)
{
    if (!isPrivateFolder(folder))
        return false;
    const QString path = instanceSocketPath(folder);
    struct stat info = {};
    if (::lstat(pathBytes(path).constData(), &info) != 0 || !S_ISSOCK(info.st_mode)
        || info.st_uid != ::geteuid())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    const std::string line = encodeRequest(request);
    socket.write(line.data(), qint64(line.size()));
    // The wait also returns false when nothing is left to write, so only bytes still pending count
    // as failure.
    if (!socket.waitForBytesWritten(timeoutMs) && socket.bytesToWrite() > 0)
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

InstanceServer::InstanceServer(QObject *parent)
    : QObject(parent)
    , m_server(new QLocalServer(this))
{
    connect(m_server, &QLocalServer::newConnection, this, &InstanceServer::accept);
}

InstanceServer::~InstanceServer()
{
    close();
}

void InstanceServer::close()
{
    m_server->close();
}

bool InstanceServer::listen(const QString &folder)
{
    if (!isPrivateFolder(folder)) {
        m_error = QStringLiteral("%1 is not a folder of this user's alone").arg(folder);
        return false;
    }
    const QString path = instanceSocketPath(folder);
    // The caller holds the single-instance lock, so a socket found here was left by a copy that died.
    QLocalServer::removeServer(path);
    // The option has to be set before listen(), which creates the socket with access for this user
    // only.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        m_error = m_server->errorString();
        return false;
    }
    return true;
}

QString InstanceServer::socketPath() const
{
    return m_server->fullServerName();
}

void InstanceServer::accept()
{
    while (QLocalSocket *connection = m_server->nextPendingConnection()) {
        // A request is read whole, up to the sender's end, so that a second line or a cut-off one shows.
        connection->setProperty("request", QByteArray());
        // As a child of the connection, the timer is deleted with it and cannot fire for a
        // connection that is gone.
        auto *timeout = new QTimer(connection);
        timeout->setSingleShot(true);
        connect(timeout, &QTimer::timeout, connection, [this, connection] {
            Q_EMIT dropped(QStringLiteral("the request did not end within %1 ms").arg(RequestTimeoutMs));
            // Set before abort(), because the disconnection can run finish(), which would
            // otherwise decode the partial request.
            connection->setProperty("done", true);
            connection->abort();
        });
        timeout->start(RequestTimeoutMs);
        connect(connection, &QLocalSocket::readyRead, this, [this, connection] { read(connection); });
        connect(connection, &QLocalSocket::disconnected, this, [this, connection] { finish(connection); });
        connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
        // Bytes, or even the disconnection, may have arrived before the signals were connected and
        // would then raise none, so both are checked by hand.
        read(connection);
        if (connection->state() == QLocalSocket::UnconnectedState) {
            finish(connection);
            connection->deleteLater();
        }
    }
}

void InstanceServer::read(QLocalSocket *connection)
{
    if (connection->property("done").toBool())
        return;
    QByteArray request = connection->property("request").toByteArray();
    // Asks for at most one byte beyond the limit, enough to detect an overlong request without
    // storing more. The stored size does not exceed MaxRequestBytes, so the subtraction cannot
    // wrap.
    request += connection->read(qint64(MaxRequestBytes + 1 - std::size_t(request.size())));
    if (std::size_t(request.size()) > MaxRequestBytes) {
        connection->setProperty("done", true);
        Q_EMIT dropped(QStringLiteral("the request is longer than %1 bytes").arg(MaxRequestBytes));
        connection->abort();
        return;
    }
    connection->setProperty("request", request);
}

void InstanceServer::finish(QLocalSocket *connection)
{
    // Collects what arrived together with the disconnection. This read can itself drop an overlong
    // request, so "done" is tested after it; the flag also makes a second call for the same
    // connection harmless.
    read(connection);
    if (connection->property("done").toBool())
        return;
    connection->setProperty("done", true);
    const QByteArray bytes = connection->property("request").toByteArray();
    std::string reason;
    if (const auto request
        = decodeRequest(std::string_view(bytes.constData(), std::size_t(bytes.size())), &reason))
        Q_EMIT requested(*request);
    else
        Q_EMIT dropped(QString::fromStdString(reason));
}

} // namespace ostrel::platform
