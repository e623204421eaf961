#pragma once

#include <QListWidget>
#include <QString>

// Whether a file name matches a file mask: '*' matches any run of characters,
// '?' one character, or none at the end of the name. Letters match without
// regard to case, so that REGION.FIL is listed beside region.fil.
bool matchesMask(const QString& name, const QString& mask);

// A list of the files of a folder whose names match a mask, with at most one
// selected item. The folder is the working directory until setFolder names
// another; the list is filled when it is created, and again when its folder
// changes or reread is called. The items are the files' names, not paths.
class TFileListBox : public QListWidget {
    Q_OBJECT

public:
    TFileListBox(const QString& mask, QWidget* parent = nullptr);

    const QString& Mask() const { return mask_; }
    // The folder listed, as an absolute path.
    const QString& folder() const { return folder_; }
    // The name of the selected file, empty when no item is selected.
    QString selectedFile() const;
    // Lists the files of folder from now on; no item is selected.
    void setFolder(const QString& folder);
    // Lists the files of the folder anew; no item is selected.
    void reread();

private:
    void readDirectory();

    QString mask_;
    QString folder_;
};
