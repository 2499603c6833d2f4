#include "platform/services.h"

#include <QChildEvent>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QLockFile>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextLayout>
#include <QToolTip>
#include <QTranslator>
#include <QUrl>
#include <QWidget>

#include "platform/widgettext.h"
#include "store/cp932.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include <cstdlib>

#include <spawn.h>
#include <unistd.h>

extern char **environ;

namespace ostrel::platform {

namespace {

const QString Caption = QStringLiteral("Ostrel");
const QString GothicName = QStringLiteral(u"ＭＳ ゴシック");
const QString PGothicName = QStringLiteral(u"ＭＳ Ｐゴシック");
// Longer tips wrap, as the Windows tooltip control does once it is given a maximum width.
constexpr int MaxTipWidth = 200;

// The schemes handed to the desktop as addresses; anything else is a path.
bool isAddress(std::string_view s)
{
    for (const std::string_view scheme : { "http:", "https:", "mailto:", "ftp:", "file:" }) {
        if (s.size() > scheme.size() && cp932::equalIgnoringAsciiCase(s.substr(0, scheme.size()), scheme))
            return true;
    }
    return false;
}

// An address the program built is ASCII and already percent-encoded, and goes out byte for byte. One a
// user typed into a link may hold Japanese text (CP932): it is sent as the characters it shows, which
// QUrl percent-encodes in UTF-8 as browsers expect.
QUrl addressUrl(const std::string &address)
{
    const bool ascii = std::all_of(address.begin(), address.end(), [](char c) { return (c & 0x80) == 0; });
    if (ascii)
        return QUrl::fromEncoded(QByteArray::fromStdString(address));
    return QUrl(toQString(address), QUrl::TolerantMode);
}

// The name goes into the address percent-encoded byte for byte, so a name that is not valid UTF-8 still
// reaches the file manager as the bytes on disk.
QUrl localFileUrl(const std::string &path)
{
    std::string absolute = path;
    if (absolute.front() != '/') {
        std::error_code failed;
        const auto current = std::filesystem::current_path(failed);
        absolute = current.string() + '/' + absolute;
    }
    const QByteArray encoded = QByteArray::fromStdString(absolute).toPercentEncoding("/");
    return QUrl::fromEncoded(QByteArray("file://") + encoded, QUrl::StrictMode);
}

class DesktopShell final : public Shell
{
public:
    void open(const std::string &pathOrAddress) override
    {
        if (pathOrAddress.empty())
            return;
        // QDesktopServices hands the address to the desktop's opener as one argument; no shell is involved.
        if (isAddress(pathOrAddress))
            QDesktopServices::openUrl(addressUrl(pathOrAddress));
        else
            QDesktopServices::openUrl(localFileUrl(pathOrAddress));
    }
    void startProgram(const std::string &programPath, const std::string &workingDirectory) override
    {
        // Started from the path's bytes, with an argument list and no shell: a program folder whose name is
        // not UTF-8 would not survive a trip through QString. The new copy outlives this one, which is about
        // to end, so it is not waited for.
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        if (!workingDirectory.empty())
            ::posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
        std::string program = programPath;
        char *arguments[] = { program.data(), nullptr };
        pid_t started = 0;
        ::posix_spawn(&started, program.c_str(), &actions, nullptr, arguments, environ);
        ::posix_spawn_file_actions_destroy(&actions);
    }
};

class SystemClipboard final : public Clipboard
{
public:
    void setText932(std::string_view text) override
    {
        QGuiApplication::clipboard()->setText(toQString(text));
    }
};

// No keyboard query reports Esc, so its presses and releases are watched on their way to any widget.
class EscapeWatcher final : public QObject
{
public:
    bool held = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto *key = static_cast<QKeyEvent *>(event);
            // A held key repeats as release-press pairs; only the real release ends the hold.
            if (key->key() == Qt::Key_Escape && !key->isAutoRepeat())
                held = event->type() == QEvent::KeyPress;
            break;
        }
        case QEvent::ApplicationDeactivate:
            // The release may go to another program's window: none of ours hears it.
            held = false;
            break;
        default:
            break;
        }
        return false;
    }
};

