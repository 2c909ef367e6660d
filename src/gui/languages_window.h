#pragma once
// The installed languages window: one card per language (installed or not), a card for the
// languages to come, a hint row and the close button. Shows state only.
#include <QDialog>
#include <QString>

#include "gui/theme.h"

class MainWindow;
class OrvaLumeEngine;
class QFrame;
class QGridLayout;
class QPushButton;

class LanguagesWindow : public QDialog {
    Q_OBJECT
public:
    // Display order: flag file, display name, language file.
    struct Language {
        const char* flag;
        const char* name;
        const char* file;
    };
    static const Language LANGUAGES[5];

    LanguagesWindow(MainWindow* parent, OrvaLumeEngine* engine);

    OrvaLumeEngine* engine;
    QString assets_dir;
    Palette colors;
    QGridLayout* grid = nullptr;
    QFrame* coming_soon_card = nullptr;
    QFrame* hint_row = nullptr;
    QPushButton* btn_close = nullptr;  // "Fermer", the default button

    void build_ui();
    // Whether the language file `filename` in the languages directory is installed.
    bool check_if_installed(const QString& filename) const;
};
