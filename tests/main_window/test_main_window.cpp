// Main window layouts and actions, tray icon and replacement toast (offscreen, scripted hook).
#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTest>
#include <QThread>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

#include "../dialogs/stdout_capture.h"
#include "core/engine.h"
#include "gui/app_controller.h"
#include "gui/components.h"
#include "gui/dialog_hooks.h"
#include "gui/help_window.h"
#include "gui/main_window.h"
#include "gui/settings_window.h"
#include "gui/statistics_box.h"
#include "gui/toast_overlay.h"
#include "main_window_fixture.h"
#include "platform/scripted_keyboard_hook.h"
#include "test_env.h"
#include "tray/tray_icon.h"

using json = nlohmann::ordered_json;
using main_window_test::base_settings;
using main_window_test::Fixture;

namespace {

// The texts that name the system: the session and Linux here, Windows in the Windows build.
#ifdef Q_OS_WIN
const QString STARTUP_MAIN_TEXT = QStringLiteral("Lancer OrvaLume au démarrage de Windows");
const QString STARTUP_TEXT = QStringLiteral("Lancer au démarrage de Windows");
const QString EDITION_TEXT = QStringLiteral("Édition Windows");
#else
const QString STARTUP_MAIN_TEXT = QStringLiteral("Lancer OrvaLume au démarrage de la session");
const QString STARTUP_TEXT = QStringLiteral("Lancer au démarrage de la session");
const QString EDITION_TEXT = QStringLiteral("Édition Linux");
#endif

QByteArray png_bytes(const QColor& color) {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QStringList label_texts(const QWidget* root) {
    QStringList texts;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts;
}

// Whether the desktop has a notification area, for the length of a test (offscreen has none).
struct NotificationArea {
    explicit NotificationArea(bool present) {
        TrayIcon::availability_check() = [present] { return present; };
    }
    ~NotificationArea() { TrayIcon::availability_check() = {}; }
};

// The colour at the middle of the tray icon as shown.
QColor icon_colour(const QIcon& icon) {
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32).pixelColor(8, 8);
}

// Answers every message box at once (as "OK") and records what it showed.
struct MessageBoxAnswers {
    struct Shown {
        QString title, text, informative;
        QMessageBox::Icon icon;
        QWidget* parent;
    };
    QList<Shown> shown;
    MessageBoxAnswers() {
        dialog_hooks::message_box_runner() = [this](QMessageBox& box) {
            shown.append(Shown{box.windowTitle(), box.text(), box.informativeText(), box.icon(),
                               box.parentWidget()});
            return int(QMessageBox::Ok);
        };
    }
    ~MessageBoxAnswers() { dialog_hooks::message_box_runner() = {}; }
};

// Whether a pixel is drawn text rather than the card colour `card` behind it.
bool is_ink(const QColor& c, const QColor& card) {
    return qAbs(c.red() - card.red()) + qAbs(c.green() - card.green()) +
               qAbs(c.blue() - card.blue()) >
           90;
}

// The first and last rows (or columns, `across`), in window coordinates, where a label's text is
// drawn within `rect`.
std::pair<int, int> ink_extent(const QImage& shot, const QRect& rect, const QColor& card,
                               bool across = false) {
    int first = -1, last = -1;
    const int outer_from = across ? rect.left() : rect.top(),
              outer_to = across ? rect.right() : rect.bottom();
    const int inner_from = across ? rect.top() : rect.left(),
              inner_to = across ? rect.bottom() : rect.right();
    for (int o = outer_from; o <= outer_to; ++o)
        for (int i = inner_from; i <= inner_to; ++i) {
            if (is_ink(across ? shot.pixelColor(o, i) : shot.pixelColor(i, o), card)) {
                if (first < 0)
                    first = o;
                last = o;
                break;
            }
        }
    return {first, last};
}

QStringList to_q_list(const std::vector<std::string>& list) {
    QStringList out;
    for (const auto& s : list)
        out << QString::fromStdString(s);
    return out;
}

}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void layout_per_mode_data();
    void layout_per_mode();
    void card_shadow_and_palette_data();
    void card_shadow_and_palette();
    void language_combo_data();
    void language_combo();
    void build_writes_only_when_enabled_data();
    void build_writes_only_when_enabled();
    void toggle_engine_writes_and_switches();
    void choices_are_saved();
    void startup_box_writes_the_entry_data();
    void startup_box_writes_the_entry();
    void failed_saves_are_told_once();
    void captions_line_up_data();
    void captions_line_up();
    void balloons_data();
    void balloons();
    void hide_to_tray_keeps_engine_data();
    void hide_to_tray_keeps_engine();
    void process_ends_with_code_zero_data();
    void process_ends_with_code_zero();
    void tray_menu_and_activation();
    void tray_icon_fallback_data();
    void tray_icon_fallback();
    void tray_icon_shows_the_state_data();
    void tray_icon_shows_the_state();
    void tray_off_variant_without_its_file();
    void without_notification_area_the_window_is_minimised_data();
    void without_notification_area_the_window_is_minimised();
    void without_keyboard_hook_the_panel_says_so_data();
    void without_keyboard_hook_the_panel_says_so();
    void undo_shows_a_toast_data();
    void undo_shows_a_toast();
    void a_window_out_of_reach_is_told_in_the_toasts_place();
    void hotkey_toggles_on_gui_thread();
    void replacement_callback_data();
    void replacement_callback();
    void toast_geometry_data();
    void toast_geometry();
    void toast_timers_are_shared();
    void minimized_start_builds_no_window();
    void hidden_window_is_given_back_data();
    void hidden_window_is_given_back();
    void minimized_without_notification_area_data();
    void minimized_without_notification_area();
    void failed_save_told_without_a_window();
    void statistics_box_follows_the_count_data();
    void statistics_box_follows_the_count();
    void taken_hotkey_is_shown_data();
    void taken_hotkey_is_shown();
    void wayland_session_says_what_is_covered_data();
    void wayland_session_says_what_is_covered();
};

// ---------------------------------------------------------------------------------------------

void TestMainWindow::layout_per_mode_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("card_height");
    QTest::addColumn<bool>("full");  // standard or advanced members present
    QTest::addColumn<QString>("reduce_text");
    QTest::addColumn<QString>("startup_text");
    QTest::addColumn<QStringList>("labels_present");
    QTest::addColumn<QStringList>("labels_absent");

    const QStringList common{"OrvaLume", "Votre assistant de saisie multilingue", "○ DÉSACTIVÉ",
                             "(Ctrl + Maj + E)"};
    const QStringList full =
        common + QStringList{"ÉTAT DU LOGICIEL", "Le clavier est normal", "LANGUE ACTIVE",
                             "DISPOSITION CLAVIER", "RAPPEL DES TOUCHES",
                             "Afficher la liste\ndes combinaisons", EDITION_TEXT,
                             // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one label
                             "ℹ️ OrvaLume fonctionne dans tous vos logiciels : Word, Chrome, "
                             "LibreOffice, Google Docs, etc."};
    const QStringList advanced_only{
        "OPTIONS AVANCÉES",      "STATISTIQUES",      "Mots corrigés aujourd'hui : 0",
        "Total : 0 mot corrigé", "14 derniers jours", "Version : 1.2.1"};

    QStringList simple_absent = full.mid(common.size()) + advanced_only;
    simple_absent.removeOne("LANGUE ACTIVE");  // the combo's caption, in every layout
    QTest::newRow("simple") << "simple" << QSize(400, 430) << 275 << false << " Réduire"
                            << QString() << (common + QStringList{"LANGUE ACTIVE"})
                            << simple_absent;
    QTest::newRow("standard") << "standard" << QSize(950, 480) << 245 << true
                              << "Réduire dans la barre système ⌄" << STARTUP_MAIN_TEXT << full
                              << advanced_only;
    QTest::newRow("advanced") << "advanced" << QSize(950, 620) << 395 << true
                              << "Réduire dans la barre système ⌄" << STARTUP_TEXT
                              << (full + advanced_only) << QStringList();
    QTest::newRow("unknown mode acts as standard")
        << "compact" << QSize(950, 480) << 245 << true << "Réduire dans la barre système ⌄"
        << STARTUP_MAIN_TEXT << full << advanced_only;
}

