// The opt-in Japanese-aware search: the settings window, and the folding the searches use from then on.
#include "app/maindialog.h"

#include "app/settingsdialog.h"
#include "lookup/kanjivariants.h"
#include "lookup/termsearch.h"

namespace ostrel::app {

void MainDialog::OnSettings()
{
    SettingsDialog dialog(m_folding->options(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const lookup::FoldOptions options = dialog.options();
    writeFoldOptions(m_services.settings, options);
    // The list already shown stays as it is; the options apply from the next search.
    if (options != m_folding->options())
        useFoldOptions(options);
}

void MainDialog::useFoldOptions(const lookup::FoldOptions &options)
{
    // The kanji table is read only when it is needed, and again whenever the options change, so that a
    // table the user has just extended counts.
    const lookup::KanjiVariants variants
        = options.kanji ? lookup::loadKanjiVariants(m_services.programFolder) : lookup::KanjiVariants();
    m_folding = options.any() ? std::make_shared<const lookup::Folding>(options, variants)
                              : std::make_shared<const lookup::Folding>();
    lookup::useFolding(m_services.store, m_folding);
}

} // namespace ostrel::app
