/*
 * Lists the files of a folder whose names match a mask in a single-selection list widget, filled
 * from a case-insensitive, name-sorted directory listing of files only; matching walks the name
 * and the mask together and backtracks at each '*'.
 */
#include "ui/FileListBox.h"

#include <QDir>

namespace {

// n and m are the positions reached in name and mask; the match holds only when both are used up
// together.
bool matchFrom(const QString& name, qsizetype n, const QString& mask, qsizetype m)
{
    while (m < mask.size()) {
        const QChar wildcard = mask[m];
        if (wildcard == u'*') {
            // Try every length of the run, the shortest first.
            for (qsizetype rest = n; rest <= name.size(); ++rest)
                if (matchFrom(name, rest, mask, m + 1)) return true;
            return false;
        }
        if (n == name.size()) {
            // The name is used up: only '?' (none at the end) and '*' may follow.
            if (wildcard != u'?') return false;
            ++m;
            continue;
        }
        // Both characters are case-folded, so 'R' matches 'r'.
        if (wildcard != u'?' && wildcard.toCaseFolded() != name[n].toCaseFolded()) return false;
        ++n;
        ++m;
    }
    return n == name.size();
}

} // namespace

bool matchesMask(const QString& name, const QString& mask) { return matchFrom(name, 0, mask, 0); }

TFileListBox::TFileListBox(const QString& mask, QWidget* parent)
    : QListWidget(parent), mask_(mask), folder_(QDir().absolutePath())
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    readDirectory();
}

void TFileListBox::setFolder(const QString& folder)
{
    folder_ = QDir(folder).absolutePath();
    reread();
}

void TFileListBox::reread()
{
    // Clearing also drops the selection, so no item stays selected after a reread.
    clear();
    readDirectory();
}

void TFileListBox::readDirectory()
{
    const QStringList names = QDir(folder_).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names)
        if (matchesMask(name, mask_)) addItem(name);
}

QString TFileListBox::selectedFile() const
{
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}