void TestMainWindow::layout_per_mode() {
    QFETCH(QString, mode);
    QFETCH(QSize, size);
    QFETCH(int, card_height);
    QFETCH(bool, full);
    QFETCH(QString, reduce_text);
    QFETCH(QString, startup_text);
    QFETCH(QStringList, labels_present);
    QFETCH(QStringList, labels_absent);

    Fixture f(json{{"ui_mode", mode.toStdString()}});
    MainWindow& w = *f.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QCOMPARE(w.windowTitle(), QStringLiteral("OrvaLume"));
    QVERIFY(!w.windowIcon().isNull());
    QCOMPARE(w.size(), size);
    QCOMPARE(w.minimumSize(), size);
    QCOMPARE(w.maximumSize(), size);
    QCOMPARE(w.centralWidget(), w.bg_widget);
    QCOMPARE(w.card->objectName(), QStringLiteral("MainCard"));
    QCOMPARE(w.card->height(), card_height);
    QVERIFY(w.switch_ && w.status_label && w.hotkey_label && w.lang_combo && w.check_startup);
    QVERIFY(w.btn_help && w.btn_settings && w.btn_reduce);

    QCOMPARE(w.btn_settings->text(), QStringLiteral(" Paramètres"));
    QVERIFY(!w.btn_settings->icon().isNull());
    QCOMPARE(w.btn_reduce->text(), reduce_text);
    QCOMPARE(w.status_label->text(), QStringLiteral("○ DÉSACTIVÉ"));
    QCOMPARE(w.hotkey_label->text(), QStringLiteral("(Ctrl + Maj + E)"));
    QVERIFY(w.switch_->isVisible());

    QCOMPARE(w.status_subtext != nullptr, full);
    QCOMPARE(w.radio_azerty != nullptr, full);
    QCOMPARE(w.radio_qwerty != nullptr, full);
    QCOMPARE(w.btn_langs != nullptr, full);
    QCOMPARE(w.lbl_version != nullptr, full);
    // The start-up box exists in every mode, but is shown only outside the simple mode.
    QCOMPARE(w.check_startup->isVisible(), full);
    if (full) {
        QCOMPARE(w.status_subtext->text(), QStringLiteral("Le clavier est normal"));
        QCOMPARE(w.radio_azerty->text(), QStringLiteral("AZERTY"));
        QCOMPARE(w.radio_qwerty->text(), QStringLiteral("QWERTY"));
        QVERIFY(w.radio_azerty->isChecked());
        QCOMPARE(w.btn_langs->text(), QStringLiteral(" Langues installées"));
        QVERIFY(!w.btn_langs->icon().isNull());
        QCOMPARE(w.lbl_version->text(), QStringLiteral("Version 1.2.1"));
        QCOMPARE(w.check_startup->text(), startup_text);
        QVERIFY(w.btn_help->text().isEmpty());
        QCOMPARE(w.btn_help->size(), QSize(160, 150));
        QCOMPARE(w.status_label->size(), QSize(180, 25));
        QVERIFY(w.card->isAncestorOf(w.check_startup));
        // The help tile shows the book picture.
        bool tile_picture = false;
        for (const QLabel* label : w.btn_help->findChildren<QLabel*>())
            tile_picture = tile_picture || !label->pixmap().isNull();
        QVERIFY(tile_picture);
    } else {
        QCOMPARE(w.btn_help->text(), QStringLiteral("  Raccourcis"));
        QVERIFY(!w.btn_help->icon().isNull());
        QCOMPARE(w.btn_help->size(), QSize(250, 45));
        QVERIFY(w.check_startup->text().isEmpty());
    }

    const QStringList texts = label_texts(&w);
    for (const QString& text : labels_present)
        QVERIFY2(texts.contains(text), qPrintable(text));
    for (const QString& text : labels_absent)
        QVERIFY2(!texts.contains(text), qPrintable(text));
    if (mode == QLatin1String("advanced"))
        QCOMPARE(texts.count(QStringLiteral("Version : 1.2.1")), 1);
}

void TestMainWindow::card_shadow_and_palette_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("acts_as");
    QTest::addColumn<bool>("shadow");
    QTest::addColumn<QString>("bg_window");
    QTest::newRow("light") << "light"
                           << "light" << true << "#F4F5F8";
    QTest::newRow("dark") << "dark"
                          << "dark" << false << "#1E1E2E";
    QTest::newRow("other name acts as light") << "Light"
                                              << "light" << true << "#F4F5F8";
}

void TestMainWindow::card_shadow_and_palette() {
    QFETCH(QString, theme);
    QFETCH(QString, acts_as);
    QFETCH(bool, shadow);
    QFETCH(QString, bg_window);

    for (const char* mode : {"simple", "advanced"}) {
        Fixture f(json{{"theme", theme.toStdString()}, {"ui_mode", mode}});
        MainWindow& w = *f.window;
        QCOMPARE(w.theme_name, acts_as);
        QCOMPARE(w.bg_widget->bg_color, bg_window);
        auto* effect = qobject_cast<QGraphicsDropShadowEffect*>(w.card->graphicsEffect());
        QCOMPARE(effect != nullptr, shadow);
        if (effect) {
            QCOMPARE(effect->blurRadius(), 25.0);
            QCOMPARE(effect->color(), QColor(0, 0, 0, 15));
            QCOMPARE(effect->offset(), QPointF(0, 8));
        }

        // The header band is the gradient; below it the window colour.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QImage shot = w.bg_widget->grab().toImage();
        QCOMPARE(shot.pixelColor(1, 1).name(), QStringLiteral("#3a5bd0"));
        QCOMPARE(shot.pixelColor(2, shot.height() - 2).name(QColor::HexRgb).toUpper(), bg_window);
    }
}

void TestMainWindow::language_combo_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("min_width");
    QTest::newRow("simple, Allemand") << "simple"
                                      << "Allemand"
                                      << "Allemand" << 45 << 250;
    QTest::newRow("standard, Français") << "standard"
                                        << "Français"
                                        << "Français" << 38 << 160;
    QTest::newRow("advanced, unknown name") << "advanced"
                                            << "Klingon"
                                            << "Espagnol" << 38 << 160;
}

void TestMainWindow::language_combo() {
    QFETCH(QString, mode);
    QFETCH(QString, language);
    QFETCH(QString, current);
    QFETCH(int, height);
    QFETCH(int, min_width);

    Fixture f(json{{"ui_mode", mode.toStdString()}, {"language", language.toStdString()}});
    QComboBox* combo = f.window->lang_combo;
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    QCOMPARE(items, (QStringList{"Espagnol", "Allemand", "Italien", "Portugais", "Français"}));
    QCOMPARE(combo->currentText(), current);
    QCOMPARE(combo->height(), height);
    QCOMPARE(combo->minimumWidth(), min_width);

    QStyleOptionViewItem option;
    for (int i = 0; i < combo->count(); ++i)
        QCOMPARE(
            combo->view()->itemDelegate()->sizeHint(option, combo->model()->index(i, 0)).height(),
            38);

    // Selecting the configured item ran no handler: nothing was written.
    QVERIFY(!f.user_file_exists());
    QCOMPARE(QString::fromStdString(f.engine->language_manager->current_language_name()), language);
}

void TestMainWindow::build_writes_only_when_enabled_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("mode");
    QTest::newRow("enabled, standard") << true << "standard";
    QTest::newRow("enabled, simple") << true << "simple";
    QTest::newRow("disabled, standard") << false << "standard";
    QTest::newRow("disabled, advanced") << false << "advanced";
}

void TestMainWindow::build_writes_only_when_enabled() {
    QFETCH(bool, enabled);
    QFETCH(QString, mode);

    Fixture f(json{{"enabled", enabled}, {"ui_mode", mode.toStdString()}});
    MainWindow& w = *f.window;
    QCOMPARE(w.switch_->isChecked(), enabled);
    QCOMPARE(f.running(), enabled);
    QCOMPARE(f.user_file_exists(), enabled);
    if (enabled) {
        QCOMPARE(f.user_file().value("enabled"), QJsonValue(true));
        QCOMPARE(w.status_label->text(), QStringLiteral("● ACTIVÉ"));
        QVERIFY(w.status_label->styleSheet().contains(w.colors.value("success")));
    } else {
        QCOMPARE(w.status_label->text(), QStringLiteral("○ DÉSACTIVÉ"));
        QVERIFY(w.status_label->styleSheet().contains(w.colors.value("text_secondary")));
    }
    if (w.status_subtext)
        QCOMPARE(w.status_subtext->text(), enabled ? QStringLiteral("Les remplacements sont actifs")
                                                   : QStringLiteral("Le clavier est normal"));

    // The knob slides to 37 when on (also before the window is shown) and stays at 4 when off.
    const double target = enabled ? 37.0 : 4.0;
    QTRY_COMPARE_WITH_TIMEOUT(w.switch_->position(), target, 2000);
    QTest::qWait(250);
    QCOMPARE(w.switch_->position(), target);
}

