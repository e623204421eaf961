#pragma once

#include <QString>
#include <QUrl>

// The page of the manual that the window's Help opens: the page on the
// window of the HTML manual that Sphinx built (the target orvane-docs),
// where an installation puts it (installedManual, relative to the folder of
// the program) or else where the build wrote it (builtManual); when neither
// is there, as in a build without Sphinx, the page compiled into the
// window (qrc:/manual/index.html), which says the same.
QUrl manualPage(const QString& programFolder, const QString& installedManual, const QString& builtManual);

// The same for this program: its folder, the installation's documentation
// folder and this build's manual.
QUrl manualPage();
