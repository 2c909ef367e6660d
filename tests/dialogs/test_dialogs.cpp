// The dialogs under the offscreen platform: cheat sheet, settings, welcome wizard, installed
// languages and About, each with the real main window as parent and the scripted keyboard hook.
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include <functional>
#include <memory>
#include <sys/inotify.h>
#include <unistd.h>

#include "config/statistics.h"
#include "core/engine.h"
#include "gui/about_window.h"
#include "gui/app_controller.h"
#include "gui/dialog_hooks.h"
#include "gui/excluded_apps_window.h"
#include "gui/help_window.h"
#include "gui/languages_window.h"
#include "gui/main_window.h"
#include "gui/settings_window.h"
#include "gui/theme.h"
#include "gui/welcome.h"
#include "platform/scripted_keyboard_hook.h"
#include "stdout_capture.h"
#include "test_env.h"
#include "tray/tray_icon.h"
#include "window_settings.h"

using json = nlohmann::ordered_json;
using Table = std::vector<std::pair<QString, QString>>;

namespace {

// The engine and the main window over a private resource root. `settings` (merged over the base
// settings) is the defaults file; there is no user file until something is written.
struct Fixture {
    TestEnv env;
    std::shared_ptr<platform::ScriptedKeyboardHook> hook =
        std::make_shared<platform::ScriptedKeyboardHook>();
    std::unique_ptr<OrvaLumeEngine> engine;
    std::unique_ptr<AppController> app;
    QPointer<MainWindow> window;

    explicit Fixture(const json& overrides = json::object()) {
        json settings = base_settings();
        for (const auto& [key, value] : overrides.items()) {
            if (value.is_null())
                settings.erase(key);
            else
                settings[key] = value;
        }
        env.write_file(QStringLiteral("src/config/default_config.json"),
                       QByteArray::fromStdString(settings.dump()));
        capture_stdout([&] {
            engine = std::make_unique<OrvaLumeEngine>(hook);
            app = std::make_unique<AppController>(engine.get());
            window = app->build_main_window();
        });
    }
    ~Fixture() {
        capture_stdout([&] {
            app.reset();
            engine.reset();
        });
    }

    // Makes `table` the active replacement table (through a language file of its own).
    void use_table(const Table& table) {
        json replacements = json::object();
        for (const auto& [k, v] : table)
            replacements[k.toStdString()] = v.toStdString();
        const json file{{"name", "Testlang"}, {"replacements", replacements}};
        env.write_file(QStringLiteral("src/languages/zz_test.json"),
                       QByteArray::fromStdString(file.dump()));
        capture_stdout([&] { engine->language_manager->set_language("Testlang"); });
    }

    QByteArray user_bytes() const { return env.read_file(QStringLiteral("config.json")); }
    QJsonObject user_file() const { return QJsonDocument::fromJson(user_bytes()).object(); }
    // Points the user configuration file at a place that cannot be written (below a regular
    // file), so that every write of the configuration fails.
    void make_config_unwritable() {
        env.write_file(QStringLiteral("blocker"), "x");
        engine->config->user_config_path = env.root() + QStringLiteral("/blocker/config.json");
    }
};

// Counts the completed writes of one file that already exists (rewritten in place or replaced
// atomically; a file that comes into being can be linked in without either event, so the
// caller makes sure it is there first).
class WriteCounter {
public:
    WriteCounter(const QString& dir, const QString& name) : name_(name.toStdString()) {
        QVERIFY(QFileInfo::exists(dir + QLatin1Char('/') + name));
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ::inotify_add_watch(fd_, QFile::encodeName(dir).constData(), IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~WriteCounter() { ::close(fd_); }
    int count() {
        alignas(inotify_event) char buf[8192];
        for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) {
            for (char* p = buf; p < buf + n;) {
                auto* ev = reinterpret_cast<inotify_event*>(p);
                if (ev->len && name_ == ev->name)
                    ++count_;
                p += sizeof(inotify_event) + ev->len;
            }
        }
        return count_;
    }

private:
    int fd_;
    std::string name_;
    int count_ = 0;
};

// Answers every message box with `answer` and records what it showed.
struct MessageBoxRecorder {
    struct Shown {
        QString title, text, informative;
        QMessageBox::Icon icon;
        QWidget* parent;
        QString yes_text, no_text;
        QString default_text;  // the button Enter presses
    };
    std::vector<Shown> shown;
    int answer = QMessageBox::No;

    MessageBoxRecorder() {
        dialog_hooks::message_box_runner() = [this](QMessageBox& box) {
            Shown s{box.windowTitle(),
                    box.text(),
                    box.informativeText(),
                    box.icon(),
                    box.parentWidget(),
                    {},
                    {}};
            if (auto* b = box.button(QMessageBox::Yes))
                s.yes_text = b->text();
            if (auto* b = box.button(QMessageBox::No))
                s.no_text = b->text();
            if (auto* b = box.defaultButton())
                s.default_text = b->text();
            shown.push_back(s);
            return answer;
        };
    }
    ~MessageBoxRecorder() { dialog_hooks::message_box_runner() = {}; }
};

// Records a restart instead of starting a process and ending this one.
struct RestartRecorder {
    QString program;
    QStringList arguments;
    int starts = 0;
    QList<int> exits;
    std::function<void()> at_start;  // called when the new instance would start
    RestartRecorder() {
        dialog_hooks::detached_starter() = [this](const QString& p, const QStringList& a) {
            program = p;
            arguments = a;
            ++starts;
            if (at_start)
                at_start();
            return true;
        };
        dialog_hooks::process_exiter() = [this](int code) { exits << code; };
    }
    ~RestartRecorder() {
        dialog_hooks::detached_starter() = {};
        dialog_hooks::process_exiter() = {};
    }
};

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void handle(const QUrl& url) { urls << url; }
};

QStringList card_shortcuts(const QWidget* root) {
    QStringList out;
    for (const QLabel* l : root->findChildren<QLabel*>(QStringLiteral("card_shortcut")))
        out << l->text().remove(QChar(0x200C));  // as the user reads it
    return out;
}

QGridLayout* page_grid(HelpWindow& w, int page) {
    auto* area = qobject_cast<QScrollArea*>(w.stack->widget(page));
    return area ? qobject_cast<QGridLayout*>(area->widget()->layout()) : nullptr;
}

bool tab_is_active(const QPushButton* b) {
    return b->styleSheet().contains(QStringLiteral("border-bottom: 3px solid #6052E0"));
}

#ifdef Q_OS_WIN
const QString STARTUP_TEXT = QStringLiteral("Lancer au démarrage de Windows");
#else
const QString STARTUP_TEXT = QStringLiteral("Lancer au démarrage de la session");
#endif

// What a save writes, in this order: the seven settings of the dialog, then the typing ones.
const QStringList SAVED_KEYS{
    "startup",       "minimize_to_tray", "notifications", "discrete_notifications",
    "help_size",     "ui_mode",          "theme",         "undo_with_backspace",
    "excluded_apps", "statistics"};

// Runs the dialogs opened from a dialog (the list of excluded applications) with `act` instead
// of modally.
struct DialogActor {
    explicit DialogActor(std::function<int(QDialog&)> act) {
        dialog_hooks::dialog_runner() = std::move(act);
    }
    ~DialogActor() { dialog_hooks::dialog_runner() = {}; }
};

QStringList list_texts(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

QStringList to_q(const std::vector<std::string>& names) {
    QStringList out;
    for (const auto& n : names)
        out << QString::fromStdString(n);
    return out;
}

// A data column "theme" with a row for each theme.
void theme_rows() {
    QTest::addColumn<QString>("theme");
    QTest::newRow("light") << "light";
    QTest::newRow("dark") << "dark";
}

QString u_value_dump(const ConfigMap& map, const char* key) {
    return map.contains(key) ? QString::fromStdString(map.at(key).dump()) : QString();
}

}  // namespace

class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    // Cheat sheet
    void help_categories_data();
    void help_categories();
    void help_sizes_data();
    void help_sizes();
    void help_tabs_line_up_data();
    void help_tabs_line_up();
    void help_empty_shortcut_takes_no_card();
    void help_eleven_entries_fill_six_rows();
    void help_pinning_keeps_geometry();

