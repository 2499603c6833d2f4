#include "platform/selection.h"

#include <QClipboard>
#include <QGuiApplication>

namespace ostrel::platform {

namespace {

class SystemSelection final : public SelectionSource
{
public:
    std::string primarySelection() const override
    {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!clipboard->supportsSelection())
            return {};
        return clipboard->text(QClipboard::Selection).toStdString();
    }
    std::string clipboard() const override
    {
        return QGuiApplication::clipboard()->text(QClipboard::Clipboard).toStdString();
    }
};

bool isBlank(const std::string &text)
{
    return text.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

} // namespace

std::unique_ptr<SelectionSource> makeSystemSelection()
{
    return std::make_unique<SystemSelection>();
}

std::string selectedText(const SelectionSource &source)
{
    // A selection of white space alone names no term, as an empty one does.
    std::string text = source.primarySelection();
    if (isBlank(text))
        text = source.clipboard();
    return text;
}

} // namespace ostrel::platform
