#pragma once
// The program's only window: the dictionary's term box, candidate list, content and Index boxes, the
// category selector and the settings panel, each control's handler a short call into the core.
//
// Contract: the dialog does not own the dictionary, the settings file, the link lists or the desktop
// services; DictionaryApp (or a test) owns them and they outlive the dialog. Constructing the dialog runs
// the whole initialisation, the dictionary load included. Text crosses into the core as CP932.

#include "app/viewstate.h"
#include "links/linkstore.h"
#include "lookup/boxnavigation.h"
#include "lookup/folding.h"
#include "lookup/linkspans.h"
#include "platform/instancechannel.h"
#include "platform/printing.h"
#include "platform/richtextbox.h"
#include "platform/selection.h"
#include "platform/services.h"
#include "store/dictionarystore.h"
#include "store/indexmap.h"

#include <QDialog>
#include <QMenu>
#include <QRect>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Ui {
class MainDialog;
class LinkMenu;
} // namespace Ui

namespace ostrel::app {

struct MainDialogServices
{
    store::DictionaryStore &store;
    settings::SettingsFile &settings;
    links::LinkStore &links;
    platform::Shell &shell;
    platform::Clipboard &clipboard;
    platform::KeyState &keys;
    std::string programFolder; // on-disk bytes, ending in "/"
    std::string programPath; // the executable, started again by the Shift restart
    // The single-instance and settings-file locks, before the restart, so the new copy is not refused.
    std::function<void()> releaseInstanceLock;
    std::function<void(std::string_view)> showMessage; // a message box with an OK button (CP932 text)
    // Sets up the printer for a print job, false on Cancel; when empty, the print dialog asks the user.
    std::function<bool(QPrinter &)> choosePrinter = {};
    // Where `ostrel --selection` finds the text; without one such a request only shows the window.
    platform::SelectionSource *selection = nullptr;
};

class MainDialog : public QDialog
{
    Q_OBJECT
public:
    explicit MainDialog(MainDialogServices services, QWidget *parent = nullptr);
    ~MainDialog() override;

    const ViewState &viewState() const { return m_view; }
    bool tooltipsOn() const;

    void OnTermUpdate();
    void OnTermChange();
    void OnCandidateLimitKillFocus();
    void OnCandidateSelect();
    void OnCategorySelect();
    void OnShowAllTextTitles();
    void OnSimpleDisplay();
    void OnTooltipToggle();
    void OnOK();
    void OnAbout();
    void OnSettings();

    void OnContentChange();
    void OnContentUpdate();
    void OnContentScroll();
    void OnHistoryBack();
    void OnHistoryForward();
    void OnParagraphDown();
    void OnParagraphUp();
    void OnIndexNext();
    void OnIndexPrevious();
    void OnFontSizeChange();
    void OnLaunchAutoLink();
    void OnOpenFolder();
    void OnOpenFolderMenu(const QPoint &position);

    void OnContentMessageFilter(Qt::MouseButton button, QPoint globalPosition);
    void OnIndexMessageFilter(Qt::MouseButton button, QPoint globalPosition);
    void OnNotify(platform::RichTextBox &box, std::size_t start, std::size_t end, Qt::MouseButton button);
    void OnCreateLink();
    void OnDeleteLink();

    void OnFullTextSearch();
    void OnNextHit();
    void OnPreviousHit();

    void OnAddTermToWebList();
    void OnAddCandidateToWebList();
    void OnAddSelectionToWebList();
    void OnDeleteWebListItem();
    void OnClearWebList();
    void OnWebSearch();
    void OnPeriodKillFocus();

    // Printing (maindialog_print.cpp).
    void OnPrint();

    // A request of the command line or of a second start (maindialog_request.cpp): the window comes
    // forward and, for a term or the selection, the term box gets the term as if it were typed.
    void OnInstanceRequest(const platform::InstanceRequest &request);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A control of the layout with its place at the window's own size and the edges its sides follow
    // (see resources/maindialog.ui).
    struct PlacedControl
    {
        QWidget *control;
        QRect place;
        int left, right, top, bottom;
    };
    // The folders the "open" button opens.
    enum class Folder { Content, Dic, DicExt, AutoLink, ManualLink };