    // Settings
    void settings_initial_states_data();
    void settings_initial_states();
    void settings_save_writes_every_key_in_order_data();
    void settings_save_writes_every_key_in_order();
    void settings_typing_options_saved_and_read_back();
    void settings_excluded_list_kept_only_when_validated();
    void excluded_apps_window_edits_the_list();
    void excluded_apps_window_without_previous_application();
    void excluded_apps_long_names_are_cut_data();
    void excluded_apps_long_names_are_cut();
    void settings_look_rows_line_up_data();
    void settings_look_rows_line_up();
    void settings_restart_question_data();
    void settings_restart_question();
    void settings_restart_question_look_data();
    void settings_restart_question_look();
    void settings_restart_starts_same_command_and_exits();
    void settings_reset_asks_then_leaves_empty_object();
    void settings_clear_statistics_asks_first();
    void settings_write_failure_keeps_dialog_open();
    void settings_not_shown_without_startup_folder();

    // Welcome wizard
    void welcome_stores_defaults_at_once();
    void welcome_writes_each_key_once_data();
    void welcome_writes_each_key_once();
    void welcome_simple_mode();
    void welcome_write_failure_keeps_wizard_open();

    // Installed languages
    void languages_grid_and_states_data();
    void languages_grid_and_states();

    // About
    void about_window_data();
    void about_window();
};

// ---------------------------------------------------------------------------------------------
// Cheat sheet

void TestDialogs::help_categories_data() {
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<QString>("category");
    QTest::newRow("apostrophe and question mark") << "'?"
                                                  << "Accents";
    QTest::newRow("question mark then apostrophe") << "?'"
                                                   << "Accents";
    QTest::newRow("apostrophe not first") << "a'"
                                          << "Accents";
    QTest::newRow("quotation mark") << "\"o"
                                    << "Accents";
    QTest::newRow("caret") << "^e"
                           << "Accents";
    QTest::newRow("tilde") << "~n"
                           << "Accents";
    QTest::newRow("backquote") << "`a"
                               << "Accents";
    QTest::newRow("question mark") << "??"
                                   << "Ponctuation";
    QTest::newRow("exclamation") << "!!"
                                 << "Ponctuation";
    QTest::newRow("full stop") << "x."
                               << "Ponctuation";
    QTest::newRow("comma") << ",c"
                           << "Ponctuation";
    QTest::newRow("hyphen") << "--"
                            << "Ponctuation";
    QTest::newRow("letters") << "ss"
                             << "Autres";
    QTest::newRow("replacement not looked at") << "ae"
                                               << "Autres";
}

void TestDialogs::help_categories() {
    QFETCH(QString, shortcut);
    QFETCH(QString, category);
    // The replacement holds an accent character: only the shortcut decides.
    Fixture f;
    f.use_table({{shortcut, QStringLiteral("'?")},
                 {QStringLiteral("zz"), QStringLiteral("z")},
                 {QStringLiteral("'z"), QStringLiteral("ź")},
                 {QStringLiteral("!z"), QStringLiteral("¡")}});
    HelpWindow w(f.window.data(), f.engine.get());
    QCOMPARE(w.tab_btns.size(), 3);
    int found_in = -1;
    for (int i = 0; i < w.stack->count(); ++i) {
        const int n = int(card_shortcuts(w.stack->widget(i)).count(shortcut));
        QVERIFY(n <= 1);
        if (n == 1) {
            QCOMPARE(found_in, -1);  // in one category only
            found_in = i;
        }
    }
    QVERIFY(found_in >= 0);
    QCOMPARE(w.tab_btns[found_in]->text(), category);
}

void TestDialogs::help_sizes_data() {
    QTest::addColumn<QString>("ui_mode");    // "" = absent
    QTest::addColumn<QString>("help_size");  // "" = absent
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("columns");  // 0 = column layout
    QTest::newRow("simple") << "simple"
                            << "" << QSize(260, 480) << 1;
    QTest::newRow("advanced") << "advanced"
                              << "" << QSize(670, 500) << 0;
    QTest::newRow("standard") << "standard"
                              << "" << QSize(450, 480) << 2;
    QTest::newRow("no ui_mode") << ""
                                << "" << QSize(450, 480) << 2;
    QTest::newRow("stored small beats advanced") << "advanced"
                                                 << "small" << QSize(260, 480) << 1;
    QTest::newRow("stored large beats simple") << "simple"
                                               << "large" << QSize(670, 500) << 0;
    QTest::newRow("stored medium beats simple") << "simple"
                                                << "medium" << QSize(450, 480) << 2;
    QTest::newRow("unknown stored value") << "advanced"
                                          << "huge" << QSize(450, 480) << 2;
}

void TestDialogs::help_sizes() {
    QFETCH(QString, ui_mode);
    QFETCH(QString, help_size);
    QFETCH(QSize, size);
    QFETCH(int, columns);
    json overrides{{"ui_mode", ui_mode.isEmpty() ? json() : json(ui_mode.toStdString())}};
    if (!help_size.isEmpty())
        overrides["help_size"] = help_size.toStdString();
    Fixture f(overrides);
    f.use_table({{"'a", "á"}, {"'e", "é"}, {"'i", "í"}, {"?", "¿"}, {"ss", "ß"}});
    HelpWindow w(f.window.data(), f.engine.get());

    QCOMPARE(w.size(), size);
    QCOMPARE(w.minimumSize(), size);
    QCOMPARE(w.maximumSize(), size);
    QCOMPARE(w.windowTitle(), QStringLiteral("Rappel des touches - Testlang"));
    const QStringList labels = [&] {
        QStringList t;
        for (auto* l : w.findChildren<QLabel*>())
            t << l->text();
        return t;
    }();
    QVERIFY(labels.contains(
        QStringLiteral("Astuce : Tapez la combinaison puis la lettre (ex: 'a donne á)")));

    if (columns == 0) {
        QVERIFY(!w.stack);
        QVERIFY(w.tab_btns.isEmpty());
        for (const QString& h :
             {QStringLiteral("ACCENTS"), QStringLiteral("PONCTUATION"), QStringLiteral("AUTRES")})
            QVERIFY2(labels.contains(h), qPrintable(h));
        auto* area = w.findChild<QScrollArea*>();
        auto* row = qobject_cast<QHBoxLayout*>(area->widget()->layout());
        QVERIFY(row);
        QCOMPARE(row->count(), 3);
        QCOMPARE(card_shortcuts(row->itemAt(0)->widget()), (QStringList{"'a", "'e", "'i"}));
        QCOMPARE(card_shortcuts(row->itemAt(1)->widget()), QStringList{"?"});
        QCOMPARE(card_shortcuts(row->itemAt(2)->widget()), QStringList{"ss"});
        return;
    }
    QVERIFY(w.stack);
    QGridLayout* grid = page_grid(w, 0);
    QVERIFY(grid);
    QCOMPARE(grid->count(), 3);
    // Cards fill the grid row by row, `columns` to a row.
    for (int i = 0; i < 3; ++i) {
        int r, c, rs, cs;
        grid->getItemPosition(i, &r, &c, &rs, &cs);
        QCOMPARE(r, i / columns);
        QCOMPARE(c, i % columns);
    }
}

void TestDialogs::help_tabs_line_up_data() {
    QTest::addColumn<Table>("table");
    QTest::addColumn<QStringList>("tabs");
    QTest::addColumn<QList<QStringList>>("pages");
    QTest::newRow("no accents") << Table{{"ss", "ß"}, {"?", "¿"}, {"!", "¡"}}
                                << QStringList{"Ponctuation", "Autres"}
                                << QList<QStringList>{{"?", "!"}, {"ss"}};
    QTest::newRow("no punctuation")
        << Table{{"ss", "ß"}, {"'a", "á"}} << QStringList{"Accents", "Autres"}
        << QList<QStringList>{{"'a"}, {"ss"}};
    QTest::newRow("single category")
        << Table{{"?", "¿"}} << QStringList{"Ponctuation"} << QList<QStringList>{{"?"}};
    QTest::newRow("all three") << Table{{"ss", "ß"}, {"?", "¿"}, {"'a", "á"}}
                               << QStringList{"Accents", "Ponctuation", "Autres"}
                               << QList<QStringList>{{"'a"}, {"?"}, {"ss"}};
    QTest::newRow("empty table") << Table{} << QStringList{} << QList<QStringList>{};
}