void TestMainWindow::toggle_engine_writes_and_switches() {
    Fixture f(json{{"ui_mode", "standard"}});
    MainWindow& w = *f.window;
    QVERIFY(!f.running());

    w.switch_->setChecked(true);
    QCOMPARE(f.user_file().value("enabled"), QJsonValue(true));
    QVERIFY(f.running());
    QCOMPARE(f.hook->subscriber_count(), std::size_t(1));
    QCOMPARE(w.status_label->text(), QStringLiteral("● ACTIVÉ"));
    QCOMPARE(w.status_subtext->text(), QStringLiteral("Les remplacements sont actifs"));

    w.do_toggle();
    QVERIFY(!w.switch_->isChecked());
    QCOMPARE(f.user_file().value("enabled"), QJsonValue(false));
    QVERIFY(!f.running());
    QCOMPARE(f.hook->subscriber_count(), std::size_t(0));
    QCOMPARE(w.status_label->text(), QStringLiteral("○ DÉSACTIVÉ"));
    QVERIFY(w.status_label->styleSheet().contains(w.colors.value("text_secondary")));
    QCOMPARE(w.status_subtext->text(), QStringLiteral("Le clavier est normal"));

    // A click anywhere on the switch goes through the same handler.
    QTest::mouseClick(w.switch_, Qt::LeftButton, {}, QPoint(60, 28));
    QVERIFY(f.running());
    QCOMPARE(f.user_file().value("enabled"), QJsonValue(true));
}

void TestMainWindow::choices_are_saved() {
    Fixture f(json{{"ui_mode", "standard"}});
    MainWindow& w = *f.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QTest::mouseClick(w.radio_qwerty, Qt::LeftButton);
    QVERIFY(w.radio_qwerty->isChecked());
    QCOMPARE(f.user_file().value("layout"), QJsonValue("QWERTY"));
    QTest::mouseClick(w.radio_azerty, Qt::LeftButton);
    QCOMPARE(f.user_file().value("layout"), QJsonValue("AZERTY"));

    w.lang_combo->setCurrentText(QStringLiteral("Français"));
    QCOMPARE(f.user_file().value("language"), QJsonValue("Français"));
    QCOMPARE(f.engine->language_manager->current_language_name(), std::string("Français"));

    QCOMPARE(f.user_file().value("enabled"), QJsonValue(false));
}

void TestMainWindow::startup_box_writes_the_entry_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("standard") << "standard";
    QTest::newRow("advanced") << "advanced";
}

void TestMainWindow::startup_box_writes_the_entry() {
    QFETCH(QString, mode);
    Fixture f(json{{"ui_mode", mode.toStdString()}});
    MainWindow& w = *f.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QString entry = f.env.appdata() + QStringLiteral("/autostart/OrvaLume.desktop");

    // Ticking the box stores the choice and writes the entry the session starts at log-on.
    QStringList out = capture_stdout([&] { QTest::mouseClick(w.check_startup, Qt::LeftButton); });
    QVERIFY(w.check_startup->isChecked());
    QCOMPARE(f.user_file().value("startup"), QJsonValue(true));
    QVERIFY(QFile::exists(entry));
    QCOMPARE(out,
             QStringList{QStringLiteral("[Startup] Raccourci de démarrage créé avec succès.")});

    // The settings dialog opened now shows the same choice; unticking it there and saving
    // unticks the main window's box and removes the entry, once.
    MessageBoxAnswers boxes;
    {
        SettingsWindow settings(&w, f.engine.get());
        QVERIFY(settings.chk_startup->isChecked());
        settings.chk_startup->setChecked(false);
        out = capture_stdout([&] { QTest::mouseClick(settings.btn_save, Qt::LeftButton); });
    }
    QVERIFY(!w.check_startup->isChecked());
    QVERIFY(!QFile::exists(entry));
    QCOMPARE(f.user_file().value("startup"), QJsonValue(false));
    QCOMPARE(out, QStringList{QStringLiteral("[Startup] Raccourci de démarrage supprimé.")});

    // Unticking the main window's box removes the entry it wrote.
    capture_stdout([&] { QTest::mouseClick(w.check_startup, Qt::LeftButton); });
    QVERIFY(QFile::exists(entry));
    out = capture_stdout([&] { QTest::mouseClick(w.check_startup, Qt::LeftButton); });
    QVERIFY(!QFile::exists(entry));
    QCOMPARE(f.user_file().value("startup"), QJsonValue(false));
    QCOMPARE(out, QStringList{QStringLiteral("[Startup] Raccourci de démarrage supprimé.")});
    QVERIFY(boxes.shown.isEmpty());
}

void TestMainWindow::failed_saves_are_told_once() {
    Fixture f(json{{"ui_mode", "standard"}});
    MainWindow& w = *f.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    MessageBoxAnswers boxes;
    // Below a regular file nothing can be created: every save fails.
    f.env.write_file(QStringLiteral("blocker"), "x");
    const QString unwritable = f.env.root() + QStringLiteral("/blocker/config.json");
    f.engine->config->user_config_path = unwritable;

    QTest::mouseClick(w.radio_qwerty, Qt::LeftButton);
    QVERIFY(boxes.shown.isEmpty());  // told once the handler has returned
    w.lang_combo->setCurrentText(QStringLiteral("Français"));
    QTest::mouseClick(w.switch_, Qt::LeftButton);
    capture_stdout([&] { QTest::mouseClick(w.check_startup, Qt::LeftButton); });
    QTRY_COMPARE(boxes.shown.size(), 1);
    QTest::qWait(50);
    QCOMPARE(boxes.shown.size(), 1);
    const MessageBoxAnswers::Shown& told = boxes.shown.first();
    QCOMPARE(told.title, QStringLiteral("Erreur d'enregistrement"));
    QCOMPARE(told.icon, QMessageBox::Warning);
    QVERIFY2(told.text.contains(QDir::toNativeSeparators(unwritable)), qPrintable(told.text));
    QVERIFY(told.informative.size() > QStringLiteral("Raison : ").size());
    QCOMPARE(told.parent, &w);

    // The program goes on with the new values.
    QVERIFY(f.engine->config->get("layout") == nlohmann::ordered_json("QWERTY"));
    QCOMPARE(f.engine->config->get(settings::LANGUAGE), QStringLiteral("Français"));
    QCOMPARE(f.engine->language_manager->current_language_name(), std::string("Français"));
    QVERIFY(!f.engine->language_manager->get_replacements()->empty());
    QVERIFY(is_truthy(f.engine->config->get("enabled")));
    QVERIFY(f.running());
    QVERIFY(f.engine->config->get(settings::STARTUP));
    QVERIFY(!f.user_file_exists());

    // Once a save has worked again, a new failure is told again.
    f.engine->config->user_config_path = f.env.user_config_path();
    QTest::mouseClick(w.radio_azerty, Qt::LeftButton);
    QCOMPARE(f.user_file().value("layout"), QJsonValue("AZERTY"));
    QCOMPARE(f.user_file().value("language"), QJsonValue("Français"));
    f.engine->config->user_config_path = unwritable;
    w.do_toggle();
    QTRY_COMPARE(boxes.shown.size(), 2);
    QVERIFY(!f.running());
}

void TestMainWindow::captions_line_up_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("theme");
    for (const char* mode : {"standard", "advanced"})
        for (const char* theme : {"light", "dark"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(mode, theme))) << mode << theme;
}

