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
#include "lookup/linkspans.h"
#include "platform/printing.h"
#include "platform/richtextbox.h"
#include "platform/services.h"
#include "store/dictionarystore.h"
#include "store/indexmap.h"

#include <QDialog>
#include <QMenu>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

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

    void OnContentMessageFilter(Qt::MouseButton button, QPoint globalPosition);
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

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void OnInitDialog();
    void setUpControls();
    void setUpSelectors();
    void connectHandlers();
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

    std::vector<int> findHits() const;
    void showHitStep(const lookup::HitStep &step);
    // Printing (maindialog_print.cpp).
    void PrintPage(QPainter &painter, const platform::PrintedText &text, int page);

    std::unique_ptr<Ui::MainDialog> m_ui;
    MainDialogServices m_services;
    ViewState m_view;
    platform::TooltipSwitch *m_tooltips = nullptr;
    std::vector<store::IndexLink> m_indexLinks;
    std::optional<lookup::LinkNameSet>
        m_autoLinkNames; // the auto_link names, searched in every content shown
    struct ContentMarks; // the auto_link marks of the shown content (maindialog_content.cpp)
    std::shared_ptr<ContentMarks> m_contentMarks;
    QPoint m_restoredPosition;
    int m_fullHeight = 0;
    int m_simpleHeight = 0;
    bool m_exiting = false;
    QTimer *m_settingsFlush = nullptr; // writes the pending settings once a second
    QMenu *m_linkMenu = nullptr; // the content box's popup menu
    std::unique_ptr<Ui::LinkMenu> m_linkMenuUi;
    QTimer *m_secondOpen = nullptr; // opens m_secondOpenPath a while after a click on two auto_link names
    std::string m_secondOpenPath;
    int m_lastPagePrinted = 0; // 1 once the print job's last page is printed
};

} // namespace ostrel::app
