#pragma once
// Desktop services of the platform layer: opening files and addresses, the clipboard, the key state at the
// moment of a click, the single-instance lock, bringing the window forward, the fonts asked for by their
// Windows names, dialog units, message boxes and switchable tooltips.
//
// Contract:
// - Texts are CP932 bytes unless a comment says otherwise; they are converted to UTF-16 only here, for the
//   desktop. Paths are on-disk bytes (UTF-8 on this desktop), passed to the desktop without re-encoding.
// - Shell requests report no outcome: a file that cannot be opened or a program that does not start simply
//   does nothing. Nothing here goes through a shell command string.
// - The make* functions return objects the caller owns; makeKeyboardState's object must not outlive `app`.
// - SingleInstanceLock is per user and per lock folder; a lock left behind by a process that died is taken
//   over. It is released by release() or the destructor, whichever comes first.
// - applyDialogUnits converts once: calling it again on the same dialog scales it again.
// - TooltipSwitch covers the dialog, its children at construction and children added later; it starts off.

#include <QFont>
#include <QObject>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class QCoreApplication;
class QEvent;
class QLockFile;
class QWidget;

namespace ostrel::platform {

// Opening files, folders and addresses with the desktop's open service; starting the program again.
class Shell
{
public:
    virtual ~Shell() = default;
    // A path (on-disk bytes; relative to the current directory unless absolute) or an address of the
    // http, https, mailto, ftp or file scheme (ASCII and percent-encoded as built by the program, or CP932
    // text typed by the user, which is sent percent-encoded in UTF-8).
    virtual void open(const std::string &pathOrAddress) = 0;
    // Starts `programPath` without arguments as a process of its own, in `workingDirectory` (on-disk bytes).
    virtual void startProgram(const std::string &programPath, const std::string &workingDirectory) = 0;
};
std::unique_ptr<Shell> makeDesktopShell();

class Clipboard
{
public:
    virtual ~Clipboard() = default;
    virtual void setText932(std::string_view text) = 0;
};
std::unique_ptr<Clipboard> makeSystemClipboard();

// Modifier keys at the moment a click is handled. Shift, Alt and Ctrl are asked of the keyboard at the
// time of the call; Esc is tracked by an application-wide event filter, since no keyboard query knows it.
class KeyState
{
public:
    virtual ~KeyState() = default;
    virtual bool shift() const = 0;
    virtual bool alt() const = 0;
    virtual bool ctrl() const = 0;
    virtual bool escape() const = 0;
};
std::unique_ptr<KeyState> makeKeyboardState(QCoreApplication &app); // installs the Esc filter on app

// The per-user single-instance lock "OST": a lock file in `folder`, by default the user's runtime folder
// (the temporary folder when there is none).
class SingleInstanceLock
{
public:
    explicit SingleInstanceLock(const QString &folder = {});
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock &) = delete;
    SingleInstanceLock &operator=(const SingleInstanceLock &) = delete;

    bool tryLock(); // false when another copy holds it; true when this object already holds it
    void release();

private:
    std::unique_ptr<QLockFile> m_file;
};

// Registers the substitutes of the two Windows font names; repeating it changes nothing.
// "ＭＳ ゴシック" → IPAGothic, Noto Sans Mono CJK JP, monospace;
// "ＭＳ Ｐゴシック" → IPAPGothic, Noto Sans CJK JP, sans-serif.
void registerFontSubstitutions();
QFont displayFont(int pointSize = 11); // "ＭＳ ゴシック"
QFont dialogFont(); // 9 point "ＭＳ Ｐゴシック"

// Dialog units as Windows converts them: one horizontal unit is a quarter of the dialog font's average
// character width (the width of "A".."Z" "a".."z" divided by 52, rounded), one vertical unit an eighth of
// its height. Each coordinate is scaled and rounded on its own.
QRect dialogUnitsToPixels(const QRect &dialogUnits, const QFont &dialogFont);
// Converts the geometry of every direct child widget of `dialog` (the controls, as a dialog layout holds
// them; their own inner widgets are left alone) and the dialog's size from dialog units to pixels.
void applyDialogUnits(QWidget *dialog, const QFont &dialogFont);

// Shows `window` un-minimised, raised and activated, as asked by a second start. `activationToken` is the
// compositor's activation token that start was given (XDG_ACTIVATION_TOKEN, may be empty): with it a
// Wayland compositor takes the activation as the user's own rather than refusing it as focus stealing.
void bringToFront(QWidget *window, const std::string &activationToken);

// Modal message boxes with the caption "Ostrel"; the text is CP932.
void showMessage(QWidget *parent, std::string_view text932); // OK

// Loads Qt's own Japanese texts (context menus, standard buttons, the print dialog) into `application`;
// false when they are not installed (Debian's qt6-translations-l10n), and Qt then speaks English.
bool installQtTranslations(QCoreApplication &application);
bool askOkCancel(QWidget *parent, std::string_view text932); // true for OK
// A question with one button for each text (CP932), in the order given; the index of the button pressed.
// The first button is the default; Escape and the window's close button press button `escapeIndex`.
int askChoice(QWidget *parent, std::string_view text932, std::span<const std::string_view> buttons932,
    int escapeIndex = 0);

// The file dialog for saving, opened on `startPath` (its folder, and its name to start from); it asks
// before a file that exists is replaced. The path chosen, on-disk bytes as the start is; none on Cancel.
std::optional<std::string> askSaveFileName(
    QWidget *parent, std::string_view caption932, const std::string &startPath);

// Tooltips that can be switched off: while off, the tooltip event of the dialog and of every widget in it
// is swallowed, so no tip appears. Owned by the dialog.
class TooltipSwitch : public QObject
{
    Q_OBJECT
public:
    explicit TooltipSwitch(QWidget *dialog);

    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch(QObject *object);

    bool m_enabled = false;
};

} // namespace ostrel::platform
