#pragma once
// The link dialog: confirms a link command of the content box. It reads the record to start from out of
// the settings file ("Get_Data" / "b_DA" chooses the mode: 1 create or modify, 0 delete) and, on 決定,
// leaves its answer there for AddLinkRecord or RemoveLinkRecord; ｷｬﾝｾﾙ writes nothing.
//
// Contract: texts are CP932. contentNamesText and fileNamesText hold the names the target list offers,
// each followed by CR LF, and are set by the caller before exec(). The dialog lives for one command.

#include "settings/settingsfile.h"

#include <QDialog>

#include <memory>
#include <string>
#include <string_view>

namespace Ui {
class LinkDialog;
}

namespace ostrel::app {

class LinkDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LinkDialog(settings::SettingsFile &settings, QWidget *parent = nullptr);
    ~LinkDialog() override;

    std::string contentNamesText;
    std::string fileNamesText;

    int exec() override;

    void OnOK();
    void OnShowContentNames();
    void OnShowFileNames();

private:
    void OnInitDialog();
    void fillTargetList(std::string_view namesText);

    std::unique_ptr<Ui::LinkDialog> m_ui;
    settings::SettingsFile &m_settings;
    int m_modifying = 0;
};

} // namespace ostrel::app
