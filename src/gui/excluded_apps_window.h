#pragma once
// The list of applications where replacement pauses (`excluded_apps`), opened from the settings
// dialog: see it, remove an entry, add one by name or by taking the application that had the
// focus before the control panel. The settings dialog keeps what "Valider" returns and writes
// it with its other settings when it is saved.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <string>
#include <vector>

#include "gui/theme.h"

class OrvaLumeEngine;

class ExcludedAppsWindow : public QDialog {
    Q_OBJECT
public:
    // `names`: the list as the settings dialog holds it now. The application used before the
    // control panel is asked of the keyboard hook here, once.
    ExcludedAppsWindow(QWidget* parent, OrvaLumeEngine* engine,
                       const std::vector<std::string>& names);

    OrvaLumeEngine* engine;
    QString assets_dir;
    Palette colors;
    QString previous_application;  // empty when the hook cannot tell

    QListWidget* list = nullptr;
    QPushButton* btn_remove = nullptr;
    QLineEdit* edit_name = nullptr;
    QPushButton* btn_add = nullptr;
    QPushButton* btn_add_previous = nullptr;  // shown while that application can be added
    QLabel* previous_status = nullptr;        // shown otherwise: why it cannot
    QPushButton* btn_cancel = nullptr;
    QPushButton* btn_ok = nullptr;

    void build_ui();
    // The list shown now, in its order.
    std::vector<std::string> names() const;

public slots:
    // Adds `name` (blanks around it removed) unless it is empty or already on the list (then
    // that entry is selected); returns whether it was added.
    bool add_name(const QString& name);
    void add_typed_name();
    void add_previous_application();
    void remove_selected();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _append(const QString& name);
    // The row of the same application as `name`, or -1.
    int _find(const QString& name) const;
    void _update_buttons();
};
