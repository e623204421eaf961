/*
 * Finds the page of the manual that Help opens. It first looks for the window's page in the
 * installed HTML folder, taken relative to the program's folder, and then in the build's folder.
 * When neither has the page, it returns the page compiled into the resources.
 */
#include "ui/Manual.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef ORVANE_INSTALLED_MANUAL
#define ORVANE_INSTALLED_MANUAL "../share/doc/orvane/html"
#endif
#ifndef ORVANE_BUILT_MANUAL
#define ORVANE_BUILT_MANUAL ""
#endif

namespace {

// The page on the window within a manual's HTML folder.
const char* const windowPage = "reference/window.html";
const char* const compiledInPage = "qrc:/manual/index.html";

} // namespace

QUrl manualPage(const QString& programFolder, const QString& installedManual, const QString& builtManual)
{
    const QString installed = QDir(programFolder).filePath(installedManual);
    for (const QString& folder : {installed, builtManual}) {
        // An empty builtManual, the default when the build names none, is skipped. Otherwise it
        // would be read against the working directory.
        if (folder.isEmpty()) continue;
        const QFileInfo page(QDir(folder).filePath(windowPage));
        if (page.isFile()) return QUrl::fromLocalFile(QDir::cleanPath(page.absoluteFilePath()));
    }
    return QUrl(compiledInPage);
}

QUrl manualPage()
{
    return manualPage(QCoreApplication::applicationDirPath(), QString::fromUtf8(ORVANE_INSTALLED_MANUAL),
                      QString::fromUtf8(ORVANE_BUILT_MANUAL));
}