void TestDialogs::help_tabs_line_up() {
    QFETCH(Table, table);
    QFETCH(QStringList, tabs);
    QFETCH(QList<QStringList>, pages);
    Fixture f;
    f.use_table(table);
    HelpWindow w(f.window.data(), f.engine.get());

    QStringList shown;
    for (auto* b : w.tab_btns)
        shown << b->text();
    QCOMPARE(shown, tabs);
    QCOMPARE(w.stack->count(), int(tabs.size()));
    QVERIFY(w.btn_pin && w.btn_close);  // the bottom bar is always there
    if (tabs.isEmpty()) {
        QCOMPARE(w.stack->currentIndex(), -1);
        return;
    }
    QCOMPARE(w.stack->currentIndex(), 0);
    QVERIFY(tab_is_active(w.tab_btns[0]));
    // Click the tabs from the last to the first: each shows its own page and alone is highlighted.
    for (int i = int(tabs.size()) - 1; i >= 0; --i) {
        QTest::mouseClick(w.tab_btns[i], Qt::LeftButton);
        QCOMPARE(w.stack->currentIndex(), i);
        QCOMPARE(card_shortcuts(w.stack->currentWidget()), pages[i]);
        for (int j = 0; j < w.tab_btns.size(); ++j)
            QCOMPARE(tab_is_active(w.tab_btns[j]), i == j);
    }
}

void TestDialogs::help_empty_shortcut_takes_no_card() {
    for (const char* size : {"medium", "large"}) {
        Fixture f(json{{"help_size", size}});
        f.use_table({{"'a", "á"}, {"", "vide"}});
        HelpWindow w(f.window.data(), f.engine.get());
        QCOMPARE(card_shortcuts(&w), QStringList{"'a"});
        QCOMPARE(w.findChildren<QFrame*>(QStringLiteral("shortcut_card")).size(), 1);
        if (QLatin1String(size) == QLatin1String("medium")) {
            // "Autres" only holds the empty shortcut: its tab is there, its page is empty.
            QCOMPARE(w.tab_btns.size(), 2);
            QCOMPARE(w.tab_btns[1]->text(), QStringLiteral("Autres"));
            QCOMPARE(page_grid(w, 1)->count(), 0);
        } else {
            auto* row = w.findChild<QScrollArea*>()->widget()->layout();
            QCOMPARE(row->count(), 2);
            QCOMPARE(card_shortcuts(row->itemAt(1)->widget()), QStringList{});
        }
    }
}

void TestDialogs::help_eleven_entries_fill_six_rows() {
    Fixture f(json{{"help_size", "medium"}});
    Table t;
    for (char c = 'a'; c < 'a' + 11; ++c)
        t.push_back({QStringLiteral("'") + QChar(c), QString(QChar(c))});
    f.use_table(t);
    HelpWindow w(f.window.data(), f.engine.get());
    QGridLayout* grid = page_grid(w, 0);
    QCOMPARE(grid->count(), 11);
    int max_row = -1;
    for (int i = 0; i < 11; ++i) {
        int r, c, rs, cs;
        grid->getItemPosition(i, &r, &c, &rs, &cs);
        QCOMPARE(card_shortcuts(grid->itemAt(i)->widget()), QStringList{t[i].first});
        QCOMPARE(r, i / 2);
        QCOMPARE(c, i % 2);
        max_row = std::max(max_row, r);
    }
    QCOMPARE(max_row + 1, 6);
    QVERIFY(grid->itemAtPosition(5, 0));
    QVERIFY(!grid->itemAtPosition(5, 1));
}

