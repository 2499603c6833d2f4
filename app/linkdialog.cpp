/*
 * Each exec() turns the record in the settings file into control contents, runs the dialog, and on
 * OK writes the answer back to the same file. OnInitDialog and OnOK each read "b_DA" for
 * themselves, so the mode must not change while the dialog is open. A file target is shown without
 * links::FileLinkPrefix; the radio buttons alone remember which sort it is, and OnOK puts the
 * prefix back from them.
 */
#include "app/linkdialog.h"

#include <QAbstractItemView>
#include <QPushButton>
#include <QRadioButton>

#include "links/linkstore.h"
#include "platform/services.h"
#include "ui_linkdialog.h"

namespace ostrel::app {

namespace {

const QString CreateCaption = QStringLiteral(u"リンクの追加・修正");
const QString DeleteCaption = QStringLiteral(u"リンクの削除");

} // namespace

LinkDialog::LinkDialog(settings::SettingsFile &settings, QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::LinkDialog>())
    , m_settings(settings)
{
    m_ui->setupUi(this);
    platform::applyDialogUnits(this, platform::dialogFont());
    setFixedSize(size());
    // A long source or target scrolls in its box rather than being cut.
    m_ui->targetSelector->view()->setTextElideMode(Qt::ElideNone);
    m_ui->targetSelector->view()->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(m_ui->okButton, &QPushButton::clicked, this, &LinkDialog::OnOK);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // The radios are connected by clicked, which setChecked() does not emit. OnInitDialog can
    // therefore check a radio after setting the target text; a signal that fired there would
    // refill the list and empty the text.
    connect(m_ui->contentNamesRadio, &QRadioButton::clicked, this, &LinkDialog::OnShowContentNames);
    connect(m_ui->fileNamesRadio, &QRadioButton::clicked, this, &LinkDialog::OnShowFileNames);
}

LinkDialog::~LinkDialog() = default;

int LinkDialog::exec()
{
    // The caller sets the name texts after construction, so the controls are prepared only now.
    OnInitDialog();
    return QDialog::exec();
}

void LinkDialog::OnInitDialog()
{
    // Stays 0 unless the record turns out to hold a target already, so a second exec() does not
    // inherit the first one's answer.
    m_modifying = 0;
    const int mode = m_settings.GetProfileInt("Get_Data", "b_DA", 1);
    fillTargetList(contentNamesText);
    m_ui->contentNamesRadio->setChecked(true);
    if (mode == 1) {
        setWindowTitle(CreateCaption);
        // A new link's record is the title, the selected text and a tab, read back without that tab: the
        // rest after the title then holds no tab, and all of it is the source.
        const std::string record = m_settings.GetProfileString("Get_Data", "Data_Modify", "");
        // "T\tS\tU" splits into title T, source S and target U, and counts as modifying a link.
        // "T\tS" has no second tab: S is the source and the dialog creates a new link. A record
        // without tabs is taken whole as the source.
        const auto titleEnd = record.find('\t');
        const std::string_view rest = titleEnd == std::string::npos
            ? std::string_view(record)
            : std::string_view(record).substr(titleEnd + 1);
        const auto sourceEnd = rest.find('\t');
        if (sourceEnd == std::string_view::npos) {
            m_ui->sourceEdit->setText932(rest);
            return;
        }
        m_ui->sourceEdit->setText932(rest.substr(0, sourceEnd));
        const std::string_view target = rest.substr(sourceEnd + 1);
        if (target.starts_with(links::FileLinkPrefix)) {
            // The list must be refilled before the text is set, because fillTargetList clears the
            // text field.
            fillTargetList(fileNamesText);
            m_ui->targetSelector->setText932(target.substr(links::FileLinkPrefix.size()));
            m_ui->fileNamesRadio->setChecked(true);
        } else {
            m_ui->targetSelector->setText932(target);
        }
        m_modifying = 1;
        return;
    }
    setWindowTitle(DeleteCaption);
    const std::string record = m_settings.GetProfileString("Get_Data", "Data_Delete", "");
    const links::LinkRecord fields = links::ParseLinkRecord(record);
    m_ui->sourceEdit->setText932(fields.source);
    if (fields.target.starts_with(links::FileLinkPrefix)) {
        m_ui->targetSelector->setText932(fields.target.substr(links::FileLinkPrefix.size()));
        m_ui->fileNamesRadio->setChecked(true);
    } else {
        m_ui->targetSelector->setText932(fields.target);
    }
    // In delete mode the target is only shown: OnOK writes nothing but the "b_Deleted" flag. That
    // is also why the list is not refilled with file names for a file target.
    m_ui->targetSelector->setEnabled(false);
}

void LinkDialog::OnOK()
{
    if (m_settings.GetProfileInt("Get_Data", "b_DA", 1) == 1) {
        std::string target = m_ui->targetSelector->text932();
        // Any target entered while file names are chosen gets the prefix, whether picked from the
        // list or typed.
        if (!m_ui->contentNamesRadio->isChecked())
            target.insert(0, links::FileLinkPrefix);
        const std::string title = m_settings.GetProfileString("Get_Data", "Data_Title", "");
        // The batch covers the three writes that make up one answer and ends with this block,
        // before accept() closes the dialog.
        settings::SettingsFile::Batch answer(m_settings);
        m_settings.WriteProfileString(
            "Link_Data", "Added_Data", title + '\t' + m_ui->sourceEdit->text932() + '\t' + target);
        m_settings.WriteProfileInt("Get_Data", "Data_modified", m_modifying);
        m_settings.WriteProfileInt("Link_Data", "b_Added", 1);
    } else {
        m_settings.WriteProfileInt("Link_Data", "b_Deleted", 1);
    }
    accept();
}

void LinkDialog::OnShowContentNames()
{
    fillTargetList(contentNamesText);
}

void LinkDialog::OnShowFileNames()
{
    fillTargetList(fileNamesText);
}

void LinkDialog::fillTargetList(std::string_view namesText)
{
    // Emptying the box empties its text field too: switching the list drops a target typed before.
    platform::ComboBox &box = *m_ui->targetSelector;
    box.resetContent();
    std::vector<std::string_view> names;
    // For "A\r\nB\r\n" start goes 0, 3, 6 and the loop ends at the text's size, so the closing CR
    // LF adds no empty entry. A last name without CR LF is still taken, and an empty text leaves
    // the list empty.
    for (std::size_t start = 0; start < namesText.size();) {
        const auto end = namesText.find("\r\n", start);
        if (end == std::string_view::npos) {
            names.push_back(namesText.substr(start));
            break;
        }
        names.push_back(namesText.substr(start, end - start));
        start = end + 2;
    }
    box.addStrings932(names);
}

} // namespace ostrel::app
