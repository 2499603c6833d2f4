#pragma once
// Reading printed PDF files back with pdftotext (poppler-utils): the text of each page, as a reader of
// the paper would see it. A missing pdftotext fails the test that needs it.

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::testing {

using PdfPages = std::vector<std::vector<std::string>>;

// pdftotext's UTF-8 output for `file` with `options` put first.
inline std::string pdftotext(const std::string &file, const QStringList &options = {})
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
        ADD_FAILURE() << "pdftotext is missing: install poppler-utils";
        return {};
    }
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
        options
            + QStringList { QStringLiteral("-enc"), QStringLiteral("UTF-8"), QString::fromStdString(file),
                QStringLiteral("-") });
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput().toStdString();
}

// The non-empty lines of each page; pdftotext ends every page, a blank one too, with a form feed. A file
// that is missing or no PDF gives no pages.
inline PdfPages pdfPages(const std::string &file)
{
    PdfPages pages(1);
    std::string line;
    for (const char c : pdftotext(file)) {
        if (c != '\n' && c != '\f') {
            line += c;
            continue;
        }
        if (!line.empty())
            pages.back().push_back(std::move(line));
        line.clear();
        if (c == '\f')
            pages.emplace_back();
    }
    pages.pop_back();
    return pages;
}

} // namespace ostrel::testing