void TestMainWindow::captions_line_up() {
    QFETCH(QString, mode);
    QFETCH(QString, theme);
    Fixture f(json{{"ui_mode", mode.toStdString()}, {"theme", theme.toStdString()}});
    MainWindow& w = *f.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QImage shot = w.grab().toImage();
    auto caption = [&](const QString& text) -> const QLabel* {
        for (const QLabel* label : w.card->findChildren<QLabel*>())
            if (label->text() == text)
                return label;
        return nullptr;
    };
    const QColor card(w.colors.value("bg_card"));
    auto rect_of = [&](const QLabel* label) {
        return QRect(label->mapTo(&w, QPoint(0, 0)), label->size());
    };
    QList<std::pair<int, int>> rows;
    for (const QString& text :
         {QStringLiteral("ÉTAT DU LOGICIEL"), QStringLiteral("LANGUE ACTIVE"),
          QStringLiteral("DISPOSITION CLAVIER"), QStringLiteral("RAPPEL DES TOUCHES")}) {
        const QLabel* label = caption(text);
        QVERIFY2(label, qPrintable(text));
        rows << ink_extent(shot, rect_of(label), card);
        QVERIFY2(rows.last().first >= 0, qPrintable(text + QStringLiteral(": no text drawn")));
    }
    // The four stand on one line; only the accent of "É" rises above the others' tops.
    const QString where = QStringLiteral("text rows %1-%2, %3-%4, %5-%6, %7-%8")
                              .arg(rows[0].first)
                              .arg(rows[0].second)
                              .arg(rows[1].first)
                              .arg(rows[1].second)
                              .arg(rows[2].first)
                              .arg(rows[2].second)
                              .arg(rows[3].first)
                              .arg(rows[3].second);
    QVERIFY2(qAbs(rows[0].second - rows[1].second) <= 1, qPrintable(where));
    for (int i : {2, 3}) {
        QVERIFY2(qAbs(rows[i].second - rows[1].second) <= 1, qPrintable(where));
        QVERIFY2(qAbs(rows[i].first - rows[1].first) <= 1, qPrintable(where));
    }
    QVERIFY2(rows[0].first <= rows[1].first && rows[0].first >= rows[1].first - 5,
             qPrintable(where));
    // "ÉTAT DU LOGICIEL" stays centred across its column.
    const QRect r = rect_of(caption(QStringLiteral("ÉTAT DU LOGICIEL")));
    const auto [left, right] = ink_extent(shot, r, card, true);
    QVERIFY2(qAbs((left - r.left()) - (r.right() - right)) <= 2,
             qPrintable(QStringLiteral("text from %1 to %2 in %3-%4")
                            .arg(left)
                            .arg(right)
                            .arg(r.left())
                            .arg(r.right())));
}

void TestMainWindow::balloons_data() {
    QTest::addColumn<bool>("notifications");
    QTest::newRow("notifications on") << true;
    QTest::newRow("notifications off") << false;
}

void TestMainWindow::balloons() {
    QFETCH(bool, notifications);
    struct Balloon {
        QString title, text;
        QColor icon_colour;
        int msecs;
    };
    QList<Balloon> shown;
    TrayIcon::message_presenter() = [&](const QString& title, const QString& text,
                                        const QIcon& icon, int msecs) {
        const QImage image = icon.pixmap(16, 16).toImage();
        shown.append(
            Balloon{title, text, image.isNull() ? QColor() : image.pixelColor(8, 8), msecs});
    };
    struct Restore {
        ~Restore() { TrayIcon::message_presenter() = {}; }
    } restore;

    // A logo of one colour, to know the balloon's icon when it comes.
    Fixture f(json{{"enabled", true}, {"notifications", notifications}}, false);
    f.env.write_file(QStringLiteral("src/assets/logo.png"), png_bytes(QColor("#12A4C8")));
    f.make();  // switched on at start: the first balloon
    MainWindow& w = *f.window;
    QVERIFY(f.running());

    QTest::mouseClick(w.switch_, Qt::LeftButton);  // off by a click
    QVERIFY(!f.running());
    w.tray_icon->menu->actions().at(2)->trigger();  // on from the tray menu
    QVERIFY(f.running());
    QVERIFY(f.hook->trigger_hotkey("ctrl+shift+e"));  // off by the hotkey
    QVERIFY(f.hook->wait_idle());
    QTRY_VERIFY(!f.running());

    const QString on = QStringLiteral("Le remplacement est activé.");
    const QString off = QStringLiteral("Le remplacement est désactivé.");
    QStringList texts;
    for (const Balloon& b : shown) {
        texts << b.text;
        QCOMPARE(b.title, QStringLiteral("OrvaLume"));
        QCOMPARE(b.msecs, 2000);
        QCOMPARE(b.icon_colour, QColor("#12A4C8"));
    }
    QCOMPARE(texts, notifications ? (QStringList{on, off, on, off}) : QStringList());

    // The setting is read at each switch: turned on later, the next switch shows a balloon.
    f.engine->config->set("notifications", true);
    w.do_toggle();
    QCOMPARE(shown.size(), notifications ? 5 : 1);
    QCOMPARE(shown.last().text, on);
}

void TestMainWindow::hide_to_tray_keeps_engine_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("close request") << "close";
    QTest::newRow("reduce button") << "reduce";
}

void TestMainWindow::hide_to_tray_keeps_engine() {
    QFETCH(QString, how);
    NotificationArea tray(true);
    Fixture f(json{{"enabled", true}, {"minimize_to_tray", true}});
    MainWindow& w = *f.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.tray_icon->tray->isVisible());

    if (how == QLatin1String("close"))
        QVERIFY(!w.close());  // the request is ignored
    else
        QTest::mouseClick(w.btn_reduce, Qt::LeftButton);
    QVERIFY(!w.isVisible());
    QVERIFY(f.running());
    QVERIFY(w.tray_icon->tray->isVisible());
    QCOMPARE(f.user_file().value("enabled"), QJsonValue(true));
}

// Run in a child process (the test binary itself): the process must end with code 0 from
// inside the handler, after the engine has stopped.
void TestMainWindow::process_ends_with_code_zero_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("minimize_to_tray");
    QTest::newRow("close without tray") << "close" << false;
    QTest::newRow("tray quit, minimize_to_tray false") << "quit" << false;
    QTest::newRow("tray quit, minimize_to_tray true") << "quit" << true;
    // Started at log-on: no window ever built, a replacement typed, the statistics written.
    QTest::newRow("tray quit, started minimised") << "quit minimised" << true;
}

void TestMainWindow::process_ends_with_code_zero() {
    QFETCH(QString, action);
    QFETCH(bool, minimize_to_tray);
    Fixture f(json{{"enabled", true}, {"minimize_to_tray", minimize_to_tray}}, false);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVALUME_MW_CHILD"), action);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(30000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(out.contains(QStringLiteral("[Info] Moteur activé. En attente de frappe...")),
             qPrintable(out));
    QVERIFY2(!out.contains(QStringLiteral("child: handler returned")), qPrintable(out));
    QVERIFY2(out.trimmed().endsWith(QStringLiteral("[Info] Moteur arrêté.")), qPrintable(out));
    QCOMPARE(child.exitCode(), 0);
    if (action == QLatin1String("quit minimised")) {
        // Written at the orderly end, well before the minute: counts, no typed text.
        const QByteArray stats = f.env.read_file(QStringLiteral("stats.json"));
        QVERIFY2(stats.contains("\"Espagnol\": 1"), stats.constData());
        QVERIFY(!stats.contains("'a") && !stats.contains("\\u00e1") && !stats.contains("á"));
    }
}

static int run_child(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QByteArray action = qgetenv("ORVALUME_MW_CHILD");
    auto hook = std::make_shared<platform::ScriptedKeyboardHook>();
    OrvaLumeEngine engine(hook);
    AppController controller(&engine);
    const bool minimised = action == "quit minimised";
    controller.start({minimised});  // the control panel shown, or not built
    if (!engine.listener->is_running() || (controller.main_window() != nullptr) == minimised)
        return 4;
    if (minimised) {
        hook->press_sequence({"'", "a"});
        if (!hook->wait_idle() || !engine.listener->wait_idle() || hook->typed_texts().empty())
            return 5;
    }
    if (action == "close") {
        controller.main_window()->close();
    } else {
        const QList<QAction*> entries = controller.tray_icon->menu->actions();
        entries.last()->trigger();
    }
    std::fputs("child: handler returned\n", stdout);
    std::fflush(stdout);
    return 3;
}

void TestMainWindow::tray_menu_and_activation() {
    Fixture f;
    MainWindow& w = *f.window;
    TrayIcon& tray = *w.tray_icon;
    QVERIFY(tray.tray->isVisible());
    QCOMPARE(tray.tray->toolTip(), QStringLiteral("OrvaLume — désactivé"));  // replacement is off
    QCOMPARE(tray.tray->contextMenu(), tray.menu.get());
    QCOMPARE(tray.tray->parent(), &tray);  // the icon lives without the window

    const QList<QAction*> entries = tray.menu->actions();
    QCOMPARE(entries.size(), 5);
    QCOMPARE(entries[0]->text(), QStringLiteral("Ouvrir OrvaLume"));
    QVERIFY(entries[1]->isSeparator());
    QCOMPARE(entries[2]->text(), QStringLiteral("Activer / Désactiver"));
    QVERIFY(entries[3]->isSeparator());
    QCOMPARE(entries[4]->text(), QStringLiteral("Quitter OrvaLume"));
    for (int i : {0, 2, 4}) {
        QVERIFY(entries[i]->icon().isNull());
        QVERIFY(!entries[i]->isCheckable());
    }

    // The toggle entry flips the switch while the window is hidden; the window stays hidden.
    entries[2]->trigger();
    QVERIFY(w.switch_->isChecked());
    QVERIFY(f.running());
    QCOMPARE(tray.tray->toolTip(), QStringLiteral("OrvaLume"));
    QCOMPARE(f.user_file().value("enabled"), QJsonValue(true));
    QVERIFY(!w.isVisible());
    QCOMPARE(entries[2]->text(), QStringLiteral("Activer / Désactiver"));
    entries[2]->trigger();
    QVERIFY(!w.switch_->isChecked());
    QVERIFY(!f.running());

    // Only a double click (or the open entry) brings the window back.
    emit tray.tray->activated(QSystemTrayIcon::Trigger);
    emit tray.tray->activated(QSystemTrayIcon::MiddleClick);
    QVERIFY(!w.isVisible());
    emit tray.tray->activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(w.isVisible());
    w.showMinimized();
    entries[0]->trigger();
    QVERIFY(w.isVisible());
    QVERIFY(!w.isMinimized());
}