void TestDialogs::help_pinning_keeps_geometry() {
    Fixture f;
    f.use_table({{"'a", "á"}});
    HelpWindow w(f.window.data(), f.engine.get());
    w.move(123, 77);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect before = w.geometry();
    QVERIFY(!w.is_topmost);

    QTest::mouseClick(w.btn_pin, Qt::LeftButton);
    QVERIFY(w.is_topmost);
    QVERIFY(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(w.isVisible());
    QCOMPARE(w.geometry(), before);
    QVERIFY(w.btn_pin->styleSheet().contains(QStringLiteral("#176E45")));
    QCOMPARE(w.btn_pin->text(), QStringLiteral(" Toujours visible"));

    QTest::mouseClick(w.btn_pin, Qt::LeftButton);
    QVERIFY(!w.is_topmost);
    QVERIFY(!w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(w.isVisible());
    QCOMPARE(w.geometry(), before);
    QVERIFY(!w.btn_pin->styleSheet().contains(QStringLiteral("#176E45")));
}

// ---------------------------------------------------------------------------------------------
// Settings

void TestDialogs::settings_initial_states_data() {
    QTest::addColumn<QString>("map");         // the whole configuration map, JSON
    QTest::addColumn<QList<bool>>("checks");  // startup, tray, notif, discrete, undo
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("help");
    QTest::addColumn<QString>("excluded");  // the list button's text
    // The shipped list holds both systems' names; each build shows its own.
#ifdef Q_OS_WIN
    const QString default_list = QStringLiteral("7 applications : gérer la liste…");
#else
    const QString default_list = QStringLiteral("6 applications : gérer la liste…");
#endif
    QTest::newRow("empty map") << "{}" << QList<bool>{false, true, true, true, true} << "Standard"
                               << "Clair"
                               << "Moyenne" << default_list;
    QTest::newRow("simple derives compact")
        << R"({"ui_mode":"simple"})" << QList<bool>{false, true, true, true, true} << "Simplifiée"
        << "Clair"
        << "Compacte" << default_list;
    QTest::newRow("advanced derives large")
        << R"({"ui_mode":"advanced","theme":"dark"})" << QList<bool>{false, true, true, true, true}
        << "Avancée"
        << "Sombre"
        << "Étendue" << default_list;
    QTest::newRow("stored size wins") << R"({"ui_mode":"advanced","help_size":"small"})"
                                      << QList<bool>{false, true, true, true, true} << "Avancée"
                                      << "Clair"
                                      << "Compacte" << default_list;
    QTest::newRow("unknown values") << R"({"ui_mode":"compact","theme":"Dark","help_size":"huge"})"
                                    << QList<bool>{false, true, true, true, true} << "Standard"
                                    << "Clair"
                                    << "Moyenne" << default_list;
    QTest::newRow("truth test")
        << R"({"startup":1,"minimize_to_tray":"","notifications":null,"discrete_notifications":[],"undo_with_backspace":0})"
        << QList<bool>{true, false, false, false, false} << "Standard"
        << "Clair"
        << "Moyenne" << default_list;
    QTest::newRow("one excluded application")
        << R"({"excluded_apps":["mstsc.exe"]})" << QList<bool>{false, true, true, true, true}
        << "Standard"
        << "Clair"
        << "Moyenne"
        << "1 application : gérer la liste…";
    QTest::newRow("none excluded")
        << R"({"excluded_apps":[]})" << QList<bool>{false, true, true, true, true} << "Standard"
        << "Clair"
        << "Moyenne"
        << "Aucune : gérer la liste…";
}

void TestDialogs::settings_initial_states() {
    QFETCH(QString, map);
    QFETCH(QList<bool>, checks);
    QFETCH(QString, level);
    QFETCH(QString, theme);
    QFETCH(QString, help);
    QFETCH(QString, excluded);
    Fixture f;
    f.engine->config->replace_config(ConfigMap::parse(map.toStdString()));
    f.env.write_file(QStringLiteral("config.json"), "{}");
    WriteCounter writes(f.env.root(), QStringLiteral("config.json"));
    SettingsWindow w(f.window.data(), f.engine.get());

    QCOMPARE(w.windowTitle(), QStringLiteral("Paramètres"));
    QCOMPARE(w.size(), QSize(520, 600));
    QCOMPARE(w.chk_startup->text(), STARTUP_TEXT);
    QCOMPARE(w.chk_undo->text(),
             QStringLiteral("Retour arrière juste après un remplacement : l'annuler"));
    QCOMPARE(
        (QList<bool>{w.chk_startup->isChecked(), w.chk_tray->isChecked(), w.chk_notif->isChecked(),
                     w.chk_discrete->isChecked(), w.chk_undo->isChecked()}),
        checks);
    QCOMPARE(w.btn_excluded->text(), excluded);
    QCOMPARE(w.group_level->checkedButton()->text(), level);
    QCOMPARE(w.group_theme->checkedButton()->text(), theme);
    QCOMPARE(w.group_help->checkedButton()->text(), help);
    QCOMPARE(w.group_level->buttons().size(), 3);
    QCOMPARE(w.group_theme->buttons().size(), 2);
    QCOMPARE(w.group_help->buttons().size(), 3);
    QCOMPARE(writes.count(), 0);  // building writes nothing
}

void TestDialogs::settings_save_writes_every_key_in_order_data() {
    QTest::addColumn<bool>("startup");
    QTest::addColumn<int>("writes");
    QTest::addColumn<QString>("line");
    // Ticking start-up also ticks the main window's box, whose own handler records it again.
    QTest::newRow("start-up off") << false << 10 << "[Startup] Raccourci de démarrage supprimé.";
    QTest::newRow("start-up on") << true << 11
                                 << "[Startup] Raccourci de démarrage créé avec succès.";
}

void TestDialogs::settings_save_writes_every_key_in_order() {
    QFETCH(bool, startup);
    QFETCH(int, writes);
    QFETCH(QString, line);
    Fixture f;
    f.engine->config->replace_config(ConfigMap::object());  // keys are appended as first written
    f.env.write_file(QStringLiteral("config.json"), "{}");
    MessageBoxRecorder boxes;
    WriteCounter counter(f.env.root(), QStringLiteral("config.json"));
    SettingsWindow w(f.window.data(), f.engine.get());
    w.chk_startup->setChecked(startup);
    const QStringList out = capture_stdout([&] { QTest::mouseClick(w.btn_save, Qt::LeftButton); });

    QCOMPARE(out, QStringList{line});
    QCOMPARE(counter.count(), writes);
    QCOMPARE(f.user_file().keys().size(), SAVED_KEYS.size());
    QStringList order;
    const ConfigMap written = ConfigMap::parse(f.user_bytes().toStdString());
    for (const auto& [key, value] : written.items())
        order << QString::fromStdString(key);
    QCOMPARE(order, SAVED_KEYS);
    QCOMPARE(u_value_dump(written, "undo_with_backspace"), QStringLiteral("true"));
    // The shipped list as this system uses it.
    QCOMPARE(u_value_dump(written, "excluded_apps"),
             QString::fromStdString(
                 settings::EXCLUDED_APPS.write(settings::EXCLUDED_APPS.fallback).dump()));
    const QJsonObject u = f.user_file();
    QCOMPARE(u.value("startup").toBool(), startup);
    QCOMPARE(u.value("minimize_to_tray").toBool(), true);
    QCOMPARE(u.value("help_size").toString(), QStringLiteral("medium"));
    QCOMPARE(u.value("ui_mode").toString(), QStringLiteral("standard"));
    QCOMPARE(u.value("theme").toString(), QStringLiteral("light"));
    QCOMPARE(f.window->check_startup->isChecked(), startup);
    QCOMPARE(QFileInfo::exists(f.env.appdata() + QStringLiteral("/autostart/OrvaLume.desktop")),
             startup);
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QVERIFY(boxes.shown.empty());  // nothing changed the look
}

void TestDialogs::settings_typing_options_saved_and_read_back() {
    Fixture f;
    MessageBoxRecorder boxes;
    f.hook->set_previous_application("Remote-Test");
    QStringList shown_first;
    {
        SettingsWindow w(f.window.data(), f.engine.get());
        w.chk_undo->setChecked(false);
        // In the list: one entry removed, one typed (with blanks), the previous application.
        DialogActor actor([&](QDialog& dialog) {
            auto& list = dynamic_cast<ExcludedAppsWindow&>(dialog);
            shown_first = list_texts(list.list);
            list.list->setCurrentRow(0);  // "mstsc.exe"
            list.remove_selected();
            list.edit_name->setText(QStringLiteral("  Vncviewer "));
            QTest::mouseClick(list.btn_add, Qt::LeftButton);
            QTest::mouseClick(list.btn_add_previous, Qt::LeftButton);
            return int(QDialog::Accepted);
        });
        QTest::mouseClick(w.btn_excluded, Qt::LeftButton);
        QCOMPARE(w.btn_excluded->text(),
                 QStringLiteral("%1 applications : gérer la liste…").arg(shown_first.size() + 1));
        QVERIFY(!f.env.exists(QStringLiteral("config.json")));  // nothing written before the save
        capture_stdout([&] { QTest::mouseClick(w.btn_save, Qt::LeftButton); });
    }
    QCOMPARE(shown_first, to_q(settings::EXCLUDED_APPS.fallback));
    QStringList expected = to_q(settings::EXCLUDED_APPS.fallback).mid(1);
    expected << QStringLiteral("Vncviewer") << QStringLiteral("Remote-Test");
    QCOMPARE(f.user_file().value("undo_with_backspace"), QJsonValue(false));
    QCOMPARE(f.user_file().value("excluded_apps").toVariant().toStringList(), expected);

    // Read back exactly, by the next start and by the next dialog.
    ConfigManager next(paths::Mode::Development, f.env.root());
    QCOMPARE(to_q(next.get(settings::EXCLUDED_APPS)), expected);
    QVERIFY(next.get("undo_with_backspace") == json(false));
    SettingsWindow again(f.window.data(), f.engine.get());
    QVERIFY(!again.chk_undo->isChecked());
    QCOMPARE(to_q(again.excluded_apps), expected);
    // And the listener, which reads the setting at each shortcut, pauses in the new one.
    f.hook->set_focused_application("remote-test");
    QVERIFY(f.engine->config->set("enabled", true));
    capture_stdout([&] { f.engine->start(); });
    f.hook->press_sequence({"'", "a"});
    QVERIFY(f.hook->wait_idle());
    QVERIFY(f.engine->listener->wait_idle());
    QVERIFY(f.hook->output_log().empty());
    QCOMPARE(f.hook->application_queries(), std::size_t(1));
}

void TestDialogs::settings_excluded_list_kept_only_when_validated() {
    Fixture f;
    f.engine->config->replace_config(ConfigMap::parse(R"({"excluded_apps": ["a.exe", "b"]})"));
    f.env.write_file(QStringLiteral("config.json"), R"({"excluded_apps": ["a.exe", "b"]})");
    WriteCounter writes(f.env.root(), QStringLiteral("config.json"));
    SettingsWindow w(f.window.data(), f.engine.get());
    DialogActor actor([&](QDialog& dialog) {
        auto& list = dynamic_cast<ExcludedAppsWindow&>(dialog);
        list.add_name(QStringLiteral("c"));
        return int(QDialog::Rejected);  // "Annuler", Escape or the title bar
    });
    QTest::mouseClick(w.btn_excluded, Qt::LeftButton);
    QCOMPARE(to_q(w.excluded_apps), (QStringList{"a.exe", "b"}));
    QCOMPARE(w.btn_excluded->text(), QStringLiteral("2 applications : gérer la liste…"));
    w.reject();  // the settings dialog closed without saving
    QCOMPARE(writes.count(), 0);
}

void TestDialogs::excluded_apps_window_edits_the_list() {
    Fixture f(json{{"theme", "dark"}});
    f.hook->set_previous_application("KeePassXC");
    ExcludedAppsWindow w(nullptr, f.engine.get(), {"mstsc.exe", "xfreerdp", "MSTSC", " "});
    QCOMPARE(w.windowTitle(), QStringLiteral("Applications exclues"));
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QVERIFY(!w.windowIcon().isNull());
    QCOMPARE(w.colors, Theme::get_colors(QStringLiteral("dark")));
    // The same application once, blank names left out.
    QCOMPARE(list_texts(w.list), (QStringList{"mstsc.exe", "xfreerdp"}));
    QVERIFY(!w.btn_remove->isEnabled());  // nothing selected
    QVERIFY(!w.btn_add->isEnabled());     // nothing typed

    // Typed names: trimmed, added once whatever their letter case or ".exe".
    w.edit_name->setText(QStringLiteral("  org.remmina.Remmina  "));
    QVERIFY(w.btn_add->isEnabled());
    QTest::keyClick(w.edit_name, Qt::Key_Return);
    QCOMPARE(list_texts(w.list), (QStringList{"mstsc.exe", "xfreerdp", "org.remmina.Remmina"}));
    QVERIFY(w.edit_name->text().isEmpty());
    QCOMPARE(w.result(), 0);  // Enter added the name and closed nothing
    w.edit_name->setText(QStringLiteral("Mstsc"));
    QTest::mouseClick(w.btn_add, Qt::LeftButton);
    QCOMPARE(w.list->count(), 3);
    QCOMPARE(w.list->currentRow(), 0);  // the entry it already is
    QVERIFY(!w.add_name(QStringLiteral("   ")));

    // The application used before the control panel, offered by name.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.btn_add_previous->text(),
             QStringLiteral("Ajouter « KeePassXC », l'application utilisée juste avant"));
    QVERIFY(w.btn_add_previous->isVisible() && w.btn_add_previous->isEnabled());
    QVERIFY(!w.previous_status->isVisible());
    QTest::mouseClick(w.btn_add_previous, Qt::LeftButton);
    QCOMPARE(w.list->item(3)->text(), QStringLiteral("KeePassXC"));
    // On the list now: a line says so, no button that cannot be pressed.
    QVERIFY(!w.btn_add_previous->isVisible());
    QVERIFY(w.previous_status->isVisible());
    QCOMPARE(
        w.previous_status->text(),
        QStringLiteral("« KeePassXC », l'application utilisée juste avant, est dans la liste."));

    // Removing the selected entry.
    w.list->setCurrentRow(1);
    QVERIFY(w.btn_remove->isEnabled());
    QTest::mouseClick(w.btn_remove, Qt::LeftButton);
    QCOMPARE(to_q(w.names()), (QStringList{"mstsc.exe", "org.remmina.Remmina", "KeePassXC"}));
    QVERIFY(!w.btn_remove->isEnabled());

    QTest::mouseClick(w.btn_ok, Qt::LeftButton);
    QCOMPARE(w.result(), int(QDialog::Accepted));
}

void TestDialogs::excluded_apps_window_without_previous_application() {
    Fixture f;
    ExcludedAppsWindow w(nullptr, f.engine.get(), {});
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.list->count(), 0);
    // A state, told by a line of text rather than by a button that cannot be pressed.
    QVERIFY(!w.btn_add_previous->isVisible());
    QVERIFY(w.previous_status->isVisible());
    QCOMPARE(w.previous_status->text(),
             QStringLiteral("Aucune application utilisée juste avant n'est connue."));
    for (const QPushButton* button : w.findChildren<QPushButton*>())
        QVERIFY2(!button->isVisible() || !button->text().startsWith(QStringLiteral("Aucune")),
                 qPrintable(button->text()));
    QTest::mouseClick(w.btn_cancel, Qt::LeftButton);
    QCOMPARE(w.result(), int(QDialog::Rejected));
}