class KeyboardState final : public KeyState
{
public:
    explicit KeyboardState(QCoreApplication &app)
        : m_app(&app)
    {
        app.installEventFilter(&m_escape);
    }
    ~KeyboardState() override
    {
        if (m_app)
            m_app->removeEventFilter(&m_escape);
    }
    bool shift() const override { return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier; }
    bool alt() const override { return QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier; }
    bool ctrl() const override { return QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier; }
    bool escape() const override { return m_escape.held; }

private:
    QPointer<QCoreApplication> m_app;
    EscapeWatcher m_escape;
};

QString lockFilePath(const QString &folder)
{
    if (!folder.isEmpty())
        return QDir(folder).filePath(QStringLiteral("OST.lock"));
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return QDir(runtime).filePath(QStringLiteral("OST.lock"));
    // The temporary folder is shared by all users; the user id keeps the lock per user.
    return QDir(QDir::tempPath()).filePath(QStringLiteral("OST-%1.lock").arg(::getuid()));
}

// MulDiv as Windows rounds it: to the nearest integer, halves away from zero.
int mulDiv(int value, int numerator, int denominator)
{
    const std::int64_t product = std::int64_t(value) * numerator;
    const std::int64_t half = denominator / 2;
    return int(product >= 0 ? (product + half) / denominator : -((-product + half) / denominator));
}

struct DialogBaseUnits
{
    int x = 0;
    int y = 0;
};

DialogBaseUnits baseUnitsOf(const QFont &dialogFont)
{
    const QFontMetrics metrics(dialogFont);
    const int letters
        = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Windows' own rounding of the width divided by 52.
    return { (letters / 26 + 1) / 2, metrics.height() };
}

// Lines no wider than `width`, broken where Unicode allows (between Japanese characters, at spaces).
QString wrapToWidth(const QString &text, const QFont &font, int width)
{
    QStringList lines;
    for (const QString &paragraph : text.split(u'\n')) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        if (paragraph.isEmpty())
            lines << QString();
    }
    return lines.join(u'\n');
}

} // namespace

std::unique_ptr<Shell> makeDesktopShell()
{
    return std::make_unique<DesktopShell>();
}

std::unique_ptr<Clipboard> makeSystemClipboard()
{
    return std::make_unique<SystemClipboard>();
}

std::unique_ptr<KeyState> makeKeyboardState(QCoreApplication &app)
{
    return std::make_unique<KeyboardState>(app);
}

SingleInstanceLock::SingleInstanceLock(const QString &folder)
    : m_file(std::make_unique<QLockFile>(lockFilePath(folder)))
{
    // The lock lives as long as the program: it must never turn stale by age, only when its owner has died.
    m_file->setStaleLockTime(0);
}

SingleInstanceLock::~SingleInstanceLock()
{
    release();
}

bool SingleInstanceLock::tryLock()
{
    if (m_file->isLocked())
        return true;
    return m_file->tryLock(0);
}

void SingleInstanceLock::release()
{
    if (m_file->isLocked())
        m_file->unlock();
}

