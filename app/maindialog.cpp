#include "app/maindialog.h"

#include "app/aboutdialog.h"
#include "app/settingsdialog.h"
#include "lookup/termsearch.h"
#include "store/encoding.h"
#include "store/loaddictionary.h"
#include "ui_linkmenu.h"
#include "ui_maindialog.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>

// The resources live in a static library, so they are registered by hand (outside any namespace).
static void initResources()
{
    Q_INIT_RESOURCE(ostrel);
}

namespace ostrel::app {

namespace {

constexpr std::string_view GoogleSearchText = "Google\x8C\x9F\x8D\xF5"; // Google検索
constexpr std::string_view NoPeriodLimitText = "\x90\xA7\x8C\xC0\x82\xC8\x82\xB5"; // 制限なし
const char *const AboutMenuText = "Ostrelのﾊﾞｰｼﾞｮﾝ情報(&A)...";
const char *const SettingsMenuText = "設定(&S)...";

} // namespace

MainDialog::MainDialog(MainDialogServices services, QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::MainDialog>())
    , m_services(std::move(services))
{
    initResources();
    OnInitDialog();
}

MainDialog::~MainDialog()
{
    qApp->removeEventFilter(this);
}

void MainDialog::OnInitDialog()
{
    m_ui->setupUi(this);
    platform::applyDialogUnits(this, platform::dialogFont());
    setUpWindowSize();
    m_tooltips = new platform::TooltipSwitch(this);
    setWindowIcon(QIcon(QStringLiteral(":/ostrel.svg")));

    // Linux window managers offer no system menu to extend: the version box is reached from the help
    // button and from the window's context menu.
    auto *about = new QAction(QString::fromUtf8(AboutMenuText), this);
    connect(about, &QAction::triggered, this, &MainDialog::OnAbout);
    auto *settingsItem = new QAction(QString::fromUtf8(SettingsMenuText), this);
    connect(settingsItem, &QAction::triggered, this, &MainDialog::OnSettings);
    auto *helpMenu = new QMenu(this);
    helpMenu->addAction(settingsItem);
    helpMenu->addAction(about);
    m_ui->helpButton->setMenu(helpMenu);
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    setUpControls();
    m_view = ViewState();
    // Before the load, so that the folded keys are built after it with the title order.
    useFoldOptions(readFoldOptions(m_services.settings));
    // A load that would need more memory than the machine has stops with a message, the dictionary empty.
    // Characters of UTF-8 or UTF-16 files that CP932 could not hold are told once; the rest of the report
    // is for ostrel-inspect.
    store::LoadReport report;
    if (const auto failure = store::LoadDictionary(m_services.store, m_services.programFolder, &report))
        m_services.showMessage(store::loadFailureMessage(*failure));
    else if (const std::size_t replaced = report.replacedCharacters())
        m_services.showMessage(store::replacedCharactersMessage(replaced, m_services.programFolder));
    m_autoLinkNames.emplace(m_services.store.autoLinkTitleList);
    setUpSelectors();
    links::LoadLinks(m_services.links, m_services.settings);
    reportSettingsProblem();
    // A deferred settings file keeps the typed term, the history position and the hand-over values in
    // memory; they reach the file within a second, and the links at once (the link commands flush).
    m_settingsFlush = new QTimer(this);
    m_settingsFlush->setInterval(1000);
    connect(m_settingsFlush, &QTimer::timeout, this, &MainDialog::flushSettings);
    m_settingsFlush->start();
    m_ui->backButton->setEnabled(false);
    m_ui->forwardButton->setEnabled(false);
    BuildIndex();
    connectHandlers();
    qApp->installEventFilter(this);
    restoreWindowPlacement();
}

void MainDialog::setUpControls()
{
    const QFont display = platform::displayFont(11);
    m_ui->contentBox->setDisplayFont(display);
    m_ui->fontSizeSelector->setCurrentSelection(3);
    m_ui->indexBox->setDisplayFont(display);
    for (QWidget *w :
        std::initializer_list<QWidget *> { m_ui->termEdit, m_ui->candidateList, m_ui->categorySelector,
            m_ui->hitLabel, m_ui->topLineLabel, m_ui->indexLabel, m_ui->categoryLabel, m_ui->termLabel,
            m_ui->candidatesLabel, m_ui->meaningLabel, m_ui->webSearchLabel })
        w->setFont(display);
    // Enter and Escape never press a button here: the buttons must not take the default role either.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    m_ui->autoLinkButton->setEnabled(false);
    m_ui->prefixSearchRadio->setChecked(true);
    m_ui->partialSearchRadio->setChecked(false);
    m_ui->simpleDisplayCheck->setChecked(false);
}

void MainDialog::setUpSelectors()
{
    m_ui->webSearchKindSelector->setText932(GoogleSearchText);
    m_ui->webSearchKindSelector->setCurrentSelection(0);
    m_ui->webSearchKindSelector->clearEditSelection();
    m_view.candidateLimit = lookup::DefaultCandidateLimit;
    m_ui->candidateLimitSelector->setText932("200");
    m_ui->candidateLimitSelector->setCurrentSelection(1);
    m_ui->candidateLimitSelector->clearEditSelection();
    m_view.pubMedPeriod = "No+Limit";
    m_ui->pubMedPeriodSelector->setText932(NoPeriodLimitText);
    m_ui->pubMedPeriodSelector->setCurrentSelection(8);
    m_ui->pubMedPeriodSelector->clearEditSelection();
    m_ui->categorySelector->resetContent();
    m_ui->categorySelector->addStrings932(m_services.store.categoryKeys());
}

void MainDialog::connectHandlers()
{
    connect(m_ui->termEdit, &platform::LineEdit::updated, this, &MainDialog::OnTermUpdate);
    connect(m_ui->termEdit, &platform::LineEdit::changed, this, &MainDialog::OnTermChange);
    connect(m_ui->candidateLimitSelector, &platform::ComboBox::killFocus, this,
        &MainDialog::OnCandidateLimitKillFocus);
    connect(m_ui->candidateList, &platform::ListBox::selectionChanged, this, &MainDialog::OnCandidateSelect);
    connect(
        m_ui->categorySelector, &platform::ComboBox::selectionChanged, this, &MainDialog::OnCategorySelect);
    connect(m_ui->showAllTextTitlesButton, &QPushButton::clicked, this, &MainDialog::OnShowAllTextTitles);
    connect(m_ui->simpleDisplayCheck, &QCheckBox::clicked, this, &MainDialog::OnSimpleDisplay);
    connect(m_ui->tooltipCheck, &QCheckBox::clicked, this, &MainDialog::OnTooltipToggle);
    connect(m_ui->exitButton, &QPushButton::clicked, this, &MainDialog::OnOK);
    connect(m_ui->fullTextSearchButton, &QPushButton::clicked, this, &MainDialog::OnFullTextSearch);
    connect(m_ui->nextHitButton, &QPushButton::clicked, this, &MainDialog::OnNextHit);
    connect(m_ui->previousHitButton, &QPushButton::clicked, this, &MainDialog::OnPreviousHit);
    connect(m_ui->termToWebButton, &QPushButton::clicked, this, &MainDialog::OnAddTermToWebList);
    connect(m_ui->candidateToWebButton, &QPushButton::clicked, this, &MainDialog::OnAddCandidateToWebList);
    connect(m_ui->selectionToWebButton, &QPushButton::clicked, this, &MainDialog::OnAddSelectionToWebList);
    connect(m_ui->deleteWebItemButton, &QPushButton::clicked, this, &MainDialog::OnDeleteWebListItem);
    connect(m_ui->deleteAllWebItemsButton, &QPushButton::clicked, this, &MainDialog::OnClearWebList);
    connect(m_ui->webSearchButton, &QPushButton::clicked, this, &MainDialog::OnWebSearch);
    connect(m_ui->pubMedPeriodSelector, &platform::ComboBox::killFocus, this, &MainDialog::OnPeriodKillFocus);

    connect(m_ui->contentBox, &platform::RichTextBox::changed, this, &MainDialog::OnContentChange);
    connect(m_ui->contentBox, &platform::RichTextBox::updated, this, &MainDialog::OnContentUpdate);
    connect(m_ui->contentBox, &platform::RichTextBox::scrolled, this, &MainDialog::OnContentScroll);
    connect(m_ui->backButton, &QPushButton::clicked, this, &MainDialog::OnHistoryBack);
    connect(m_ui->forwardButton, &QPushButton::clicked, this, &MainDialog::OnHistoryForward);
    connect(m_ui->nextParagraphButton, &QPushButton::clicked, this, &MainDialog::OnParagraphDown);
    connect(m_ui->previousParagraphButton, &QPushButton::clicked, this, &MainDialog::OnParagraphUp);
    connect(m_ui->nextIndexCategoryButton, &QPushButton::clicked, this, &MainDialog::OnIndexNext);
    connect(m_ui->previousIndexCategoryButton, &QPushButton::clicked, this, &MainDialog::OnIndexPrevious);
    connect(
        m_ui->fontSizeSelector, &platform::ComboBox::selectionChanged, this, &MainDialog::OnFontSizeChange);
    connect(m_ui->autoLinkButton, &QPushButton::clicked, this, &MainDialog::OnLaunchAutoLink);
    connect(m_ui->openFolderButton, &QPushButton::clicked, this, &MainDialog::OnOpenFolder);
    connect(m_ui->printButton, &QPushButton::clicked, this, &MainDialog::OnPrint);
    setUpLinkCommands();
    setUpBoxMenus();
    setUpFolderMenu();
}

bool MainDialog::tooltipsOn() const
{
    return m_tooltips->isEnabled();
}

void MainDialog::OnTooltipToggle()
{
    m_tooltips->setEnabled(m_ui->tooltipCheck->isChecked());
}

void MainDialog::OnOK()
{
    if (m_exiting)
        return;
    m_exiting = true;
    m_settingsFlush->stop();
    saveWindowPlacement();
    // SaveLinks writes everything still pending; a problem with the file is told now, while the window
    // is still there to tell it, and what the file still lacks is not given up without the user's word.
    links::SaveLinks(m_services.links, m_services.settings);
    if (m_services.settings.hasPendingWrites())
        settleUnsavedSettings();
    else
        reportSettingsProblem(true);
    if (m_services.keys.shift()) {
        // The new copy reloads every dictionary folder; it must not find this copy's lock.
        if (m_services.releaseInstanceLock)
            m_services.releaseInstanceLock();
        m_services.shell.startProgram(m_services.programPath, m_services.programFolder);
    }
    accept();
}

void MainDialog::OnAbout()
{
    AboutDialog about(this);
    about.exec();
}

void MainDialog::keyPressEvent(QKeyEvent *event)
{
    // Return and Escape go to the focused control as ordinary keys: they neither press the exit button
    // nor close the window.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void MainDialog::closeEvent(QCloseEvent *event)
{
    OnOK();
    event->accept();
}

} // namespace ostrel::app
