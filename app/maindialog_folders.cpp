// The "♪" and "open" buttons: the auto_link file of the chosen title, and the folders behind the content,
// by the key held at the click or from the button's menu.
#include "app/maindialog.h"

#include "store/folderscan.h"
#include "ui_maindialog.h"

#include <QMenu>

namespace ostrel::app {

void MainDialog::OnLaunchAutoLink()
{
    const std::optional<std::string> title = selectedCandidate();
    if (!title)
        return;
    // The last file of that name wins, as the list is walked from the first to the last.
    const auto &titles = m_services.store.autoLinkTitleList;
    const auto found = std::find(titles.rbegin(), titles.rend(), *title);
    if (found == titles.rend())
        return;
    const auto index = static_cast<std::size_t>(std::distance(found, titles.rend()) - 1);
    openLinkedFile(m_services.store.autoLinkPathList[index]);
}

void MainDialog::OnOpenFolder()
{
    const platform::KeyState &keys = m_services.keys;
    Folder folder = Folder::Content;
    if (keys.alt())
        folder = Folder::AutoLink;
    else if (keys.shift())
        folder = Folder::ManualLink;
    else if (keys.ctrl())
        folder = Folder::DicExt;
    else if (keys.escape())
        folder = Folder::Dic;
    m_services.shell.open(folderPath(folder));
}

std::string MainDialog::folderPath(Folder folder) const
{
    const store::DictionaryStore &store = m_services.store;
    switch (folder) {
    case Folder::Content:
        break;
    case Folder::Dic:
        return store::programSubfolder(store, "dic");
    case Folder::DicExt:
        return store::programSubfolder(store, "dic_ext");
    case Folder::AutoLink:
        return store::programSubfolder(store, "auto_link");
    case Folder::ManualLink:
        return store::programSubfolder(store, "manual_link");
    }
    return store::categoryPath(
        store, m_ui->categorySelector->itemText932(m_ui->categorySelector->currentSelection()));
}

// Many window managers take Alt with a click for moving the window, and the click never reaches the
// button: its menu names every folder it can open, so that none needs a key held.
void MainDialog::setUpFolderMenu()
{
    m_folderMenu = new QMenu(this);
    const std::pair<const char *, Folder> items[] = {
        { "表示中のコンテンツのフォルダ", Folder::Content },
        { "dic", Folder::Dic },
        { "dic_ext", Folder::DicExt },
        { "auto_link", Folder::AutoLink },
        { "manual_link", Folder::ManualLink },
    };
    for (const auto &[text, folder] : items) {
        connect(m_folderMenu->addAction(QString::fromUtf8(text)), &QAction::triggered, this,
            [this, folder = folder] { m_services.shell.open(folderPath(folder)); });
    }
    m_ui->openFolderButton->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(
        m_ui->openFolderButton, &QWidget::customContextMenuRequested, this, &MainDialog::OnOpenFolderMenu);
}

void MainDialog::OnOpenFolderMenu(const QPoint &position)
{
    m_folderMenu->exec(m_ui->openFolderButton->mapToGlobal(position));
}

} // namespace ostrel::app
