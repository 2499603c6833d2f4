// Ostrel: a desktop dictionary of medical terms.
#include "app/dictionaryapp.h"

#include <QApplication>
#include <QCoreApplication>

int main(int argc, char **argv)
{
    QApplication qt(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Ostrel"));
    // The program folder, which holds the dictionary folders, is the folder of the executable.
    ostrel::app::DictionaryApp app(qt, QCoreApplication::applicationFilePath().toStdString());
    return app.InitInstance();
}
