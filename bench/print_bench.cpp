// Times printing a large content to a PDF file: laying the text out for the printer, then drawing and
// writing every page, beside two references on the same text: writing it converted to UTF-8 to a file
// (the cost of the bytes alone) and pdftotext reading the printed file back (a PDF tool on the output).
// Usage: print_bench [MEGABYTES] [FOLDER]   (1 MB of CP932 prose and a temporary folder by default; runs
// on the platform QT_QPA_PLATFORM names, offscreen if unset)
#include "platform/printing.h"
#include "store/cp932.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Japanese prose in CP932, lines of about 60 characters, as a long dictionary content reads.
std::string prose(std::size_t bytes)
{
    static const char *const phrases[]
        = { "急性心筋梗塞は", "冠動脈の閉塞により", "心筋が壊死する疾患である。", "典型的には",
              "胸痛が三十分以上持続し、", "心電図でＳＴ上昇を認める。", "治療は", "再灌流療法を基本とし、",
              "抗血小板薬を併用する。", "合併症として", "不整脈や心不全がある。" };
    std::string text;
    std::string line;
    for (unsigned i = 0; text.size() < bytes; ++i) {
        line += ostrel::cp932::fromUtf8(phrases[(i * 7 + i / 5) % std::size(phrases)]);
        if (line.size() >= 120) { // 60 double-byte characters
            text += line + "\r\n";
            line.clear();
        }
    }
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication qt(argc, argv);
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 1;
    QTemporaryDir temporary;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temporary.path();
    const QString pdf = QDir(folder).filePath(QStringLiteral("print_bench.pdf"));
    const QString utf8 = QDir(folder).filePath(QStringLiteral("print_bench.txt"));

    const std::string text = prose(std::size_t(megabytes * 1024 * 1024));
    std::printf("print_bench %g %s\n", megabytes, qPrintable(folder));
    std::printf("text: %zu bytes of CP932 prose in lines of 60 characters\n", text.size());

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setDocName(QStringLiteral("Ostrel"));

    const auto start = Clock::now();
    const ostrel::platform::PrintedText printed(text, printer);
    const auto laidOut = Clock::now();
    const auto outcome = ostrel::platform::printPages(printer, [&](QPainter &painter, int page) {
        printed.drawPage(painter, page);
        return page == printed.pageCount();
    });
    const auto done = Clock::now();
    std::printf("print to PDF: %.0f ms (layout %.0f ms, pages %.0f ms), %d pages of %d lines, %lld bytes%s\n",
        ms(start, done), ms(start, laidOut), ms(laidOut, done), printed.pageCount(),
        printed.layout().linesPerPage, static_cast<long long>(QFileInfo(pdf).size()),
        outcome == ostrel::platform::PrintOutcome::Printed ? "" : " (NOT printed)");

    const auto writeStart = Clock::now();
    {
        const std::string converted = ostrel::cp932::toUtf8(text);
        std::ofstream(utf8.toStdString(), std::ios::binary)
            .write(converted.data(), std::streamsize(converted.size()));
    }
    std::printf("reference, the text converted to UTF-8 and written to a file: %.1f ms\n",
        ms(writeStart, Clock::now()));

    QProcess pdftotext;
    const QString readBack = QDir(folder).filePath(QStringLiteral("print_bench.pdf.txt"));
    const auto readStart = Clock::now();
    pdftotext.start(
        QStringLiteral("pdftotext"), { QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, readBack });
    if (pdftotext.waitForFinished(600000) && pdftotext.exitCode() == 0) {
        const double readMs = ms(readStart, Clock::now());
        std::ifstream in(readBack.toStdString(), std::ios::binary);
        const std::string back { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
        std::printf("reference, pdftotext reading the PDF back: %.0f ms, %td pages\n", readMs,
            std::count(back.begin(), back.end(), '\f'));
    } else {
        std::printf("reference, pdftotext: not run (install poppler-utils)\n");
    }
    return outcome == ostrel::platform::PrintOutcome::Printed ? 0 : 1;
}
