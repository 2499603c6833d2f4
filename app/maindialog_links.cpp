// The user's links in the content box: the popup menu and its two commands with the link dialog, the
// right press that prepares a command on a link, and following a link with the left button, in the
// content box and in the Index box.
#include "app/maindialog.h"

#include <QMenu>

#include "app/linkdialog.h"
#include "app/linkformats.h"
#include "links/followlink.h"
#include "links/linkstore.h"
#include "store/cp932.h"
#include "store/folderscan.h"
#include "ui_linkmenu.h"
#include "ui_maindialog.h"

namespace ostrel::app {

namespace {

// The second file of two auto_link names side by side opens this long after the first.
constexpr int SecondOpenDelayMs = 5000;

// 「%s」はプログラムとして実行される可能性があります。開きますか？ around the file's name.
std::string mayRunQuestion(const std::string &path)
{
    const std::string name = path.substr(path.rfind('/') + 1);
    return cp932::fromUtf8("「") + cp932::nameToStoreText(name)
        + cp932::fromUtf8("」はプログラムとして実行される可能性があります。開きますか？");
}

std::string recordOf(std::string_view title, const links::ShownLink &link)
{
    return std::string(title) + '\t' + link.source + '\t' + link.target;
}

// Each name followed by CR LF, as the link dialog takes its lists.
std::string namesText(const auto &names)
{
    std::string text;
    for (const auto &name : names) {
        text += name;
        text += "\r\n";
    }
    return text;
}

} // namespace

void MainDialog::setUpLinkCommands()
{
    m_linkMenu = new QMenu(this);
    m_linkMenuUi = std::make_unique<Ui::LinkMenu>();
    m_linkMenuUi->setupUi(m_linkMenu);
    // The commands run after the press that opened the menu has been handled to its end, the link
    // notification of that press included, as a command chosen from a Windows popup menu is queued.
    connect(m_linkMenuUi->createLinkAction, &QAction::triggered, this, &MainDialog::OnCreateLink,
        Qt::QueuedConnection);
    connect(m_linkMenuUi->deleteLinkAction, &QAction::triggered, this, &MainDialog::OnDeleteLink,
        Qt::QueuedConnection);
    // A Windows rich edit has no menu of its own: the content box shows ours, the Index box none.
    m_ui->contentBox->setOwnContextMenu(false);
    m_ui->indexBox->setOwnContextMenu(false);
    connect(m_ui->contentBox, &platform::RichTextBox::pressed, this, &MainDialog::OnContentMessageFilter);
    connect(m_ui->contentBox, &platform::RichTextBox::linkPressed, this,
        [this](std::size_t start, std::size_t end, Qt::MouseButton button) {
            OnNotify(*m_ui->contentBox, start, end, button);
        });
    connect(m_ui->indexBox, &platform::RichTextBox::linkPressed, this,
        [this](std::size_t start, std::size_t end, Qt::MouseButton button) {
            OnNotify(*m_ui->indexBox, start, end, button);
        });
    m_secondOpen = new QTimer(this);
    m_secondOpen->setObjectName(QStringLiteral("secondAutoLinkOpen"));
    m_secondOpen->setSingleShot(true);
    m_secondOpen->setInterval(SecondOpenDelayMs);
    connect(m_secondOpen, &QTimer::timeout, this, [this] { openLinkedFile(m_secondOpenPath); });
}

void MainDialog::OnContentMessageFilter(Qt::MouseButton button, QPoint globalPosition)
{
    if (button != Qt::RightButton)
        return;
    activateWindow();
    m_linkMenu->exec(globalPosition);
}

void MainDialog::OnNotify(
    platform::RichTextBox &box, std::size_t start, std::size_t end, Qt::MouseButton button)
{
    if (button == Qt::RightButton) {
        if (&box == m_ui->contentBox)
            prepareLinkCommand(start, end);
        return;
    }
    if (button != Qt::LeftButton)
        return;
    box.setSelection932(start, end);
    if (&box == m_ui->contentBox)
        followContentLink(box.selectedText932());
    else
        followIndexLink(start);
}

// A right press on a link hands the link to the command the menu may run next: the record to modify,
// or the one to delete, by the dialog's mode.
void MainDialog::prepareLinkCommand(std::size_t start, std::size_t end)
{
    m_ui->contentBox->setSelection932(start, end);
    const std::string clicked = m_ui->contentBox->selectedText932();
    settings::SettingsFile &settings = m_services.settings;
    const std::string title = settings.GetProfileString("Get_Data", "Data_Title", "");
    const bool modifying = settings.GetProfileInt("Get_Data", "b_DA", 1) != 0;
    for (const links::ShownLink &link : links::FindShownLink(settings, clicked))
        settings.WriteProfileString(
            "Get_Data", modifying ? "Data_modify" : "Data_Delete", recordOf(title, link));
    if (modifying)
        settings.WriteProfileInt("Get_Data", "Data_modified", 1);
}

void MainDialog::OnCreateLink()
{
    const std::string selected = m_ui->contentBox->selectedText932();
    // A settings value is one line: a source across lines could not be stored, so no link is made of it.
    if (selected.find_first_of("\r\n") != std::string::npos) {
        m_services.showMessage(cp932::fromUtf8("改行を含む文字列にはリンクを作成できません。"));
        return;
    }
    settings::SettingsFile &settings = m_services.settings;
    const std::string title = settings.GetProfileString("Get_Data", "Data_Title", "");
    const std::vector<links::ShownLink> shown = links::FindShownLink(settings, selected);
    // The last link with this source is the one modified; a text that is no link's source starts a new one,
    // its record read back without the last tab.
    settings.WriteProfileString("Get_Data", "Data_modify",
        shown.empty() ? title + '\t' + selected + '\t' : recordOf(title, shown.back()));
    settings.WriteProfileInt("Get_Data", "b_DA", 1);

    LinkDialog dialog(settings, this);
    m_services.store.sortAndUniqueTextTitleList();
    dialog.contentNamesText = namesText(m_services.store.textTitleList());
    dialog.fileNamesText = namesText(m_services.store.manualLinkFileList);
    if (dialog.exec() != QDialog::Accepted)
        return;
    links::AddLinkRecord(m_services.links, settings);
    remarkUserLinks();
    m_ui->contentBox->setFocus();
    reportSettingsProblem();
}

void MainDialog::OnDeleteLink()
{
    const std::string selected = m_ui->contentBox->selectedText932();
    settings::SettingsFile &settings = m_services.settings;
    settings.WriteProfileInt("Get_Data", "b_DA", 0);
    const std::string title = settings.GetProfileString("Get_Data", "Data_Title", "");
    for (const links::ShownLink &link : links::FindShownLink(settings, selected))
        settings.WriteProfileString("Get_Data", "Data_Delete", recordOf(title, link));

    LinkDialog dialog(settings, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    links::RemoveLinkRecord(m_services.links, settings);
    remarkUserLinks();
    m_ui->contentBox->setFocus();
    reportSettingsProblem();
}

// After a link command: the user links of the shown title marked again over what the box shows (a
// deleted link keeps its look until the box is filled anew), the selection on the last one marked.
void MainDialog::remarkUserLinks()
{
    platform::RichTextBox &box = *m_ui->contentBox;
    if (const int first = box.firstVisibleLine(); first > 0)
        box.scrollLines(-first);
    const std::optional<std::string> title = selectedCandidate();
    if (m_services.settings.GetProfileInt("Link_Data", "count", 0) == 0 || !title)
        return;
    links::CollectShownLinks(m_services.links, m_services.settings, *title);
    const std::vector<std::string_view> sources = shownSources();
    if (const auto last = MarkLinkSpans(lookup::LinkNameSet(sources), UserLinkFormat))
        box.setSelection932(last->begin, last->end);
}

void MainDialog::followContentLink(const std::string &clicked)
{
    const store::DictionaryStore &store = m_services.store;
    // What the click opens: the text itself unless a link of the user's leads elsewhere. Only a file of
    // ours or an address goes to the desktop; a text that names neither is no request at all.
    std::string target = clicked;
    bool openable = false;
    for (const links::ShownLink &link : links::FindShownLink(m_services.settings, clicked)) {
        switch (links::linkKindOf(link.target)) {
        case links::LinkKind::Content:
            m_ui->termEdit->setText932(link.target);
            SyncCategorySelector(link.target);
            m_ui->candidateList->setCurrentSelection(0);
            break;
        case links::LinkKind::Web:
            target = link.target;
            openable = links::isOpenableAddress(target);
            break;
        case links::LinkKind::File:
            if (const auto name = links::manualLinkName(link.target)) {
                target = store::programSubfolder(store, "manual_link") + store.onDiskName(*name);
                openable = true;
            } else {
                target = link.target;
                openable = false;
            }
            break;
        }
    }
    const std::string kept = target;
    const links::AutoLinkParts parts = links::findAutoLinkParts(store.autoLinkTitleList, kept);
    if (parts.whole)
        target = store.autoLinkPathList[*parts.whole];
    else if (parts.leading)
        target = store.autoLinkPathList[*parts.leading];
    if (parts.whole || parts.leading)
        openable = true;
    if (!openable && links::isOpenableAddress(target))
        openable = true;
    if (openable)
        openLinkedFile(target);
    // Two names side by side: the other one's file follows a while later, without holding the window.
    if (parts.leading) {
        m_secondOpenPath = parts.trailing ? store.autoLinkPathList[*parts.trailing] : target;
        m_secondOpen->start();
    }
}

// A file the desktop may run rather than show is opened only when the user says so; documents, folders and
// addresses open at once.
void MainDialog::openLinkedFile(const std::string &pathOrAddress)
{
    if (!links::isOpenableAddress(pathOrAddress) && links::mayRunAsProgram(pathOrAddress)
        && !platform::askOkCancel(this, mayRunQuestion(pathOrAddress)))
        return;
    m_services.shell.open(pathOrAddress);
}

// The line clicked tells the category: each key's leaf name is linked on a line of its own, so a name
// that several keys share still selects the key of its own line.
void MainDialog::followIndexLink(std::size_t start)
{
    const auto link = std::find_if(m_indexLinks.begin(), m_indexLinks.end(),
        [start](const store::IndexLink &l) { return l.start <= start && start < l.end; });
    if (link == m_indexLinks.end())
        return;
    m_ui->categorySelector->setCurrentSelection(static_cast<int>(link - m_indexLinks.begin()));
    listCategory(m_ui->categorySelector->currentSelection());
}

} // namespace ostrel::app
