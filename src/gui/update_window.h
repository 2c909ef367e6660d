#pragma once
// The update notice: the newer version, its release notes, and a button to the download page.
#include <QDialog>
#include <QString>

#include "gui/theme.h"

class MainWindow;
class OrvaLumeEngine;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;

class UpdateWindow : public QDialog {
    Q_OBJECT
public:
    // `parent` is the main window; its `engine` gives the theme.
    UpdateWindow(MainWindow* parent, const QString& latest_version, const QString& download_url,
                 const QString& release_notes);
    // The same with the engine given apart (null: the light theme).
    UpdateWindow(QWidget* parent, OrvaLumeEngine* engine, const QString& latest_version,
                 const QString& download_url, const QString& release_notes);

    QString download_url;
    OrvaLumeEngine* engine = nullptr;
    QString assets_dir;
    Palette colors;

    QLabel* title_label = nullptr;
    QLabel* version_label = nullptr;
    QFrame* notes_frame = nullptr;      // only when there are release notes
    QScrollArea* notes_area = nullptr;  // only when there are release notes
    QLabel* notes_label = nullptr;      // inside notes_area
    QPushButton* btn_later = nullptr;
    QPushButton* btn_download = nullptr;

    void build_ui(const QString& latest_version, const QString& release_notes);

public slots:
    // Opens `download_url` in the default web browser (a non-web address opens the maker's
    // resources page instead), then closes the dialog.
    void download_update();
};
