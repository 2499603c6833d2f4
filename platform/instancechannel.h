#pragma once
// The channel between a second start of Ostrel and the copy that runs: a local socket beside the
// single-instance lock, in the user's runtime folder, over which a second start hands over what it was
// asked (show the window, look up a term, look up the selected text) before it ends.
//
// Contract:
// - A request is one line of UTF-8 text: "<kind>\t<activation token>\t<text>\n", kind "show", "term" or
//   "selection"; the text is the term (of "term" only), the token the compositor's activation token of
//   the second start (printable ASCII, may be empty). Nothing in it is ever run or opened: the receiver
//   shows its window and types the term, nothing else.
// - decodeRequest takes the whole of what a connection sent. It refuses anything that is not exactly one
//   such line (no line end, a second line, bytes that are not UTF-8, control characters other than tabs
//   in the term, an unknown kind, text for a kind that takes none) with the reason; the receiver drops it
//   and changes nothing.
// - The socket is used only in a folder that belongs to the user and that no one else may enter (mode
//   0700, not a symbolic link); a connection is made only to a socket that is the user's own. Where the
//   folder fails the check, there is no channel: a second start then ends as it always did.
// - InstanceServer replaces a socket that a copy which died left behind; the caller calls listen() only
//   while it holds the single-instance lock, which proves no other copy serves that folder. A connection
//   that sends more than MaxRequestBytes, or sends nothing more for RequestTimeoutMs, is dropped.
// - Folders are QStrings, as Qt names the runtime folder.

#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

class QLocalServer;
class QLocalSocket;

namespace ostrel::platform {

struct InstanceRequest
{
    enum class Kind { Show, Term, Selection };
    Kind kind = Kind::Show;
    std::string activationToken; // XDG_ACTIVATION_TOKEN of the second start, printable ASCII
    std::string text; // the term, UTF-8 (Term only)

    friend bool operator==(const InstanceRequest &, const InstanceRequest &) = default;
};

constexpr std::size_t MaxRequestBytes = 64 * 1024;
constexpr int RequestTimeoutMs = 3000;

// The request line; a token with other than printable ASCII is left out, and the text's line ends and
// control characters become spaces, so what is sent always decodes.
std::string encodeRequest(const InstanceRequest &request);
// The request, or none with `reason` (English, for standard error) set.
std::optional<InstanceRequest> decodeRequest(std::string_view bytes, std::string *reason = nullptr);

// The folder of the single-instance lock and the socket: the user's runtime folder, empty when Qt knows
// none.
QString instanceFolder();
// True when `folder` is a real folder (not a link) of this user that only this user may enter.
bool isPrivateFolder(const QString &folder);
QString instanceSocketPath(const QString &folder);

// Hands `request` to the copy that serves `folder`; false when there is none to be reached (no socket, one
// that is not the user's, a folder that is not private, no answer within `timeoutMs`).
bool sendInstanceRequest(const QString &folder, const InstanceRequest &request, int timeoutMs = 2000);

class InstanceServer : public QObject
{
    Q_OBJECT
public:
    explicit InstanceServer(QObject *parent = nullptr);
    ~InstanceServer() override;

    // Listens in `folder`; false (with errorText()) when the folder is not private or the socket cannot be
    // made. A socket file already there is removed first.
    bool listen(const QString &folder);
    // Stops listening and removes the socket; the destructor does the same.
    void close();
    QString errorText() const { return m_error; }
    QString socketPath() const;

Q_SIGNALS:
    void requested(const ostrel::platform::InstanceRequest &request);
    void dropped(const QString &reason);

private:
    void accept();
    void read(QLocalSocket *connection);
    void finish(QLocalSocket *connection);

    QLocalServer *m_server = nullptr;
    QString m_error;
};

} // namespace ostrel::platform
