#pragma once
// The About window: name, version, purpose, a button to the maker's contact page, a link to
// the maker's web site and "Licences" (the licence texts of the installation: LicencesWindow).
#include <QDialog>
#include <QPushButton>
#include <QString>
#include <QUrl>

#include "gui/theme.h"

class MainWindow;
class QLabel;

class AboutWindow : public QDialog {
    Q_OBJECT
public:
    AboutWindow(MainWindow* parent, const QString& version);

    // The maker's web site (one build setting) and its contact page.
    static QUrl website_url();
    static QUrl contact_url();

    QString version;
    QString assets_dir;
    QString theme_name;
    Palette colors;
    QPushButton* btn_contact = nullptr;
    QPushButton* btn_licences = nullptr;
    QLabel* lbl_version = nullptr;
    QLabel* lbl_link = nullptr;
    QFrame* tip_box = nullptr;

    void build_ui();

public slots:
    void open_contact_page();
    void open_licences();
};
