#pragma once
// The shortcut cheat sheet: every shortcut of the languages in effect (the main one, then the
// extra ones; a shortcut of two of them once, as it fires) with its replacement, sorted into
// "Accents", "Ponctuation" and "Autres", as tabs (compact and medium sizes) or columns (large
// size), and the user's own shortcuts in a section of their own ("Mes raccourcis": the first
// tab, or a row above the columns). Each language shortcut has a check box that switches it off
// and on again (`disabled_shortcuts`, at once); one that another stops from firing says so.
// Modeless; a pin button keeps it above the other windows. It follows the settings it shows.
#include <QCheckBox>
#include <QDialog>
#include <QHash>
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
    // The switch of each language shortcut shown, by shortcut (checked: it fires).
    QHash<QString, QCheckBox*> toggles;
    int own_count = 0;  // the user's own shortcuts shown

    void build_ui();
    // A card; with `toggle`, a check box that switches the shortcut off and on again.
    QFrame* create_shortcut_card(const QString& shortcut, const QString& result,
                                 bool toggle = false);

public slots:
    void switch_tab(int index);
    void toggle_topmost();
    // Switches `shortcut` off (`on` false) or on again in every language table.
    void set_shortcut_on(const QString& shortcut, bool on);

private:
    // Every widget again, after a change of the tables shown (later, from the event loop).
    void _rebuild_later();
    void _show_switches();
    void _show_card_state(QFrame* card, bool on);
    bool rebuild_pending_ = false;
    QString scroll_style() const;
    QString button_padding() const;
    QString pin_style(bool pinned) const;
    QString tab_style(bool active) const;
};
