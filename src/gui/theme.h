#pragma once
// The two palettes, the assets directory and the four looks that several windows share.
#include <QMap>
#include <QString>

class QFrame;
class QLabel;
class QMessageBox;
class QPixmap;
class QWidget;

// A palette: the thirteen named colours ("#RRGGBB", upper-case hex), looked up by key:
// bg_window, bg_card, primary, primary_hover, success, text_main, text_secondary, border,
// bg_input, bg_hover, primary_text, success_text, control_border.
// Every text colour reads at 4.5:1 at least on the surfaces it is drawn on: white on `primary`
// and `success` (filled buttons), `text_main`, `text_secondary`, `primary_text` and
// `success_text` on bg_window, bg_card, bg_input and bg_hover. `control_border` outlines
// controls at 3:1 against the window; `border` only separates surfaces.
using Palette = QMap<QString, QString>;

class Theme {
public:
    // "dark" exactly gives the dark palette; every other name the light one. A new map each call.
    static Palette get_colors(const QString& theme_name = QStringLiteral("light"));
};

namespace theme {

// The label font family list, as written in style sheets: "Inter", "Segoe UI".
extern const char* const LABEL_FONT_FAMILY;

// The assets directory (resource root / src / assets), native separators.
QString assets_dir();
// `relative` ("icons/book.png") inside `assets_dir`, native separators (for QPixmap/QIcon).
QString asset_path(const QString& assets_dir, const QString& relative);
// The same with forward slashes, for url(...) inside style sheets.
QString asset_url(const QString& assets_dir, const QString& relative);

// Dialog base style: background bg_window for the dialog (selector `dialog_selector`, such as
// "QDialog"), every label with the label font family plus `label_extra` (for example
// "color: #222222;"). Returns the style sheet text.
QString dialog_base_style(const Palette& colors, const QString& label_extra,
                          const QString& dialog_selector = QStringLiteral("QDialog"));
// Label rule carrying the colour text_main (cheat sheet, settings, wizard, update notice).
QString label_rule_text_main(const Palette& colors);
// Label rule with no border and a transparent background (About window; with
// label_rule_text_main for the installed languages window).
QString label_rule_borderless();
// The label rule alone: every QLabel gets the label font family (main window).
QString label_font_style();

// Section caption: text_secondary, 11 px, bold (optionally no border / transparent background).
QString section_caption_style(const Palette& colors, bool borderless_transparent = false);
QLabel* make_section_caption(const QString& text, const Palette& colors, QWidget* parent = nullptr);

// Tip box: a QFrame styled for itself only: "rgba(115, 103, 240, 0.1)" when theme_name is
// exactly "dark", "#F0F0FF" otherwise; radius 10 px; no border. The caller fills its layout.
QString tip_box_background(const QString& theme_name);
QFrame* make_tip_box(const QString& theme_name, QWidget* parent = nullptr);
// The object name a tip box carries, and its style sheet (scoped to that name).
extern const char* const TIP_BOX_OBJECT_NAME;
QString tip_box_style(const QString& theme_name);

// The two button looks of the dialogs: the main one `primary` with white text (`primary_hover`
// under the mouse), the secondary one a `bg_hover` surface outlined in `control_border` with
// `text_main` (secondary_hover under the mouse); bold, radius 8 px. A disabled secondary button
// loses its surface and its text turns grey (disabled_button_rule).
QString main_button_style(const Palette& colors);
QString secondary_button_style(const Palette& colors);
QString secondary_hover(const Palette& colors);
QString disabled_button_rule(const Palette& colors);

// Gives a message box the dialog base style (labels in `text_main`) and the dialogs' buttons:
// the accepting button the main look, the others the secondary one, all with the pointing-hand
// cursor and without the style's stock icons. Call it once its buttons exist; texts, the box's
// icon and modality are left as they are.
void style_message_box(QMessageBox& box, const Palette& colors);

// The program's scroll bars, both orientations: 6 px on the palette colour `track_key`, the
// handle `primary` (`primary_hover` under the mouse), no arrow buttons.
QString scroll_bar_rules(const Palette& colors, const QString& track_key);
// The scroll area transparent and without border, with scroll_bar_rules.
QString scroll_area_style(const Palette& colors, const QString& track_key);

// Radio indicator look for QRadioButton, with the indicator size, corner radius and the
// button's text look (size px, bold or not, colour text_main).
QString radio_style(const Palette& colors, int indicator_px, int radius_px, int text_px, bool bold);

// Gives `window` the icon file `relative` of the assets; a file that cannot be loaded leaves
// the window's default icon, silently.
void set_window_icon(QWidget* window, const QString& assets_dir, const QString& relative);

// The image at `path` scaled to fit `size`x`size` logical pixels, aspect kept, smooth, with as
// many device pixels as the finest screen shows (its device pixel ratio set accordingly); null
// when the image cannot be loaded.
QPixmap sharp_pixmap(const QString& path, int size);
// A label showing sharp_pixmap of `relative`; empty (and silent) when the image cannot be
// loaded. Label with no border, transparent background.
QLabel* make_image_label(const QString& assets_dir, const QString& relative, int size,
                         QWidget* parent = nullptr);

}  // namespace theme
