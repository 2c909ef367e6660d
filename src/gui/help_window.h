#pragma once
// The shortcut cheat sheet: every shortcut of the active language with its replacement, sorted
// into "Accents", "Ponctuation" and "Autres", as tabs (compact and medium sizes) or columns
// (large size). Modeless; a pin button keeps it above the other windows.
#include <QDialog>
#include <QList>
#include <QPushButton>
#include <QStackedWidget>
#include <QString>
#include <utility>
#include <vector>

#include "gui/theme.h"

class MainWindow;
class OrvaLumeEngine;
class QFrame;

class HelpWindow : public QDialog {
    Q_OBJECT
public:
    // One category with its entries (shortcut, replacement) in table order.
    struct Category {
        QString name;
        std::vector<std::pair<QString, QString>> entries;
    };

    HelpWindow(MainWindow* parent, OrvaLumeEngine* engine);

    // The three categories, always all three and in order; a shortcut holding a character of
    // the "Accents" set goes there even when it also holds punctuation.
    static std::vector<Category> categorize(const std::vector<std::pair<QString, QString>>& table);
    // The fixed window size and the number of card columns of a help size (unknown -> medium).
    static QSize window_size_for(const QString& help_size);
    static int columns_for(const QString& help_size);

    OrvaLumeEngine* engine;
    QString assets_dir;
    QString theme_name;
    Palette colors;
    QString help_size;
    bool is_topmost = false;
    QStackedWidget* stack = nullptr;  // tabbed layout only
    QList<QPushButton*> tab_btns;     // tabbed layout only
    QPushButton* btn_pin = nullptr;
    QPushButton* btn_close = nullptr;

    void build_ui();
    QFrame* create_shortcut_card(const QString& shortcut, const QString& result);

public slots:
    void switch_tab(int index);
    void toggle_topmost();

private:
    QString scroll_style() const;
    QString button_padding() const;
    QString pin_style(bool pinned) const;
    QString tab_style(bool active) const;
};
