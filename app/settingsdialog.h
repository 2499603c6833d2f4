#pragma once
// The settings window (設定): the opt-in search options, a check box each, and where ost.ini keeps them.
//
// Contract:
// - The options live in a section of their own, "Search_Folding", one key each ("Kana", "Width", "Case",
//   "Marks", "Kanji"), 1 for on and 0 for off; a missing key is off, so an ost.ini from before reads as
//   every option off. No other section or key is read or written here.
// - The window shows the options it is given and, on OK, gives the boxes' states (options()); ｷｬﾝｾﾙ,
//   Escape and the close button change nothing. It writes nothing itself: the caller stores the result.

#include "lookup/folding.h"
#include "settings/settingsfile.h"

#include <QDialog>

#include <memory>

namespace Ui {
class SettingsDialog;
}

namespace ostrel::app {

lookup::FoldOptions readFoldOptions(settings::SettingsFile &settings);
void writeFoldOptions(settings::SettingsFile &settings, const lookup::FoldOptions &options);

class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SettingsDialog(const lookup::FoldOptions &options, QWidget *parent = nullptr);
    ~SettingsDialog() override;

    lookup::FoldOptions options() const;

private:
    std::unique_ptr<Ui::SettingsDialog> m_ui;
};

} // namespace ostrel::app
