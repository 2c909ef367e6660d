#pragma once
// "Mes raccourcis": the user's own shortcuts (`custom_shortcuts`), opened from the settings
// dialog and from the advanced layout's "OPTIONS AVANCÉES" box. A list of them, each with its
// check beside it (a reason it is left out, or the conflicts it has with the tables in
// effect, in the words of the matching rule); two fields and a button to add one or to change
// the selected one; removing; "Exporter…" and "Importer…" of the own and switched-off
// shortcuts as one file. Every change is written at once and applies at once; the dialog
// follows the settings it shows when they change elsewhere.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTableWidget>
#include <functional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "gui/theme.h"

class OrvaLumeEngine;
class QKeyEvent;

class ShortcutsWindow : public QDialog {
    Q_OBJECT
public:
    // Asks for the file to export to (`save`) or to import from; an empty answer cancels.
    // QFileDialog unless replaced (tests).
    using FileChooser =
        std::function<QString(QWidget* parent, bool save, const QString& suggested)>;
    static FileChooser& file_chooser();

    // While the dialog is the active window, replacement pauses (the listener's pause), so
    // that a shortcut typed into its fields stays as typed.
    ShortcutsWindow(QWidget* parent, OrvaLumeEngine* engine);
    ~ShortcutsWindow() override;

    OrvaLumeEngine* engine;
    QString assets_dir;
    Palette colors;

    QTableWidget* table = nullptr;  // Tapez | Obtenez | Vérification
    QPushButton* btn_edit = nullptr;
    QPushButton* btn_remove = nullptr;
    QLabel* edit_caption = nullptr;  // "AJOUTER", or "MODIFIER « =x »"
    QLineEdit* edit_shortcut = nullptr;
    QLineEdit* edit_replacement = nullptr;
    QPushButton* btn_add = nullptr;          // "Ajouter", or "Enregistrer" while changing one
    QPushButton* btn_cancel_edit = nullptr;  // while changing one
    QLabel* check_label = nullptr;           // the fields' check, as they are typed
    QLabel* status_label = nullptr;          // what the last export or import did
    QPushButton* btn_export = nullptr;
    QPushButton* btn_import = nullptr;
    QPushButton* btn_close = nullptr;

    // The own shortcuts as stored, in their order.
    settings::TextPairs entries() const;
    // What the check of the fields says now (check_label shows it).
    const QString& check_text() const { return check_text_; }
    // The row being changed, or -1 while adding.
    int editing_row() const { return editing_; }

public slots:
    // Adds what the fields hold, or stores it in place of the entry being changed.
    void add_or_save();
    // Puts the selected entry in the fields, to change it.
    void edit_selected();
    void cancel_edit();
    void remove_selected();
    void export_file();
    void import_file();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void _build_ui();
    QString _shortcut_at(int row) const;  // as stored (the cell shows it without ligatures)
    // The rows and their checks, from the settings and the tables in effect.
    void _refresh();
    void _refresh_later();
    void _check_fields();
    void _update_buttons();
    bool _store(const settings::TextPairs& own);
    bool _check_write(bool ok, const QString& reason);

    int editing_ = -1;
    QString check_text_;
    bool fields_ok_ = false;
    bool refresh_pending_ = false;
};
