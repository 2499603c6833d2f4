/*
 * Carries the search folding options between the settings file, a FoldOptions value and five check
 * boxes. The read and write functions share one table of keys, while the dialog copies a
 * FoldOptions into its boxes and builds a new one from them on request, without touching the file.
 */
#include "app/settingsdialog.h"

#include "platform/services.h"
#include "ui_settingsdialog.h"

#include <QPushButton>

namespace ostrel::app {

namespace {

constexpr std::string_view Section = "Search_Folding";

// Each option's key with the member that holds it, in the window's order.
struct OptionKey
{
    std::string_view key;
    bool lookup::FoldOptions::*member;
};
constexpr OptionKey OptionKeys[] = {
    { "Kana", &lookup::FoldOptions::kana },
    { "Width", &lookup::FoldOptions::width },
    { "Case", &lookup::FoldOptions::letterCase },
    { "Marks", &lookup::FoldOptions::marks },
    { "Kanji", &lookup::FoldOptions::kanji },
};

} // namespace

lookup::FoldOptions readFoldOptions(settings::SettingsFile &settings)
{
    lookup::FoldOptions options;
    // A missing key reads as 0, and any other number than 0 turns the option on.
    for (const OptionKey &option : OptionKeys)
        options.*option.member = settings.GetProfileInt(Section, option.key, 0) != 0;
    return options;
}

void writeFoldOptions(settings::SettingsFile &settings, const lookup::FoldOptions &options)
{
    // Options that are off are written as well, so a 1 stored earlier is replaced.
    for (const OptionKey &option : OptionKeys)
        settings.WriteProfileInt(Section, option.key, options.*option.member ? 1 : 0);
}

SettingsDialog::SettingsDialog(const lookup::FoldOptions &options, QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::SettingsDialog>())
{
    m_ui->setupUi(this);
    platform::applyDialogUnits(this, platform::dialogFont());
    // Fixes the size reached so far, so it has to follow the layout steps above.
    setFixedSize(size());
    m_ui->kanaCheck->setChecked(options.kana);
    m_ui->widthCheck->setChecked(options.width);
    m_ui->caseCheck->setChecked(options.letterCase);
    m_ui->marksCheck->setChecked(options.marks);
    m_ui->kanjiCheck->setChecked(options.kanji);
    connect(m_ui->okButton, &QPushButton::clicked, this, &QDialog::accept);
    // Cancel leaves the boxes as they stand, so a caller must look at the dialog's result before
    // using options().
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here because the unique_ptr needs the complete Ui::SettingsDialog, which the header only
// declares.
SettingsDialog::~SettingsDialog() = default;

lookup::FoldOptions SettingsDialog::options() const
{
    // Matched by position: two boxes swapped here would still compile.
    return { m_ui->kanaCheck->isChecked(), m_ui->widthCheck->isChecked(), m_ui->caseCheck->isChecked(),
        m_ui->marksCheck->isChecked(), m_ui->kanjiCheck->isChecked() };
}

} // namespace ostrel::app