void registerFontSubstitutions()
{
    QFont::insertSubstitutions(GothicName,
        { QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans Mono CJK JP"),
            QStringLiteral("monospace") });
    QFont::insertSubstitutions(PGothicName,
        { QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP"), QStringLiteral("sans-serif") });
}

QFont displayFont(int pointSize)
{
    registerFontSubstitutions();
    QFont font(GothicName, pointSize);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

QFont dialogFont()
{
    registerFontSubstitutions();
    QFont font(PGothicName, 9);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QRect dialogUnitsToPixels(const QRect &dialogUnits, const QFont &dialogFont)
{
    const DialogBaseUnits base = baseUnitsOf(dialogFont);
    return QRect(mulDiv(dialogUnits.x(), base.x, 4), mulDiv(dialogUnits.y(), base.y, 8),
        mulDiv(dialogUnits.width(), base.x, 4), mulDiv(dialogUnits.height(), base.y, 8));
}

void applyDialogUnits(QWidget *dialog, const QFont &dialogFont)
{
    if (!dialog)
        return;
    // Only the direct children are the dialog's controls; a combo box's edit or a list's viewport is
    // placed by its owner. Menus and other windows parented to the dialog have no place in it.
    for (QWidget *control : dialog->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (control->isWindow())
            continue;
        QRect pixels = dialogUnitsToPixels(control->geometry(), dialogFont);
        // A combo box's height in a dialog layout includes its dropped-down list; the closed box keeps
        // the height it needs for one line.
        if (qobject_cast<QComboBox *>(control))
            pixels.setHeight(control->sizeHint().height());
        control->setGeometry(pixels);
    }
    dialog->resize(dialogUnitsToPixels(QRect(QPoint(), dialog->size()), dialogFont).size());
}

bool installQtTranslations(QCoreApplication &application)
{
    // The window is Japanese whatever the desktop's language, so Qt's texts are too.
    auto *translator = new QTranslator(&application);
    if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
            QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

void bringToFront(QWidget *window, const std::string &activationToken)
{
    if (!window)
        return;
    // Qt's Wayland plugin activates a window with the token it finds in XDG_ACTIVATION_TOKEN, at the
    // moment of the request; the variable is taken away again so that no later start inherits it.
    if (!activationToken.empty())
        ::setenv("XDG_ACTIVATION_TOKEN", activationToken.c_str(), 1);
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
    if (!activationToken.empty())
        ::unsetenv("XDG_ACTIVATION_TOKEN");
}

void showMessage(QWidget *parent, std::string_view text932)
{
    QMessageBox box(QMessageBox::Warning, Caption, toQString(text932), QMessageBox::Ok, parent);
    box.exec();
}

bool askOkCancel(QWidget *parent, std::string_view text932)
{
    QMessageBox box(
        QMessageBox::Question, Caption, toQString(text932), QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

int askChoice(
    QWidget *parent, std::string_view text932, std::span<const std::string_view> buttons932, int escapeIndex)
{
    QMessageBox box(QMessageBox::Question, Caption, toQString(text932), QMessageBox::NoButton, parent);
    std::vector<QPushButton *> buttons;
    // One role for all keeps them in the order given, whatever the desktop's button order.
    for (const std::string_view text : buttons932)
        buttons.push_back(box.addButton(toQString(text), QMessageBox::ActionRole));
    if (buttons.empty())
        return -1;
    const int escape = escapeIndex >= 0 && escapeIndex < static_cast<int>(buttons.size()) ? escapeIndex : 0;
    box.setDefaultButton(buttons.front());
    box.setEscapeButton(buttons[static_cast<std::size_t>(escape)]);
    box.exec();
    const auto pressed = std::find(buttons.begin(), buttons.end(), box.clickedButton());
    return pressed == buttons.end() ? escape : static_cast<int>(pressed - buttons.begin());
}

std::optional<std::string> askSaveFileName(
    QWidget *parent, std::string_view caption932, const std::string &startPath)
{
    // The names cross as the file system's bytes, decoded and encoded as Qt does for every file name.
    QFileDialog dialog(
        parent, toQString(caption932), QFile::decodeName(QByteArray::fromStdString(startPath)));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return QFile::encodeName(dialog.selectedFiles().front()).toStdString();
}

TooltipSwitch::TooltipSwitch(QWidget *dialog)
    : QObject(dialog)
{
    watch(dialog);
}

void TooltipSwitch::setEnabled(bool on)
{
    m_enabled = on;
    if (!on)
        QToolTip::hideText();
}

bool TooltipSwitch::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ChildAdded) {
        watch(static_cast<QChildEvent *>(event)->child());
        return false;
    }
    if (event->type() != QEvent::ToolTip)
        return false;
    if (!m_enabled)
        return true;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->toolTip().isEmpty())
        return false; // the widget's own handling, then its parent's tip
    const auto *help = static_cast<QHelpEvent *>(event);
    QToolTip::showText(help->globalPos(), wrapToWidth(widget->toolTip(), QToolTip::font(), MaxTipWidth),
        widget, {}, widget->toolTipDuration());
    return true;
}

// Every widget of the dialog gets the filter, because a tooltip event goes to the widget under the mouse
// and reaches the dialog only when no widget on the way takes it.
void TooltipSwitch::watch(QObject *object)
{
    if (!object || !object->isWidgetType())
        return;
    object->installEventFilter(this);
    for (QWidget *child : object->findChildren<QWidget *>())
        child->installEventFilter(this);
}

} // namespace ostrel::platform
