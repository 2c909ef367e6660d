#pragma once
// The first-run wizard: keyboard layout and main language, stored at once; the main window's
// own controls are brought in line with the choice.
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QRadioButton>

#include "gui/theme.h"

class MainWindow;
class OrvaLumeEngine;

class WelcomeWindow : public QDialog {
    Q_OBJECT
public:
    WelcomeWindow(MainWindow* parent, OrvaLumeEngine* engine);

    MainWindow* parent_window;
    OrvaLumeEngine* engine;
    QString assets_dir;
    Palette colors;
    QRadioButton* btn_azerty = nullptr;
    QRadioButton* btn_qwerty = nullptr;
    QComboBox* lang_combo = nullptr;
    QPushButton* btn_continue = nullptr;

    void build_ui();

public slots:
    void save_and_close();
};