void TestMainWindow::tray_icon_fallback_data() {
    QTest::addColumn<bool>("logo_ok");
    QTest::newRow("logo.png loads") << true;
    QTest::newRow("logo.png unreadable") << false;
}

void TestMainWindow::tray_icon_fallback() {
    QFETCH(bool, logo_ok);
    Fixture f(json{{"enabled", true}}, false);  // on: the logo itself
    f.env.write_file(QStringLiteral("src/assets/logo.png"),
                     logo_ok ? png_bytes(Qt::red) : QByteArray("not an image"));
    f.make();
    const QIcon icon = f.window->tray_icon->tray->icon();
    QVERIFY(!icon.isNull());
    const QImage shown = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage computer = f.window->style()
                                ->standardIcon(QStyle::SP_ComputerIcon)
                                .pixmap(16, 16)
                                .toImage()
                                .convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(shown == computer, !logo_ok);
    if (logo_ok)
        QCOMPARE(shown.pixelColor(8, 8), QColor(Qt::red));
}

void TestMainWindow::tray_icon_shows_the_state_data() {
    QTest::addColumn<bool>("enabled_at_start");  // as after a restart from the settings
    QTest::newRow("off at start") << false;
    QTest::newRow("on at start") << true;
}

void TestMainWindow::tray_icon_shows_the_state() {
    QFETCH(bool, enabled_at_start);
    // A logo and an off variant of one colour each, to know which one the icon shows.
    Fixture f(json{{"enabled", enabled_at_start}, {"notifications", false}}, false);
    f.env.write_file(QStringLiteral("src/assets/logo.png"), png_bytes(QColor("#12A4C8")));
    f.env.write_file(QStringLiteral("src/assets/logo_off.png"), png_bytes(QColor("#909090")));
    f.make();
    MainWindow& w = *f.window;
    QSystemTrayIcon& tray = *w.tray_icon->tray;
    auto shows = [&](bool on) {
        QCOMPARE(icon_colour(tray.icon()), on ? QColor("#12A4C8") : QColor("#909090"));
        QCOMPARE(tray.toolTip(),
                 on ? QStringLiteral("OrvaLume") : QStringLiteral("OrvaLume — désactivé"));
        QCOMPARE(w.tray_icon->state(), on ? TrayIcon::State::on : TrayIcon::State::off);
        QCOMPARE(f.running(), on);
    };
    shows(enabled_at_start);

    // Every way of switching: a click, the tray menu, the hotkey.
    QTest::mouseClick(w.switch_, Qt::LeftButton, {}, QPoint(60, 28));
    shows(!enabled_at_start);
    w.tray_icon->menu->actions().at(2)->trigger();
    shows(enabled_at_start);
    QVERIFY(f.hook->trigger_hotkey("ctrl+shift+e"));
    QVERIFY(f.hook->wait_idle());
    QTRY_COMPARE(f.running(), !enabled_at_start);
    shows(!enabled_at_start);
    QVERIFY(w.tray_icon->toggle_action->isEnabled());
}

void TestMainWindow::tray_off_variant_without_its_file() {
    // Without logo_off.png the style greys the logo: still a different icon, never blank.
    Fixture f(json::object(), false);
    f.env.write_file(QStringLiteral("src/assets/logo.png"), png_bytes(Qt::red));
    QFile::remove(f.env.assets_dir() + QStringLiteral("/logo_off.png"));
    f.make();
    const QColor off = icon_colour(f.window->tray_icon->tray->icon());
    QVERIFY(off.alpha() > 0);
    QVERIFY2(off != QColor(Qt::red), qPrintable(off.name(QColor::HexArgb)));
    f.window->do_toggle();
    QCOMPARE(icon_colour(f.window->tray_icon->tray->icon()), QColor(Qt::red));
}

void TestMainWindow::without_notification_area_the_window_is_minimised_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("close request") << "close";
    QTest::newRow("reduce button") << "reduce";
}

void TestMainWindow::without_notification_area_the_window_is_minimised() {
    QFETCH(QString, how);
    NotificationArea tray(false);
    Fixture f(json{{"enabled", true}, {"minimize_to_tray", true}});
    MainWindow& w = *f.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    const QStringList lines = capture_stdout([&] {
        for (int i = 0; i < 2; ++i) {
            if (how == QLatin1String("close"))
                QVERIFY(!w.close());  // the request is ignored
            else
                QTest::mouseClick(w.btn_reduce, Qt::LeftButton);
            QVERIFY(w.isVisible());
            QTRY_VERIFY(w.isMinimized());
            w.showNormal();
        }
    });
    // Said once, however often it happens.
    QCOMPARE(lines, QStringList{QStringLiteral(
                        "[Avertissement] Aucune zone de notification n'est disponible : la fenêtre "
                        "est réduite au lieu d'être cachée.")});
    QVERIFY(f.running());
}

void TestMainWindow::without_keyboard_hook_the_panel_says_so_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("simple") << "simple";
    QTest::newRow("standard") << "standard";
    QTest::newRow("advanced") << "advanced";
}

void TestMainWindow::without_keyboard_hook_the_panel_says_so() {
    QFETCH(QString, mode);
    Fixture f(json{{"enabled", true}, {"ui_mode", mode.toStdString()}}, false);
    f.hook->set_available(false);
    f.make();
    MainWindow& w = *f.window;
    QVERIFY(!w.keyboard_available());

    // Nothing says "ACTIVÉ": the switch is off and cannot be turned on, the state line says why.
    QVERIFY(!w.switch_->isChecked());
    QVERIFY(!w.switch_->isEnabled());
    QCOMPARE(w.status_label->text(), QStringLiteral("○ INDISPONIBLE"));
    QVERIFY(!label_texts(&w).contains(QStringLiteral("● ACTIVÉ")));
    QVERIFY(label_texts(&w).contains(QStringLiteral("Aucun accès au clavier")));
    QVERIFY(!w.status_label->toolTip().isEmpty());
    QCOMPARE(w.tray_icon->state(), TrayIcon::State::unavailable);
    QCOMPARE(w.tray_icon->tray->toolTip(), QStringLiteral("OrvaLume — indisponible"));
    QVERIFY(!w.tray_icon->toggle_action->isEnabled());

    // No way of switching does anything; the stored choice is kept for a session that has a
    // keyboard hook.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.switch_, Qt::LeftButton, {}, QPoint(60, 28));
    w.tray_icon->menu->actions().at(2)->trigger();
    w.do_toggle();
    QTest::qWait(20);
    QVERIFY(!w.switch_->isChecked());
    QVERIFY(!f.running());
    QCOMPARE(f.hook->subscriber_count(), std::size_t(0));
    QVERIFY(!f.user_file_exists());
    QCOMPARE(w.status_label->text(), QStringLiteral("○ INDISPONIBLE"));
}

void TestMainWindow::undo_shows_a_toast_data() {
    QTest::addColumn<bool>("discrete");
    QTest::newRow("discrete notifications on") << true;
    QTest::newRow("discrete notifications off") << false;
}

