/*
 * Lays out the generated form, then fixes the window at the size that results.
 */
#include "app/aboutdialog.h"

#include "platform/services.h"
#include "ui_aboutdialog.h"

#include <QPushButton>

namespace ostrel::app {

AboutDialog::AboutDialog(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::AboutDialog>())
{
    m_ui->setupUi(this);
    platform::applyDialogUnits(this, platform::dialogFont());
    setFixedSize(size());
    connect(m_ui->okButton, &QPushButton::clicked, this, &QDialog::accept);
}

// Defaulted here because destroying the unique_ptr needs Ui::AboutDialog to be complete.
AboutDialog::~AboutDialog() = default;

} // namespace ostrel::app
