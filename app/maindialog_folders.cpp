// The "♪" and "open" buttons: the auto_link file of the chosen title, and the folders behind the content.
#include "app/maindialog.h"

#include "store/folderscan.h"
#include "ui_maindialog.h"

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
    const store::DictionaryStore &store = m_services.store;
    const platform::KeyState &keys = m_services.keys;
    std::string path;
    if (keys.alt())
        path = store::programSubfolder(store, "auto_link");
    else if (keys.shift())
        path = store::programSubfolder(store, "manual_link");
    else if (keys.ctrl())
        path = store::programSubfolder(store, "dic_ext");
    else if (keys.escape())
        path = store::programSubfolder(store, "dic");
    else
        path = store::categoryPath(
            store, m_ui->categorySelector->itemText932(m_ui->categorySelector->currentSelection()));
    m_services.shell.open(path);
}

} // namespace ostrel::app