void TestMainWindow::undo_shows_a_toast() {
    QFETCH(bool, discrete);
    Fixture f(
        json{{"enabled", true}, {"discrete_notifications", discrete}, {"notifications", false}});
    QSignalSpy replaced(f.app.get(), &AppController::toast_requested);
    QSignalSpy undone(f.app.get(), &AppController::undo_toast_requested);

    // Through the hook: a replacement, then a Backspace right after it.
    f.hook->press_sequence({"'", "a"});
    QVERIFY(f.hook->wait_idle());
    QVERIFY(f.engine->listener->wait_idle());
    f.hook->press("backspace");
    QVERIFY(f.hook->wait_idle());
    QVERIFY(f.engine->listener->wait_idle());
    QCOMPARE(to_q_list(f.hook->typed_texts()), (QStringList{"á", "'a"}));
    QCOMPARE(replaced.count(), discrete ? 1 : 0);
    QCOMPARE(undone.count(), discrete ? 1 : 0);
    if (!discrete) {
        QTest::qWait(20);
        QVERIFY(!f.app->toast);  // not even built
        return;
    }
    QCOMPARE(undone.at(0).at(0).toString(), QStringLiteral("'a"));
    QCOMPARE(undone.at(0).at(1).toString(), QStringLiteral("á"));
    // The toast says it: "Annulé :", the replacement, the arrow, the shortcut back.
    QTRY_VERIFY(f.app->toast && f.app->toast->lbl_note->isVisible());
    ToastOverlay& toast = *f.app->toast;
    QCOMPARE(toast.lbl_note->text(), QStringLiteral("Annulé :"));
    QCOMPARE(toast.lbl_short->text(), QStringLiteral("á"));
    QCOMPARE(toast.lbl_res->text(), QStringLiteral("'a"));
    // The next replacement's toast is a plain one again.
    toast.show_toast(QStringLiteral("'e"), QStringLiteral("é"));
    QVERIFY(!toast.lbl_note->isVisible());
    QCOMPARE(toast.size(), toast.sizeHint());
}

void TestMainWindow::a_window_out_of_reach_is_told_in_the_toasts_place() {
    // Told even with discreet notifications off: nothing else would say why.
    Fixture f(json{{"enabled", true}, {"discrete_notifications", false}, {"notifications", false}});
    const QString notice = QStringLiteral(
        "OrvaLume ne peut pas écrire dans une application lancée en tant qu'administrateur.");
    // A replacement's toast first (it builds the toast): its timer comes during the notice and
    // leaves it up.
    emit f.app->toast_requested(QStringLiteral("'e"), QStringLiteral("é"));
    QTRY_VERIFY(f.app->toast && f.app->toast->isVisible());
    ToastOverlay& toast = *f.app->toast;
    f.hook->set_edit_results(platform::EditStatus::out_of_reach, platform::EditStatus::done,
                             "elevated window");
    f.hook->press_sequence({"'", "a"});
    QVERIFY(f.hook->wait_idle());
    QVERIFY(f.engine->listener->wait_idle());
    QTRY_VERIFY(toast.lbl_notice->isVisible());
    QCOMPARE(toast.lbl_notice->text(), notice);
    for (QLabel* label : {toast.lbl_note, toast.lbl_short, toast.lbl_arrow, toast.lbl_res})
        QVERIFY(!label->isVisible());
    QVERIFY(f.hook->typed_texts().empty());
    QTest::qWait(1000);
    QVERIFY(toast.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!toast.isVisible(), ToastOverlay::NOTICE_MS + 2000);
    // A replacement's toast afterwards is a plain one again.
    toast.show_toast(QStringLiteral("'e"), QStringLiteral("é"));
    QVERIFY(!toast.lbl_notice->isVisible());
    QVERIFY(toast.lbl_arrow->isVisible());
}

void TestMainWindow::hotkey_toggles_on_gui_thread() {
    Fixture f;
    MainWindow& w = *f.window;
    QCOMPARE(f.hook->hotkeys(), std::vector<std::string>{"ctrl+shift+e"});

    QThread* toggled_on = nullptr;
    connect(w.switch_, &QCheckBox::toggled, this, [&] { toggled_on = QThread::currentThread(); });

    QVERIFY(f.hook->trigger_hotkey("ctrl+shift+e"));
    QVERIFY(f.hook->wait_idle());
    QTRY_VERIFY(w.switch_->isChecked());
    QCOMPARE(toggled_on, QCoreApplication::instance()->thread());
    QVERIFY(f.running());
    QVERIFY(!w.isVisible());

    // Presses in quick succession queue one toggle each.
    QVERIFY(f.hook->trigger_hotkey("ctrl+shift+e"));
    QVERIFY(f.hook->trigger_hotkey("ctrl+shift+e"));
    QVERIFY(f.hook->trigger_hotkey("ctrl+shift+e"));
    QVERIFY(f.hook->wait_idle());
    QTRY_VERIFY(!w.switch_->isChecked());
    QTest::qWait(50);
    QVERIFY(!w.switch_->isChecked());
    QVERIFY(!f.running());
    QVERIFY(f.hook->errors().empty());
}

void TestMainWindow::replacement_callback_data() {
    QTest::addColumn<bool>("at_build");
    QTest::addColumn<QVariant>("later");  // set after the build when valid
    QTest::addColumn<bool>("shown");
    QTest::newRow("on") << true << QVariant() << true;
    QTest::newRow("turned off after the build") << true << QVariant(false) << false;
    QTest::newRow("turned on after the build") << false << QVariant(true) << true;
}

void TestMainWindow::replacement_callback() {
    QFETCH(bool, at_build);
    QFETCH(QVariant, later);
    QFETCH(bool, shown);

    Fixture f(json{{"discrete_notifications", at_build}});
    if (later.isValid())
        f.engine->config->set("discrete_notifications", later.toBool());
    QVERIFY(f.engine->on_replacement_callback);
    QSignalSpy spy(f.app.get(), &AppController::toast_requested);

    std::thread hook_thread([&] { f.engine->on_replacement_callback("'a", "á"); });
    hook_thread.join();
    QCOMPARE(spy.count(), shown ? 1 : 0);
    if (shown) {
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("'a"));
        QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("á"));
        QTRY_VERIFY(f.app->toast && f.app->toast->isVisible());
        QCOMPARE(f.app->toast->lbl_short->text(), QStringLiteral("'a"));
        QCOMPARE(f.app->toast->lbl_res->text(), QStringLiteral("á"));
    } else {
        QTest::qWait(20);
        QVERIFY(!f.app->toast);
    }
    QVERIFY(!f.user_file_exists() || later.isValid());
}

void TestMainWindow::toast_geometry_data() {
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<QString>("result");
    QTest::newRow("short") << "'a"
                           << "á";
    QTest::newRow("long") << "<<" << QString(60, QChar(u'«'));
    QTest::newRow("wider than the screen") << "x" << QString(200, QChar(u'W'));
}