    void OnInitDialog();
    void setUpControls();
    void setUpSelectors();
    void connectHandlers();
    // The window's size and place (maindialog_window.cpp).
    void setUpWindowSize();
    void fitBoxWidths();
    int roomRightOf(const QWidget *box) const;
    void layOutControls();
    int hiddenBySimpleDisplay() const;
    void restoreWindowPlacement();
    void saveWindowPlacement();
    // The keyboard route and the text boxes' copy commands (maindialog_keys.cpp).
    bool routeKey(QWidget *widget, const QKeyEvent &key);
    bool routeInputMethod(QWidget *widget, const QInputMethodEvent &input);
    bool takesNoTyping(const QWidget *widget, bool space) const;
    void chooseCandidate(int index);
    void goToBoxEnd(platform::RichTextBox &box, bool end);
    void setUpBoxMenus();
    void copySelection(const platform::RichTextBox &box);
    // The "open" button (maindialog_folders.cpp).
    std::string folderPath(Folder folder) const;
    void setUpFolderMenu();
    void BuildIndex();
    void FormatIndexLinks();
    void SyncCategorySelector(std::string_view title);
    void recordVisit(std::string_view title);
    void showCount(const std::string &countText);
    void fillCandidates(const std::vector<std::string_view> &titles);
    std::optional<std::string> selectedCandidate() const; // none when no candidate is selected
    void showTopLine();
    void showHistoryEntry(std::size_t title, std::size_t line);
    void stepBox(platform::RichTextBox &box, lookup::LineMarker marker, bool down);
    // Marks every occurrence of every name with the format and gives the last occurrence marked (where
    // marking them one by one would leave the selection); the caller selects it when the selection
    // matters, which lays the text out up to there.
    std::optional<lookup::ByteRange> MarkLinkSpans(
        const lookup::LinkNameSet &names, const platform::RichTextBox::CharFormat &format);
    std::vector<std::string_view> shownSources() const;
    void setUpLinkCommands();
    void prepareLinkCommand(std::size_t start, std::size_t end);
    void remarkUserLinks();
    void followContentLink(const std::string &clicked);
    // An auto_link or manual_link file (or an address) to the desktop; one that may run as a program only
    // after the user agreed.
    void openLinkedFile(const std::string &pathOrAddress);
    void followIndexLink(std::size_t start);
    void listCategory(int index);
    void flushSettings();
    void reportSettingsProblem(bool now = false);
    // At exit, while the settings file lacks what this run holds: asks to retry, to save it elsewhere or to
    // let it go, until one of them is done.
    void settleUnsavedSettings();
    bool saveSettingsElsewhere(); // false when the user cancelled or the other file failed too

    // The search options chosen in the settings window (maindialog_folding.cpp).
    void useFoldOptions(const lookup::FoldOptions &options);
    lookup::HitLineOf hitLineOf(const std::vector<lookup::HitRange> &hits) const;
    std::size_t firstHitOnLine(const std::vector<lookup::HitRange> &hits, int line) const;
    void showHitStep(const lookup::HitStep &step, const std::vector<lookup::HitRange> &hits);
    void highlightHits(const std::vector<lookup::HitRange> &hits, std::size_t current);
    void highlightFullTextTerm();
    // Printing (maindialog_print.cpp).
    void PrintPage(QPainter &painter, const platform::PrintedText &text, int page);
    // Requests (maindialog_request.cpp).
    void showRequestedTerm(std::string_view utf8);
    void lookUpSelectionOnceActive();
    void lookUpSelection();

    std::unique_ptr<Ui::MainDialog> m_ui;
    MainDialogServices m_services;
    ViewState m_view;
    platform::TooltipSwitch *m_tooltips = nullptr;
    std::vector<store::IndexLink> m_indexLinks;
    std::optional<lookup::LinkNameSet>
        m_autoLinkNames; // the auto_link names, searched in every content shown
    std::vector<PlacedControl> m_placedControls;
    QSize m_baseSize; // the window's own size, where every control stands at its place
    int m_simpleHeight = 0; // the height of the simple display at the window's own size
    struct ContentMarks; // the auto_link marks of the shown content (maindialog_content.cpp)
    std::shared_ptr<ContentMarks> m_contentMarks;
    std::optional<std::string> m_fullTextTerm; // the term of the last full-text search
    bool m_exiting = false;
    QTimer *m_settingsFlush = nullptr; // writes the pending settings once a second
    QMenu *m_linkMenu = nullptr; // the content box's popup menu
    std::unique_ptr<Ui::LinkMenu> m_linkMenuUi;
    QMenu *m_indexMenu = nullptr; // the Index box's popup menu
    QAction *m_indexCopy = nullptr;
    QMenu *m_folderMenu = nullptr; // the "open" button's menu of the folders
    QTimer *m_secondOpen = nullptr; // opens m_secondOpenPath a while after a click on two auto_link names
    std::string m_secondOpenPath;
    int m_lastPagePrinted = 0; // 1 once the print job's last page is printed
    QTimer *m_selectionWait = nullptr; // the longest wait for the activation before the selection is read
    QMetaObject::Connection m_selectionOnActivation;
    std::shared_ptr<const lookup::Folding> m_folding; // shared with the store's background thread
};

} // namespace ostrel::app
