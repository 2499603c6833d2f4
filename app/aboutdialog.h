#pragma once
// The version box: the program icon, the version text and an OK button; made for one showing.

#include <QDialog>

#include <memory>

namespace Ui {
class AboutDialog;
}

namespace ostrel::app {

class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *parent = nullptr);
    ~AboutDialog() override;

private:
    std::unique_ptr<Ui::AboutDialog> m_ui;
};

} // namespace ostrel::app