void TestDialogs::excluded_apps_long_names_are_cut_data() { theme_rows(); }

void TestDialogs::excluded_apps_long_names_are_cut() {
    QFETCH(QString, theme);
    Fixture f(json{{"theme", theme.toStdString()}});
    const QString long_name = QStringLiteral(
        "org.example.UnOutilDeBureauADistanceAuNomTresLongPourVoirCeQuiSePasse.Client");
    QString eighty_eight = long_name + QStringLiteral("-1234567890123");
    eighty_eight.truncate(88);
    QCOMPARE(eighty_eight.size(), 88);
    std::vector<std::string> names{eighty_eight.toStdString()};
    for (int i = 0; i < 30; ++i)
        names.push_back("app" + std::to_string(i));
    ExcludedAppsWindow w(nullptr, f.engine.get(), names);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // No horizontal scroll bar: each row is as wide as the list, the long name cut with "…"
    // and whole in its tooltip.
    QVERIFY(!w.list->horizontalScrollBar()->isVisible());
    const int viewport = w.list->viewport()->width();
    for (int row = 0; row < w.list->count(); ++row) {
        const QRect r = w.list->visualRect(w.list->model()->index(row, 0));
        QVERIFY2(
            r.right() < viewport,
            qPrintable(
                QStringLiteral("row %1 ends at %2 of %3").arg(row).arg(r.right()).arg(viewport)));
    }
    QCOMPARE(w.list->item(0)->toolTip(), eighty_eight);
    QCOMPARE(w.list->textElideMode(), Qt::ElideRight);
    QVERIFY(w.list->fontMetrics().horizontalAdvance(eighty_eight) > viewport);
    QCOMPARE(w.names().front(), eighty_eight.toStdString());  // kept whole
    // The vertical bar the 31 rows need, in the program's look: thin, on the list's ground.
    QScrollBar* bar = w.list->verticalScrollBar();
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->width(), 6);
    const QImage shot = bar->grab().toImage();
    QCOMPARE(shot.pixelColor(3, shot.height() - 2), QColor(w.colors.value("bg_input")));
}

void TestDialogs::settings_look_rows_line_up_data() { theme_rows(); }

void TestDialogs::settings_look_rows_line_up() {
    QFETCH(QString, theme);
    Fixture f(json{{"theme", theme.toStdString()}});
    SettingsWindow w(f.window.data(), f.engine.get());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto rect = [&](const QWidget* widget) {
        return QRect(widget->mapTo(&w, QPoint(0, 0)), widget->size());
    };
    auto caption = [&](const QString& text) -> const QLabel* {
        for (const QLabel* label : w.findChildren<QLabel*>())
            if (label->text() == text)
                return label;
        return nullptr;
    };
    // The radio buttons of the three look rows stand in columns.
    const QList<QList<QRadioButton*>> rows{
        {w.radio_simple, w.radio_standard, w.radio_advanced},
        {w.radio_light, w.radio_dark},
        {w.radio_help_small, w.radio_help_med, w.radio_help_large}};
    for (const auto& row : rows)
        for (int column = 0; column < row.size(); ++column)
            QCOMPARE(rect(row[column]).left(), rect(rows[0][column]).left());
    // Each section is as far from the one above as the others.
    const QLabel* display = caption(QStringLiteral("AFFICHAGE"));
    const QLabel* feedback = caption(QStringLiteral("RETOUR UTILISATEUR"));
    const QLabel* typing = caption(QStringLiteral("PENDANT LA FRAPPE"));
    const QLabel* statistics = caption(QStringLiteral("STATISTIQUES"));
    QVERIFY(display && feedback && typing && statistics);
    const int before_display = rect(display).top() - rect(w.chk_tray).bottom();
    const int before_feedback = rect(feedback).top() - rect(w.radio_help_small).bottom();
    const int before_typing = rect(typing).top() - rect(w.chk_discrete).bottom();
    const int before_statistics = rect(statistics).top() - rect(w.btn_shortcuts).bottom();
    QVERIFY2(qAbs(before_feedback - before_display) <= 2 &&
                 qAbs(before_typing - before_display) <= 2 &&
                 qAbs(before_statistics - before_display) <= 2,
             qPrintable(QStringLiteral("%1, %2, %3, %4")
                            .arg(before_display)
                            .arg(before_feedback)
                            .arg(before_typing)
                            .arg(before_statistics)));
    // No large empty band above the bottom row.
    const int empty = rect(w.btn_reset).top() - rect(w.btn_clear_statistics).bottom();
    QVERIFY2(empty <= 60, qPrintable(QString::number(empty)));
}

void TestDialogs::settings_restart_question_data() {
    QTest::addColumn<QString>("stored");      // configuration map, JSON
    QTest::addColumn<QStringList>("clicks");  // radio texts clicked in order
    QTest::addColumn<bool>("asked");
    QTest::newRow("no change") << R"({"ui_mode":"standard","theme":"light"})" << QStringList{}
                               << false;
    QTest::newRow("help size only") << "{}" << QStringList{"Étendue"} << false;
    QTest::newRow("level") << "{}" << QStringList{"Avancée"} << true;
    QTest::newRow("theme") << R"({"theme":"light"})" << QStringList{"Sombre"} << true;
    QTest::newRow("level and back")
        << R"({"ui_mode":"simple"})" << QStringList{"Avancée", "Simplifiée"} << false;
    // An unknown stored value already acts as the one saved in its place: nothing to restart for.
    QTest::newRow("unknown stored level") << R"({"ui_mode":"compact"})" << QStringList{} << false;
    QTest::newRow("unknown stored theme") << R"({"theme":"blue"})" << QStringList{} << false;
}