void TestMainWindow::toast_geometry() {
    QFETCH(QString, shortcut);
    QFETCH(QString, result);

    ToastOverlay toast(Theme::get_colors(QStringLiteral("light")));
    QVERIFY(toast.parent() == nullptr);
    QVERIFY(toast.isWindow());
    const Qt::WindowFlags flags = toast.windowFlags();
    QVERIFY(flags.testFlag(Qt::Tool));
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(toast.testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(toast.testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(toast.testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(!toast.isVisible());
    QCOMPARE(toast.animation->duration(), 200);
    QCOMPARE(toast.animation->propertyName(), QByteArray("geometry"));
    QCOMPARE(toast.animation->easingCurve().type(), QEasingCurve::Linear);

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    toast.show_toast(shortcut, result);
    if (result.size() > 100) {
        // Grow the text until the overflow is odd, where truncation toward zero and rounding
        // down differ.
        for (int extra = 0; extra < 20 && (screen.width() - toast.width()) % 2 == 0; ++extra) {
            result += QLatin1Char('i');
            toast.show_toast(shortcut, result);
        }
        QVERIFY((screen.width() - toast.width()) % 2 != 0);
    }
    QVERIFY(toast.isVisible());
    QCOMPARE(toast.lbl_short->text(), shortcut);
    QCOMPARE(toast.lbl_res->text(), result);
    QCOMPARE(toast.size(), toast.sizeHint());

    const int w = toast.width();
    const int h = toast.height();
    const int x = static_cast<int>(std::trunc((screen.width() - w) / 2.0));
    const int y = screen.height() - 100 - h;
    QCOMPARE(toast.animation->startValue().toRect(), QRect(x, y + 20, w, h));
    QCOMPARE(toast.animation->endValue().toRect(), QRect(x, y, w, h));
    QTRY_COMPARE(toast.animation->state(), QAbstractAnimation::Stopped);
    QCOMPARE(toast.geometry(), QRect(x, y, w, h));
    QCOMPARE(toast.geometry().bottom() + 1, screen.height() - 100);
    if (result.size() > 100)
        QVERIFY(x < 0);
}

void TestMainWindow::toast_timers_are_shared() {
    ToastOverlay toast(Theme::get_colors(QStringLiteral("dark")));
    QElapsedTimer clock;

    // Alone, a toast stays 800 ms.
    clock.start();
    toast.show_toast(QStringLiteral("'e"), QStringLiteral("é"));
    QTRY_VERIFY_WITH_TIMEOUT(!toast.isVisible(), 3000);
    QVERIFY2(clock.elapsed() >= 750, qPrintable(QString::number(clock.elapsed())));

    // A second toast 500 ms later is hidden by the first one's timer, about 300 ms after it showed.
    clock.restart();
    toast.show_toast(QStringLiteral("'a"), QStringLiteral("á"));
    QTest::qWait(500);
    QElapsedTimer second;
    second.start();
    const qint64 second_at = clock.elapsed();
    toast.show_toast(QStringLiteral("'o"), QStringLiteral("ó"));
    if (second_at > 650)
        QSKIP("the machine is too loaded to place the second toast before the first timer");
    QTRY_VERIFY_WITH_TIMEOUT(!toast.isVisible(), 3000);
    const qint64 hidden_after_second = second.elapsed();
    const qint64 hidden_after_first = clock.elapsed();
    QVERIFY2(hidden_after_first >= 750, qPrintable(QString::number(hidden_after_first)));
    QVERIFY2(hidden_after_second < 800 - (second_at - 500) - 100,
             qPrintable(QStringLiteral("%1 ms after the second").arg(hidden_after_second)));

    // The second toast's own timer fires later on a hidden toast and changes nothing.
    QTest::qWait(600);
    QVERIFY(!toast.isVisible());
}

void TestMainWindow::taken_hotkey_is_shown_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("taken");
    for (const char* mode : {"simple", "standard", "advanced"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, taken").arg(QLatin1String(mode))))
            << mode << true;
        QTest::newRow(qPrintable(QStringLiteral("%1, free").arg(QLatin1String(mode))))
            << mode << false;
    }
}

void TestMainWindow::taken_hotkey_is_shown() {
    QFETCH(QString, mode);
    QFETCH(bool, taken);
    Fixture f(json{{"enabled", true}, {"ui_mode", mode.toStdString()}}, false);
    if (taken)  // another program holds Ctrl+Shift+E
        f.hook->set_hotkey_result({platform::HotkeyStatus::taken, "déjà pris"});
    f.make();
    MainWindow& w = *f.window;
    QCOMPARE(w.hotkey_available(), !taken);
    const QString taken_text = QStringLiteral("(Ctrl + Maj + E indisponible)");
    QCOMPARE(w.hotkey_label->text(), taken ? taken_text : QStringLiteral("(Ctrl + Maj + E)"));
    QCOMPARE(label_texts(&w).contains(QStringLiteral("(Ctrl + Maj + E)")), !taken);
    QCOMPARE(w.hotkey_label->toolTip().isEmpty(), !taken);
    // Replacement itself works: the switch and the tray say so.
    QCOMPARE(w.status_label->text(), QStringLiteral("● ACTIVÉ"));
    const QString note = QStringLiteral("\nRaccourci Ctrl + Maj + E indisponible");
    QCOMPARE(w.tray_icon->tray->toolTip(), QStringLiteral("OrvaLume") + (taken ? note : QString()));
    w.do_toggle();
    QCOMPARE(w.tray_icon->tray->toolTip(),
             QStringLiteral("OrvaLume — désactivé") + (taken ? note : QString()));
    // The whole line is shown.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.hotkey_label->fontMetrics().horizontalAdvance(w.hotkey_label->text()) <=
            w.hotkey_label->contentsRect().width());
}

void TestMainWindow::wayland_session_says_what_is_covered_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("wayland");
    for (const char* mode : {"simple", "standard", "advanced"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, Wayland").arg(QLatin1String(mode))))
            << mode << true;
        QTest::newRow(qPrintable(QStringLiteral("%1, X11").arg(QLatin1String(mode))))
            << mode << false;
    }
}

void TestMainWindow::wayland_session_says_what_is_covered() {
    QFETCH(QString, mode);
    QFETCH(bool, wayland);
    Fixture f(json{{"enabled", true}, {"ui_mode", mode.toStdString()}}, false);
    f.x11_only = wayland;
    f.make();
    MainWindow& w = *f.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QString covered = QStringLiteral("Seules les applications X11 sont couvertes");

    // On: "ACTIVÉ", and a line says which applications get replacements.
    QCOMPARE(w.status_label->text(), QStringLiteral("● ACTIVÉ"));
    QVERIFY(f.running());
    QCOMPARE(label_texts(&w).contains(covered), wayland);
    for (QLabel* label : w.findChildren<QLabel*>()) {
        if (label->text() != covered || !label->isVisible())
            continue;
        QVERIFY(!label->toolTip().isEmpty());
        // Whole, on as many lines as its box holds.
        const QRect needed = label->fontMetrics().boundingRect(
            label->contentsRect(), Qt::TextWordWrap | Qt::AlignCenter, label->text());
        QVERIFY2(needed.height() <= label->contentsRect().height() &&
                     needed.width() <= label->contentsRect().width(),
                 qPrintable(QStringLiteral("%1x%2 in %3x%4")
                                .arg(needed.width())
                                .arg(needed.height())
                                .arg(label->contentsRect().width())
                                .arg(label->contentsRect().height())));
    }
    // Nothing of the state column overlaps anything else.
    QList<QWidget*> shown;
    for (QWidget* child : w.card->findChildren<QWidget*>())
        if (child->isVisible() &&
            (qobject_cast<QLabel*>(child) || qobject_cast<QComboBox*>(child) ||
             qobject_cast<QAbstractButton*>(child)) &&
            !qobject_cast<QAbstractButton*>(child->parentWidget()))  // the tile's own labels
            shown << child;
    for (int i = 0; i < shown.size(); ++i)
        for (int j = i + 1; j < shown.size(); ++j) {
            const QRect a(shown[i]->mapTo(&w, QPoint(0, 0)), shown[i]->size());
            const QRect b(shown[j]->mapTo(&w, QPoint(0, 0)), shown[j]->size());
            QVERIFY2(!a.intersects(b), qPrintable(QStringLiteral("%1 \"%2\" and %3 \"%4\"")
                                                      .arg(shown[i]->metaObject()->className())
                                                      .arg(shown[i]->accessibleName())
                                                      .arg(shown[j]->metaObject()->className())
                                                      .arg(shown[j]->accessibleName())));
        }

    // Off: the keyboard is normal everywhere, whatever the session.
    w.do_toggle();
    QCOMPARE(w.status_label->text(), QStringLiteral("○ DÉSACTIVÉ"));
    if (w.status_subtext)
        QCOMPARE(w.status_subtext->text(), QStringLiteral("Le clavier est normal"));
}

// ---------------------------------------------------------------------------------------------
// Without the control panel: started minimised, and given back once hidden.

// Whether a widget of the program is shown (the tray icon is not a widget here).
QStringList shown_widgets() {
    QStringList shown;
    for (const QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible())
            shown << QString::fromLatin1(top->metaObject()->className());
    return shown;
}

void TestMainWindow::minimized_start_builds_no_window() {
    NotificationArea area(true);
    QList<QString> balloons;
    TrayIcon::message_presenter() = [&](const QString&, const QString& text, const QIcon&, int) {
        balloons << text;
    };
    struct Restore {
        ~Restore() { TrayIcon::message_presenter() = {}; }
    } restore;
    Fixture f(json{{"enabled", true}}, false);
    f.start({true});
    QTest::qWait(300);  // past the first-run check
    QVERIFY(!f.app->main_window());
    QVERIFY(!f.app->toast);
    QCOMPARE(shown_widgets(), QStringList());
    QVERIFY(f.app->tray_icon->tray->isVisible());
    QVERIFY(f.running());
    QCOMPARE(f.app->tray_icon->state(), TrayIcon::State::on);

    // Every way of switching works without it, with the same lines, balloons and writes.
    QStringList lines = capture_stdout([&] {
        QVERIFY(f.hook->trigger_hotkey("ctrl+shift+e"));
        QVERIFY(f.hook->wait_idle());
        QTRY_VERIFY(!f.running());
    });
    QCOMPARE(lines, QStringList{QStringLiteral("[Info] Moteur arrêté.")});
    QCOMPARE(f.user_file().value("enabled"), QJsonValue(false));
    QCOMPARE(f.app->tray_icon->state(), TrayIcon::State::off);
    lines = capture_stdout([&] { f.app->tray_icon->menu->actions().at(2)->trigger(); });
    QCOMPARE(lines, QStringList{QStringLiteral("[Info] Moteur activé. En attente de frappe...")});
    QVERIFY(f.running());
    QCOMPARE(balloons, (QStringList{"Le remplacement est activé.", "Le remplacement est désactivé.",
                                    "Le remplacement est activé."}));
    QVERIFY(!f.app->main_window());

    // A replacement shows its toast, built for it.
    f.hook->press_sequence({"'", "a"});
    QVERIFY(f.hook->wait_idle());
    QVERIFY(f.engine->listener->wait_idle());
    QTRY_VERIFY(f.app->toast && f.app->toast->isVisible());
    QCOMPARE(shown_widgets(), QStringList{"ToastOverlay"});

    // Opened from the tray, the control panel is built and shows the state as it is.
    f.app->tray_icon->menu->actions().at(0)->trigger();
    MainWindow* w = f.app->main_window();
    QVERIFY(w && w->isVisible());
    QVERIFY(w->switch_->isChecked());
    QCOMPARE(w->status_label->text(), QStringLiteral("● ACTIVÉ"));
    QVERIFY(f.running());
}

void TestMainWindow::hidden_window_is_given_back_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("close request") << "close";
    QTest::newRow("reduce button") << "reduce";
    QTest::newRow("with the cheat sheet open") << "cheat sheet";
}

void TestMainWindow::hidden_window_is_given_back() {
    QFETCH(QString, how);
    NotificationArea area(true);
    Fixture f(json{{"enabled", true}});
    f.app->open_main_window();
    QPointer<MainWindow> w = f.window;
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QPointer<HelpWindow> help;
    if (how == QLatin1String("cheat sheet")) {
        w->open_help_window();
        help = w->help_window;
        QVERIFY(help && help->isVisible());
    }
    if (how == QLatin1String("reduce"))
        QTest::mouseClick(w->btn_reduce, Qt::LeftButton);
    else
        QVERIFY(!w->close());
    QVERIFY(!w->isVisible());

    if (help) {
        // Kept while a window of its own is open, given back once it closes.
        QTest::qWait(1200);
        QVERIFY(w);
        help->close();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!w, 3000);
    QVERIFY(!f.app->main_window());
    QVERIFY(f.running());
    QCOMPARE(f.app->tray_icon->state(), TrayIcon::State::on);

    // Opened again: a new one, as it was.
    f.app->open_main_window();
    QVERIFY(f.app->main_window() && f.app->main_window()->switch_->isChecked());
}

void TestMainWindow::minimized_without_notification_area_data() {
    QTest::addColumn<int>("tray_after_ms");  // -1: none comes
    QTest::newRow("none comes") << -1;
    QTest::newRow("it comes a moment later (the session's panel)") << 200;
}

void TestMainWindow::minimized_without_notification_area() {
    QFETCH(int, tray_after_ms);
    bool present = false;
    TrayIcon::availability_check() = [&present] { return present; };
    struct Restore {
        ~Restore() { TrayIcon::availability_check() = {}; }
    } restore;
    if (tray_after_ms >= 0)
        QTimer::singleShot(tray_after_ms, [&present] { present = true; });
    Fixture f(json{{"enabled", true}}, false);
    QStringList lines = capture_stdout([&] {
        f.start({true, 800});
        QTest::qWait(400);
        QVERIFY(!f.app->main_window());  // waited for
        QTest::qWait(800);
    });
    lines = lines.filter(QStringLiteral("[Avertissement]"));
    if (tray_after_ms >= 0) {
        QVERIFY(!f.app->main_window());
        QVERIFY(lines.isEmpty());
        return;
    }
    // Hidden, it could not be brought back: minimised, in the task list.
    QVERIFY(f.app->main_window());
    QTRY_VERIFY(f.app->main_window()->isMinimized());
    QCOMPARE(lines, QStringList{QStringLiteral(
                        "[Avertissement] Aucune zone de notification n'est disponible : la fenêtre "
                        "est réduite au lieu d'être cachée.")});
}

void TestMainWindow::failed_save_told_without_a_window() {
    NotificationArea area(true);
    Fixture f(json::object(), false);
    f.start({true});
    MessageBoxAnswers boxes;
    f.env.write_file(QStringLiteral("blocker"), "x");
    f.engine->config->user_config_path = f.env.root() + QStringLiteral("/blocker/config.json");
    capture_stdout([&] {
        for (int i = 0; i < 2; ++i) {
            QVERIFY(f.hook->trigger_hotkey("ctrl+shift+e"));
            QVERIFY(f.hook->wait_idle());
            QTRY_COMPARE(f.running(), i == 0);
        }
    });
    QTRY_COMPARE(boxes.shown.size(), 1);
    QTest::qWait(50);
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown.first().title, QStringLiteral("Erreur d'enregistrement"));
    QCOMPARE(boxes.shown.first().parent, nullptr);
    QVERIFY(!f.app->main_window());
}

