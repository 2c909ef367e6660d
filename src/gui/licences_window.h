#pragma once
// The About window's "Licences": the licence texts that come with this installation, one at a
// time, in the dialogs' look.
//
// Each system keeps them where its installations keep such texts; they are looked for below
// the resource root, in this order, and those that exist are shown:
//   Windows installation   LICENSE.txt (OrvaLume's), src/assets/LICENSES.md (the images'),
//                          THIRD-PARTY-NOTICES.txt (what OrvaLume.exe links: Qt and the rest),
//                          RELINKING-QT.txt, licenses/LGPL-3.0.txt, licenses/GPL-3.0.txt
//   Linux package          ../doc/orvalume/copyright (Debian's copyright file: the program and
//                          its images; Qt and the other libraries are the system's, each with
//                          its package's copyright file)
//   development build      LICENSE, src/assets/LICENSES.md (the source tree)
#include <QDialog>
#include <QList>
#include <QString>
#include <vector>

#include "gui/theme.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

struct LicenceDocument {
    QString title;  // the button's text ("Composants tiers")
    QString path;   // absolute
};

// The documents found below `root` (a resource root), in the order above.
std::vector<LicenceDocument> licence_documents(const QString& root);

class LicencesWindow : public QDialog {
    Q_OBJECT
public:
    // `root`: the resource root to look below (the program's own unless given).
    LicencesWindow(QWidget* parent, const Palette& colors, const QString& root = QString());

    std::vector<LicenceDocument> documents;
    Palette colors;
    QLabel* lbl_intro = nullptr;
    QList<QPushButton*> document_buttons;
    QPlainTextEdit* text = nullptr;
    QPushButton* btn_close = nullptr;
    int current = -1;

    // Shows document `index` (its button checked, its text from the start).
    void show_document(int index);

private:
    void build_ui();
};