void TestDialogs::settings_restart_question() {
    QFETCH(QString, stored);
    QFETCH(QStringList, clicks);
    QFETCH(bool, asked);
    Fixture f;
    f.engine->config->replace_config(ConfigMap::parse(stored.toStdString()));
    MessageBoxRecorder boxes;
    boxes.answer = QMessageBox::No;  // "Plus tard"
    RestartRecorder restarts;
    SettingsWindow w(f.window.data(), f.engine.get());
    for (const QString& text : clicks) {
        for (QAbstractButton* b : w.findChildren<QRadioButton*>())
            if (b->text() == text)
                QTest::mouseClick(b, Qt::LeftButton);
    }
    capture_stdout([&] { QTest::mouseClick(w.btn_save, Qt::LeftButton); });

    QCOMPARE(w.result(), int(QDialog::Accepted));
    QCOMPARE(boxes.shown.size(), std::size_t(asked ? 1 : 0));
    if (asked) {
        const auto& s = boxes.shown[0];
        QCOMPARE(s.title, QStringLiteral("Redémarrage requis"));
        QCOMPARE(s.text, QStringLiteral("L'apparence d'OrvaLume a été modifiée.\n"
                                        "Voulez-vous redémarrer l'application maintenant ?"));
        QCOMPARE(s.icon, QMessageBox::Information);
        QCOMPARE(s.parent, f.window.data());
        QCOMPARE(s.yes_text, QStringLiteral("Redémarrer"));
        QCOMPARE(s.no_text, QStringLiteral("Plus tard"));
    }
    QCOMPARE(restarts.starts, 0);  // "Plus tard" restarts nothing
    QVERIFY(restarts.exits.isEmpty());
}

void TestDialogs::settings_restart_question_look_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");  // the theme chosen: the question comes in its look
    QTest::newRow("light to dark") << "light"
                                   << "dark";
    QTest::newRow("dark to light") << "dark"
                                   << "light";
}

void TestDialogs::settings_restart_question_look() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    Fixture f(json{{"theme", from.toStdString()}});
    const Palette colors = Theme::get_colors(to);
    MessageBoxRecorder boxes;
    QImage shot;
    QRect yes, no, text;
    bool modal = false, hand_cursors = false;
    QString text_font;
    dialog_hooks::message_box_runner() = [&](QMessageBox& box) {
        modal = box.isModal();
        box.show();
        if (!QTest::qWaitForWindowExposed(&box))
            return int(QMessageBox::No);
        shot = box.grab().toImage();
        auto in_box = [&](QWidget* b) { return QRect(b->mapTo(&box, QPoint(0, 0)), b->size()); };
        yes = in_box(box.button(QMessageBox::Yes));
        no = in_box(box.button(QMessageBox::No));
        for (QLabel* label : box.findChildren<QLabel*>())
            if (label->text().startsWith(QStringLiteral("L'apparence"))) {
                text = QRect(label->mapTo(&box, QPoint(0, 0)), label->size());
                text_font = label->font().family();
            }
        hand_cursors = box.button(QMessageBox::Yes)->cursor().shape() == Qt::PointingHandCursor &&
                       box.button(QMessageBox::No)->cursor().shape() == Qt::PointingHandCursor;
        box.hide();
        return int(QMessageBox::No);
    };
    RestartRecorder restarts;
    SettingsWindow w(f.window.data(), f.engine.get());
    (to == QLatin1String("dark") ? w.radio_dark : w.radio_light)->setChecked(true);
    capture_stdout([&] { QTest::mouseClick(w.btn_save, Qt::LeftButton); });
    QVERIFY(!shot.isNull());
    QVERIFY(modal);
    QVERIFY(hand_cursors);
    QCOMPARE(restarts.starts, 0);

    // The dialogs' ground, the main button "Redémarrer" and the secondary "Plus tard" as in the
    // settings dialog's bottom row, the text in text_main.
    QCOMPARE(shot.pixelColor(2, 2), QColor(colors["bg_window"]));
    QCOMPARE(shot.pixelColor(yes.left() + 4, yes.center().y()), QColor(colors["primary"]));
    QCOMPARE(shot.pixelColor(no.left() + 4, no.center().y()), QColor(colors["bg_hover"]));
    QVERIFY(yes.right() < no.left() || no.right() < yes.left());
    auto has_ink = [&](const QRect& r, const QColor& ink) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (qAbs(c.red() - ink.red()) + qAbs(c.green() - ink.green()) +
                        qAbs(c.blue() - ink.blue()) <
                    40)
                    return true;
            }
        return false;
    };
    QVERIFY2(!text.isEmpty() && has_ink(text, QColor(colors["text_main"])),
             "the question is not in text_main");
    QVERIFY(has_ink(yes.adjusted(4, 4, -4, -4), QColor("#FFFFFF")));
    QVERIFY(has_ink(no.adjusted(4, 4, -4, -4), QColor(colors["text_main"])));
    QCOMPARE(text_font, QStringLiteral("Inter"));
}

void TestDialogs::settings_restart_starts_same_command_and_exits() {
    Fixture f;
    capture_stdout([&] { f.engine->start(); });
    QVERIFY(f.engine->listener->is_running());
    MessageBoxRecorder boxes;
    boxes.answer = QMessageBox::Yes;
    RestartRecorder restarts;
    // When the new instance starts, this one's tray icon has already gone (else Windows shows a
    // second one beside the new instance's until the mouse passes over it) and its engine has
    // stopped.
    bool icon_shown_at_start = true, engine_running_at_start = true;
    restarts.at_start = [&] {
        icon_shown_at_start = f.window->tray_icon->tray->isVisible();
        engine_running_at_start = f.engine->listener->is_running();
    };
    QVERIFY(f.window->tray_icon->tray->isVisible());
    SettingsWindow w(f.window.data(), f.engine.get());
    w.radio_dark->setChecked(true);
    capture_stdout([&] { QTest::mouseClick(w.btn_save, Qt::LeftButton); });

    QCOMPARE(boxes.shown.size(), std::size_t(1));
    QVERIFY(!f.engine->listener->is_running());
    QCOMPARE(restarts.starts, 1);
    QVERIFY(!icon_shown_at_start);
    QVERIFY(!engine_running_at_start);
    // Development build: the command that started this process, repeated as it was.
    const QStringList args = QCoreApplication::arguments();
    QCOMPARE(restarts.program, args.first());
    QCOMPARE(restarts.arguments, args.mid(1));
    QCOMPARE(restarts.exits, QList<int>{0});
    QCOMPARE(f.user_file().value("theme").toString(), QStringLiteral("dark"));

    // The entry point keeps the command line as given, Qt's own options included (Qt takes
    // those out of arguments()); a restart repeats that one.
    const QStringList given{QStringLiteral("./orvalume"), QStringLiteral("-style"),
                            QStringLiteral("Fusion"), QStringLiteral("--x")};
    qApp->setProperty(ORIGINAL_ARGUMENTS_PROPERTY, given);
    const auto [program, arguments] = SettingsWindow::restart_command();
    qApp->setProperty(ORIGINAL_ARGUMENTS_PROPERTY, QVariant());
    QCOMPARE(program, given.first());
    QCOMPARE(arguments, given.mid(1));
}

void TestDialogs::settings_clear_statistics_asks_first() {
    Fixture f;
    MessageBoxRecorder boxes;
    StatisticsStore& stats = *f.engine->statistics;
    stats.record("Espagnol");
    stats.record("Allemand");
    QVERIFY(stats.save().ok);
    const QString file = stats.path();
    QVERIFY(QFileInfo::exists(file));
    SettingsWindow w(f.window.data(), f.engine.get());
    QCOMPARE(w.btn_clear_statistics->text(), QStringLiteral("Effacer les statistiques"));

    // Asked first; "Annuler" (also Enter) keeps every count.
    boxes.answer = QMessageBox::Cancel;
    QTest::mouseClick(w.btn_clear_statistics, Qt::LeftButton);
    QCOMPARE(boxes.shown.size(), std::size_t(1));
    QCOMPARE(boxes.shown.front().title, QStringLiteral("Effacer les statistiques"));
    QCOMPARE(boxes.shown.front().parent, &w);
    QCOMPARE(boxes.shown.front().yes_text, QStringLiteral("Effacer"));
    QCOMPARE(boxes.shown.front().default_text, QStringLiteral("Annuler"));
    QCOMPARE(stats.total(), qint64(2));
    QVERIFY(QFileInfo::exists(file));

    boxes.answer = QMessageBox::Yes;
    QTest::mouseClick(w.btn_clear_statistics, Qt::LeftButton);
    QCOMPARE(boxes.shown.size(), std::size_t(2));
    QCOMPARE(stats.total(), qint64(0));
    QVERIFY(!QFileInfo::exists(file));
    QCOMPARE(w.result(), 0);                                // the dialog stays open
    QVERIFY(!f.env.exists(QStringLiteral("config.json")));  // and no setting is written
}

