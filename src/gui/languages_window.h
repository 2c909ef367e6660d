#pragma once
// The languages window: one card per language, shipped (installed or not) and personal (the
// files of the user's own folder, marked as such). The main language (chosen on the main
// window and in the wizard) is shown as such; every other installed one has a switch that
// makes it an extra language (`extra_languages`, matched after the main one in the order they
// were switched on). Below: the conflicts between the shortcuts in effect, one line each, in
// the words of the matching rule, a card that opens the folder of personal languages, a hint
// row and the close button. The folder is read again each time the window becomes active.
#include <QCheckBox>
#include <QDialog>
#include <QHash>
#include <QString>

#include "gui/theme.h"

class MainWindow;
class OrvaLumeEngine;
class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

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
    // Conflict lines shown at most; the rest are counted.
    static constexpr int MAX_CONFLICT_LINES = 200;

    LanguagesWindow(MainWindow* parent, OrvaLumeEngine* engine);

    MainWindow* main_window;
    OrvaLumeEngine* engine;
    QString assets_dir;
    Palette colors;
    QGridLayout* grid = nullptr;
    QFrame* own_folder_card = nullptr;  // "+ Vos langues", with "Ouvrir le dossier"
    QPushButton* btn_open_folder = nullptr;
    QFrame* hint_row = nullptr;
    QVBoxLayout* conflict_lines = nullptr;  // one label per conflict
    // The extra-language switch of each installed language but the main one, by name.
    QHash<QString, QCheckBox*> extra_switches;
    QPushButton* btn_close = nullptr;  // "Fermer", the default button

    void build_ui();
    // Whether the language file `filename` in the languages directory is installed.
    bool check_if_installed(const QString& filename) const;
    // The conflict lines shown now.
    QStringList conflicts_shown() const;

public slots:
    // Makes `name` an extra language (appended to the order) or no longer one.
    void set_extra(const QString& name, bool on);
    // Opens the folder of personal languages in the file manager (made when missing).
    void open_folder();

protected:
    void changeEvent(QEvent* event) override;

private:
    void _fill_grid();
    void _show_conflicts();
    void _show_switches();
    void _refresh_later();
    bool refresh_pending_ = false;
};
