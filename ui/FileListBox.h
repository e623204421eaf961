#pragma once

#include <QListWidget>
#include <QString>

// Whether a file name matches a file mask: '*' matches any run of characters,
// '?' one character, or none at the end of the name. Letters match without
// regard to case, so that REGION.FIL is listed beside region.fil.
bool matchesMask(const QString& name, const QString& mask);

// A list of the files of the working directory whose names match a mask, with
// at most one selected item. It is filled when it is created, and again
// when the working directory changes (reread).
class TFileListBox : public QListWidget {
    Q_OBJECT

public:
    TFileListBox(const QString& mask, QWidget* parent = nullptr);

    const QString& Mask() const { return mask_; }
    // The name of the selected file, empty when no item is selected.
    QString selectedFile() const;
    // Lists the files of the working directory anew; no item is selected.
    void reread();

private:
    void readDirectory();

    QString mask_;
};