void TestDialogs::settings_reset_asks_then_leaves_empty_object() {
    Fixture f;
    MessageBoxRecorder boxes;
    {
        SettingsWindow w(f.window.data(), f.engine.get());
        w.chk_startup->setChecked(true);
        capture_stdout([&] { QTest::mouseClick(w.btn_save, Qt::LeftButton); });
    }
    const QString entry = f.env.appdata() + QStringLiteral("/autostart/OrvaLume.desktop");
    QVERIFY(QFileInfo::exists(entry));

    const QByteArray saved = f.user_bytes();
    SettingsWindow w(f.window.data(), f.engine.get());
    QVERIFY(w.chk_startup->isChecked());

    // Asked first, saying what goes; "Annuler" (also Enter) keeps everything.
    boxes.answer = QMessageBox::Cancel;
    QTest::mouseClick(w.btn_reset, Qt::LeftButton);
    QCOMPARE(boxes.shown.size(), std::size_t(1));
    const auto& asked = boxes.shown.front();
    QCOMPARE(asked.title, QStringLiteral("Réinitialiser les paramètres"));
    QCOMPARE(asked.parent, &w);
    QCOMPARE(asked.icon, QMessageBox::Warning);
    QCOMPARE(asked.yes_text, QStringLiteral("Réinitialiser"));
    QCOMPARE(asked.default_text, QStringLiteral("Annuler"));
    for (const char* lost : {"applications sans remplacement", "langue", "assistant de bienvenue"})
        QVERIFY2(asked.informative.contains(QString::fromUtf8(lost)), lost);
    QCOMPARE(f.user_bytes(), saved);
    QCOMPARE(w.result(), 0);

    boxes.answer = QMessageBox::Yes;
    const QStringList out = capture_stdout([&] { QTest::mouseClick(w.btn_reset, Qt::LeftButton); });
    QVERIFY(out.isEmpty());
    QCOMPARE(boxes.shown.size(), std::size_t(2));
    QCOMPARE(f.user_bytes(), QByteArray("{}"));
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QVERIFY(QFileInfo::exists(entry));  // the start-up entry is not touched

    // Until the next start every reader falls back to its own default.
    SettingsWindow after(f.window.data(), f.engine.get());
    QVERIFY(!after.chk_startup->isChecked());
    QVERIFY(after.chk_tray->isChecked());
    QCOMPARE(after.group_level->checkedButton(), after.radio_standard);
}

void TestDialogs::settings_write_failure_keeps_dialog_open() {
    Fixture f;
    MessageBoxRecorder boxes;
    RestartRecorder restarts;
    f.make_config_unwritable();
    const QString path = f.engine->config->user_config_path;

    SettingsWindow w(f.window.data(), f.engine.get());
    w.show();
    w.chk_startup->setChecked(true);
    w.radio_dark->setChecked(true);
    const QStringList out = capture_stdout([&] { QTest::mouseClick(w.btn_save, Qt::LeftButton); });
    QVERIFY(out.isEmpty());  // the later steps (the start-up entry) did not run
    QCOMPARE(boxes.shown.size(), std::size_t(1));
    QCOMPARE(boxes.shown[0].icon, QMessageBox::Warning);
    QVERIFY(boxes.shown[0].text.contains(path));
    QVERIFY(boxes.shown[0].informative.size() > QStringLiteral("Raison : ").size());
    QVERIFY(w.isVisible());
    QCOMPARE(w.result(), 0);
    QVERIFY(!f.window->check_startup->isChecked());
    QVERIFY(!QFileInfo::exists(f.env.appdata() + QStringLiteral("/autostart/OrvaLume.desktop")));
    QCOMPARE(restarts.starts, 0);

    QTest::mouseClick(w.btn_reset, Qt::LeftButton);
    QCOMPARE(boxes.shown.size(), std::size_t(2));
    QCOMPARE(boxes.shown[1].icon, QMessageBox::Warning);
    QVERIFY(w.isVisible());
    QCOMPARE(w.result(), 0);
}