void TestMainWindow::statistics_box_follows_the_count_data() {
    QTest::addColumn<QString>("theme");
    QTest::newRow("light") << "light";
    QTest::newRow("dark") << "dark";
}

void TestMainWindow::statistics_box_follows_the_count() {
    QFETCH(QString, theme);
    Fixture f(json{{"enabled", true},
                   {"ui_mode", "advanced"},
                   {"theme", theme.toStdString()},
                   {"discrete_notifications", false},
                   {"notifications", false}},
              false);
    // Three days before today, then today's replacements typed through the hook.
    const QDate today = QDate::currentDate();
    f.env.write_file(
        QStringLiteral("stats.json"),
        QByteArray::fromStdString(json{
            {"version", 1},
            {"days", {{today.addDays(-3).toString(Qt::ISODate).toStdString(), {{"Espagnol", 4}}}}},
            {"earlier",
             {{"Allemand", 10}}}}.dump()));
    f.make();
    MainWindow& w = *f.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    StatisticsBox& box = *w.statistics_box;
    QCOMPARE(box.today_label->text(), QStringLiteral("Mots corrigés aujourd'hui : 0"));
    QCOMPARE(box.total_label->text(), QStringLiteral("Total : 14 mots corrigés"));
    QVERIFY(!box.paused_label->isVisible());

    for (int i = 0; i < 3; ++i) {
        f.hook->press_sequence({"'", "a", "space"});
        QVERIFY(f.hook->wait_idle());
        QVERIFY(f.engine->listener->wait_idle());
    }
    QTRY_COMPARE(box.today_label->text(), QStringLiteral("Mots corrigés aujourd'hui : 3"));
    QCOMPARE(box.today_label->toolTip(), QStringLiteral("Espagnol : 3"));
    QCOMPARE(box.total_label->text(), QStringLiteral("Total : 17 mots corrigés"));
    std::vector<qint64> days(StatisticsBox::CHART_DAYS, 0);
    days[days.size() - 4] = 4;
    days.back() = 3;
    QCOMPARE(box.chart->counts(), days);

    // Drawn in the theme's colours: today's bar, another day's bar, an empty day's track.
    const Palette colors = Theme::get_colors(theme);
    const QImage chart = box.chart->grab().toImage();
    const int bar_step = box.chart->width() / StatisticsBox::CHART_DAYS + 1;
    const auto colour_at = [&](int day, int from_bottom) {
        return chart.pixelColor(day * bar_step + 4, chart.height() - 1 - from_bottom).name();
    };
    QCOMPARE(colour_at(StatisticsBox::CHART_DAYS - 1, 5), colors.value("success_text").toLower());
    QCOMPARE(colour_at(StatisticsBox::CHART_DAYS - 4, 5), colors.value("primary").toLower());
    QCOMPARE(colour_at(0, 5), colors.value("bg_hover").toLower());
    // The busiest day shown fills the height.
    QCOMPARE(colour_at(StatisticsBox::CHART_DAYS - 4, chart.height() - 4),
             colors.value("primary").toLower());

    // Counting switched off: said in the box, the counts kept shown, nothing more counted.
    QVERIFY(f.engine->config->set(settings::STATISTICS, false));
    QVERIFY(box.paused_label->isVisible());
    QCOMPARE(box.paused_label->text(), QStringLiteral("Comptage désactivé dans les paramètres"));
    f.hook->press_sequence({"'", "e"});
    QVERIFY(f.hook->wait_idle());
    QVERIFY(f.engine->listener->wait_idle());
    QTest::qWait(50);
    QCOMPARE(box.today_label->text(), QStringLiteral("Mots corrigés aujourd'hui : 3"));
}

// ---------------------------------------------------------------------------------------------

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("ORVALUME_MW_CHILD"))
        return run_child(argc, argv);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setStyle(QStringLiteral("Fusion"));
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_main_window.moc"
