// Ostrel: a desktop dictionary of medical terms.
#include "app/dictionaryapp.h"
#include "store/programlocation.h"

#include <QApplication>
#include <QCoreApplication>

int main(int argc, char **argv)
{
    QApplication qt(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Ostrel"));
    // The program folder, which holds the dictionary folders, is the folder of the executable. Its path is
    // taken as bytes: through QString a folder name that is not UTF-8 would come back empty or changed.
    ostrel::app::DictionaryApp app(qt, ostrel::store::programFilePath(argc > 0 ? argv[0] : nullptr));
    return app.InitInstance();
}