void TestDialogs::settings_not_shown_without_startup_folder() {
    Fixture f;
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME"), home = qgetenv("HOME");
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("HOME");
    bool shown = true;
    const QStringList out =
        capture_stdout([&] { shown = SettingsWindow::open(f.window.data(), f.engine.get()); });
    qputenv("XDG_CONFIG_HOME", xdg);
    qputenv("HOME", home);
    QVERIFY(!shown);
    QCOMPARE(out.size(), 1);
    QVERIFY2(out[0].startsWith(QStringLiteral("[Erreur Startup] : ")), qPrintable(out[0]));
    QVERIFY(f.window->findChildren<SettingsWindow*>().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Welcome wizard

void TestDialogs::welcome_stores_defaults_at_once() {
    Fixture f(json{{"language", "Allemand"}, {"layout", "QWERTY"}, {"first_run_done", false}});
    QCOMPARE(f.window->lang_combo->currentText(), QStringLiteral("Allemand"));
    QVERIFY(f.window->radio_qwerty->isChecked());
    WelcomeWindow w(f.window.data(), f.engine.get());
    QCOMPARE(w.windowModality(), Qt::ApplicationModal);
    QCOMPARE(w.windowTitle(), QStringLiteral("Assistant OrvaLume"));
    QCOMPARE(w.size(), QSize(650, 360));
    QCOMPARE(w.lang_combo->currentText(), QStringLiteral("Espagnol"));
    QVERIFY(w.btn_azerty->isChecked());

    capture_stdout([&] { QTest::mouseClick(w.btn_continue, Qt::LeftButton); });
    const QJsonObject u = f.user_file();
    QCOMPARE(u.value("language").toString(), QStringLiteral("Espagnol"));
    QCOMPARE(u.value("layout").toString(), QStringLiteral("AZERTY"));
    QCOMPARE(u.value("first_run_done").toBool(), true);
    QCOMPARE(QString::fromStdString(f.engine->language_manager->current_language_name()),
             QStringLiteral("Espagnol"));
    QVERIFY(!f.engine->language_manager->get_replacements()->empty());
    QCOMPARE(f.window->lang_combo->currentText(), QStringLiteral("Espagnol"));
    QVERIFY(f.window->radio_azerty->isChecked());
    QCOMPARE(w.result(), int(QDialog::Accepted));
}

void TestDialogs::welcome_writes_each_key_once_data() {
    QTest::addColumn<QString>("language");  // what the main window shows
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("choose_language");
    QTest::addColumn<bool>("choose_qwerty");
    QTest::addColumn<int>("writes");
    QTest::newRow("already shown") << "Espagnol"
                                   << "AZERTY"
                                   << "Espagnol" << false << 3;
    QTest::newRow("already shown, other choice") << "Italien"
                                                 << "QWERTY"
                                                 << "Italien" << true << 3;
    QTest::newRow("language differs") << "Allemand"
                                      << "AZERTY"
                                      << "Espagnol" << false << 4;
    QTest::newRow("layout differs") << "Espagnol"
                                    << "QWERTY"
                                    << "Espagnol" << false << 4;
    QTest::newRow("both differ") << "Allemand"
                                 << "QWERTY"
                                 << "Français" << false << 5;
}

void TestDialogs::welcome_writes_each_key_once() {
    QFETCH(QString, language);
    QFETCH(QString, layout);
    QFETCH(QString, choose_language);
    QFETCH(bool, choose_qwerty);
    QFETCH(int, writes);
    Fixture f(json{{"language", language.toStdString()},
                   {"layout", layout.toStdString()},
                   {"first_run_done", false}});
    WelcomeWindow w(f.window.data(), f.engine.get());
    w.lang_combo->setCurrentText(choose_language);
    if (choose_qwerty)
        w.btn_qwerty->setChecked(true);
    f.env.write_file(QStringLiteral("config.json"), "{}");
    WriteCounter counter(f.env.root(), QStringLiteral("config.json"));
    capture_stdout([&] { QTest::mouseClick(w.btn_continue, Qt::LeftButton); });
    QCOMPARE(counter.count(), writes);
    QCOMPARE(f.user_file().value("language").toString(), choose_language);
    QCOMPARE(f.user_file().value("layout").toString(),
             choose_qwerty ? QStringLiteral("QWERTY") : QStringLiteral("AZERTY"));
    QCOMPARE(f.window->lang_combo->currentText(), choose_language);
    QCOMPARE(f.window->radio_qwerty->isChecked(), choose_qwerty);
}

void TestDialogs::welcome_simple_mode() {
    Fixture f(json{{"ui_mode", "simple"}, {"language", "Italien"}, {"first_run_done", false}});
    QVERIFY(!f.window->radio_azerty);
    WelcomeWindow w(f.window.data(), f.engine.get());
    w.lang_combo->setCurrentText(QStringLiteral("Portugais"));
    w.btn_qwerty->setChecked(true);
    capture_stdout([&] { QTest::mouseClick(w.btn_continue, Qt::LeftButton); });
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QCOMPARE(f.window->lang_combo->currentText(), QStringLiteral("Portugais"));
    QCOMPARE(f.user_file().value("layout").toString(), QStringLiteral("QWERTY"));
    QCOMPARE(f.user_file().value("first_run_done").toBool(), true);
}

void TestDialogs::welcome_write_failure_keeps_wizard_open() {
    Fixture f(json{{"language", "Allemand"}, {"first_run_done", false}});
    MessageBoxRecorder boxes;
    f.make_config_unwritable();
    WelcomeWindow w(f.window.data(), f.engine.get());
    w.show();
    capture_stdout([&] { QTest::mouseClick(w.btn_continue, Qt::LeftButton); });
    QCOMPARE(boxes.shown.size(), std::size_t(1));
    QCOMPARE(boxes.shown[0].icon, QMessageBox::Warning);
    QVERIFY(boxes.shown[0].text.contains(f.engine->config->user_config_path));
    QVERIFY(w.isVisible());
    QCOMPARE(w.result(), 0);
    // Later steps did not run: the language stays, the main window is unchanged.
    QCOMPARE(QString::fromStdString(f.engine->language_manager->current_language_name()),
             QStringLiteral("Allemand"));
    QCOMPARE(f.window->lang_combo->currentText(), QStringLiteral("Allemand"));
}

// ---------------------------------------------------------------------------------------------
// Installed languages

void TestDialogs::languages_grid_and_states_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("file");  // file replaced ("" none; "-" = no directory at all)
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<bool>>("installed");
    const QList<bool> all{true, true, true, true, true};
    QTest::newRow("shipped") << "light"
                             << "" << QByteArray() << all;
    QTest::newRow("shipped, dark") << "dark"
                                   << "" << QByteArray() << all;
    QTest::newRow("no languages directory")
        << "light"
        << "-" << QByteArray() << QList<bool>{false, false, false, false, false};
    QTest::newRow("invalid JSON") << "light"
                                  << "spanish.json" << QByteArray("{\"name\": \"Espagnol\", ")
                                  << QList<bool>{false, true, true, true, true};
    QTest::newRow("empty replacements")
        << "dark"
        << "german.json" << QByteArray(R"({"name": "Allemand", "replacements": {}})")
        << QList<bool>{true, false, true, true, true};
    QTest::newRow("no replacements") << "light"
                                     << "italian.json" << QByteArray(R"({"name": "Italien"})")
                                     << QList<bool>{true, true, false, true, true};
    QTest::newRow("name differs") << "light"
                                  << "portuguese.json"
                                  << QByteArray(
                                         R"({"name": "Brésilien", "replacements": {"~a": "ã"}})")
                                  << all;
    QTest::newRow("byte-order mark")
        << "light"
        << "french.json"
        << QByteArray("\xEF\xBB\xBF{\"name\": \"Français\", \"replacements\": {\"'e\": \"é\"}}")
        << QList<bool>{true, true, true, true, false};
}

void TestDialogs::languages_grid_and_states() {
    QFETCH(QString, theme);
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QList<bool>, installed);
    Fixture f(json{{"theme", theme.toStdString()}});
    if (file == QLatin1String("-"))
        QVERIFY(QDir(f.env.languages_dir()).removeRecursively());
    else if (!file.isEmpty())
        f.env.write_file(QStringLiteral("src/languages/") + file, content);
    const Palette c = Theme::get_colors(theme);

    LanguagesWindow w(f.window.data(), f.engine.get());
    QCOMPARE(w.windowTitle(), QStringLiteral("Langues installées"));
    QCOMPARE(w.size(), QSize(680, 640));
    const QStringList names{"Espagnol", "Allemand", "Italien", "Portugais", "Français"};
    const QStringList files{"spanish.json", "german.json", "italian.json", "portuguese.json",
                            "french.json"};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(w.check_if_installed(files[i]), installed[i]);
        QLayoutItem* item = w.grid->itemAtPosition(i / 3, i % 3);
        QVERIFY(item && item->widget());
        QStringList texts;
        for (auto* l : item->widget()->findChildren<QLabel*>())
            texts << l->text();
        QVERIFY2(texts.contains(names[i]), qPrintable(texts.join('|')));
        QVERIFY(texts.contains(installed[i] ? QStringLiteral("✓ Installé")
                                            : QStringLiteral("Non installé")));
        QVERIFY(!texts.contains(installed[i] ? QStringLiteral("Non installé")
                                             : QStringLiteral("✓ Installé")));
        const QString style = item->widget()->styleSheet();
        QVERIFY2(style.contains(installed[i] ? c["bg_card"] : c["bg_window"]), qPrintable(style));
        QVERIFY(style.contains(QStringLiteral("1px solid ") +
                               (installed[i] ? c["primary"] : c["border"])));
    }
    // The card of the user's own languages folder: second row, third column.
    QLayoutItem* folder = w.grid->itemAtPosition(1, 2);
    QVERIFY(folder);
    QCOMPARE(folder->widget(), w.own_folder_card);
    // The hint says what the switches do, and the order the tables are matched in.
    QStringList hints;
    for (const QLabel* label : w.hint_row->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            hints << label->text();
    QCOMPARE(hints.size(), 1);
    QVERIFY(hints[0].startsWith(QStringLiteral("Cochez « En plus » pour écrire dans plusieurs")));
    // A close button of its own, as the other dialogs have; Enter presses it.
    QPushButton* close = nullptr;
    for (QPushButton* button : w.findChildren<QPushButton*>())
        if (button->text() == QLatin1String("Fermer"))
            close = button;
    QVERIFY(close);
    QVERIFY(close->isDefault());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(!w.isVisible());
    QCOMPARE(w.result(), int(QDialog::Accepted));

    // The hint row has its own look in both themes, not the tip box's.
    const QString hint = w.hint_row->styleSheet();
    QVERIFY(hint.contains(c["bg_input"]));
    QVERIFY(hint.contains(QStringLiteral("1px solid ") + c["border"]));
    QVERIFY(!hint.contains(theme::tip_box_background(theme)));
}

// ---------------------------------------------------------------------------------------------
// About

void TestDialogs::about_window_data() { theme_rows(); }

void TestDialogs::about_window() {
    QFETCH(QString, theme);
    Fixture f(json{{"theme", theme.toStdString()}});
    AboutWindow w(f.window.data(), QString::fromLatin1(MainWindow::CURRENT_VERSION));
    QCOMPARE(w.windowTitle(), QStringLiteral("À propos"));
    QCOMPARE(w.size(), QSize(420, 430));
    QCOMPARE(w.lbl_version->text(), QStringLiteral("Version 1.2.1"));
    QCOMPARE(w.theme_name, theme);
    QVERIFY(w.tip_box->styleSheet().contains(theme::tip_box_background(theme)));

    // The build's web-site address, whatever it is (https, or a loopback http address for a
    // local stand-in).
    const QUrl site = AboutWindow::website_url();
    QVERIFY2(site.isValid() && !site.host().isEmpty(), qPrintable(site.toString()));
    QVERIFY(w.lbl_link->openExternalLinks());
    QVERIFY(w.lbl_link->text().contains(QStringLiteral("href=\"%1\"").arg(site.toString())));
    QVERIFY(w.lbl_link->text().contains(QStringLiteral(">%1</a>").arg(site.host())));

    UrlCatcher catcher;
    for (const char* scheme : {"https", "http"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "handle");
    w.show();
    QTest::mouseClick(w.btn_contact, Qt::LeftButton);
    QTest::mouseClick(w.btn_contact, Qt::LeftButton);
    for (const char* scheme : {"https", "http"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    QString base = site.toString();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl contact(base + QStringLiteral("/contact/"));
    QCOMPARE(catcher.urls, (QList<QUrl>{contact, contact}));
    QVERIFY(w.isVisible());
}

QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
