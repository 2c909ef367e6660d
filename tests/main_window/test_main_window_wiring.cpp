// How the main window opens the other windows: the first-run wizard and the update check with
// their timers, the update notice, the cheat sheet (modeless, single), the settings, installed
// languages and About dialogs (modal), and the hotkey while a modal dialog runs. Offscreen, with
// the scripted keyboard hook and a local HTTP server in place of the update service.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "../updater/http_script_server.h"
#include "core/engine.h"
#include "gui/about_window.h"
#include "gui/help_window.h"
#include "gui/languages_window.h"
#include "gui/main_window.h"
#include "gui/settings_window.h"
#include "gui/update_window.h"
#include "gui/welcome.h"
#include "main_window_fixture.h"
#include "platform/scripted_keyboard_hook.h"
#include "test_env.h"
#include "tray/tray_icon.h"
#include "update/updater.h"

using json = nlohmann::ordered_json;
using main_window_test::Fixture;

namespace {

const QByteArray API_TARGET = "/api/check_update.php?resource_id=11";
const char* HOTKEY = "ctrl+shift+e";

QByteArray update_answer(const QByteArray& version, const QByteArray& url,
                         const QByteArray& notes) {
    const json body{{"success", true},
                    {"latest_version", version.toStdString()},
                    {"download_url", url.toStdString()},
                    {"changelog", notes.toStdString()}};
    return HttpScriptServer::response(200, "OK", QByteArray::fromStdString(body.dump()));
}

// Watches QApplication::activeModalWidget() from a 10 ms timer on the GUI thread, so it also
// runs inside a dialog's own event loop, and hands each newly active modal widget to `on_modal`
// once, which closes it (now or from a timer). Anything still modal after 8 s is rejected so
// that a wrong wiring fails the test instead of hanging it.
class ModalWatcher : public QObject {
public:
    struct Seen {
        QPointer<QWidget> widget;
        QByteArray class_name;
        qint64 at_ms = 0;
        QWidget* parent = nullptr;
        bool object_on_gui_thread = false;
    };
    using Handler = std::function<void(QWidget* modal)>;

    explicit ModalWatcher(Handler on_modal = {}) : on_modal_(std::move(on_modal)) {
        clock.start();
        connect(&timer_, &QTimer::timeout, this, &ModalWatcher::poll);
        timer_.start(10);
    }

    // Called at every tick (the same 10 ms timer), for bookkeeping of the test.
    std::function<void()> on_tick;
    QElapsedTimer clock;
    std::vector<Seen> seen;

    int count_of(const char* class_name) const {
        int n = 0;
        for (const Seen& s : seen)
            n += s.class_name == class_name;
        return n;
    }
    const Seen* first_of(const char* class_name) const {
        for (const Seen& s : seen)
            if (s.class_name == class_name)
                return &s;
        return nullptr;
    }

private:
    void poll() {
        if (on_tick)
            on_tick();
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            current_ = nullptr;
            return;
        }
        if (modal == current_) {
            if (opened_.elapsed() > 8000)
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
            return;
        }
        current_ = modal;
        opened_.start();
        seen.push_back(Seen{modal, modal->metaObject()->className(), clock.elapsed(),
                            modal->parentWidget(),
                            modal->thread() == QCoreApplication::instance()->thread()});
        if (on_modal_)
            on_modal_(modal);
        else if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    }

    Handler on_modal_;
    QTimer timer_;
    QPointer<QWidget> current_;
    QElapsedTimer opened_;
};

// Whether the desktop has a notification area, for the length of a test (offscreen has none).
struct NotificationArea {
    explicit NotificationArea(bool present) {
        TrayIcon::availability_check() = [present] { return present; };
    }
    ~NotificationArea() { TrayIcon::availability_check() = {}; }
};

bool has_label(const QWidget* root, const QString& text) {
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->text() == text)
            return true;
    return false;
}

}  // namespace

class TestMainWindowWiring : public QObject {
    Q_OBJECT
    std::unique_ptr<HttpScriptServer> server;

private slots:
    void init();
    void cleanup();
    void first_run_wizard_holds_back_the_update_check();
    void first_run_shows_the_control_panel_when_minimised();
    void update_check_after_first_run_data();
    void update_check_after_first_run();
    void cheat_sheet_is_single_and_rebuilt();
    void buttons_open_modal_dialogs_data();
    void buttons_open_modal_dialogs();
    void simple_mode_has_no_languages_or_about_entry();
    void hotkey_toggles_while_settings_are_open();
};

// Every window of a test checks for updates against this test's own server (which answers 404
// unless a test routes the update API).
void TestMainWindowWiring::init() {
    server = std::make_unique<HttpScriptServer>();
    QVERIFY(server->isListening());
    Updater::set_default_website_url(server->base_url());
}

void TestMainWindowWiring::cleanup() {
    Updater::set_default_website_url(QString());
    server.reset();
}

// ---------------------------------------------------------------------------------------------

void TestMainWindowWiring::first_run_wizard_holds_back_the_update_check() {
    // Were the update check to run, it would find a newer version.
    server->route(API_TARGET,
                  HttpScriptServer::answer(update_answer("9.0.0", "https://example.org/dl", "n")));
    Fixture f(json{{"first_run_done", false}}, false);

    bool switch_on_while_open = false;
    qsizetype requests_while_open = -1;
    bool wizard_closed = false;
    ModalWatcher* watcher_ptr = nullptr;
    ModalWatcher watcher([&](QWidget* modal) {
        auto* wizard = qobject_cast<WelcomeWindow*>(modal);
        if (!wizard) {
            qobject_cast<QDialog*>(modal)->reject();
            return;
        }
        // The hotkey still toggles while the wizard runs its own loop.
        f.hook->trigger_hotkey(HOTKEY);
        // Left open past the 2000 ms update timer, then confirmed (first_run_done becomes true).
        const qint64 close_at = 2300 - watcher_ptr->clock.elapsed();
        QTimer::singleShot(std::max<qint64>(close_at, 0), wizard, [&, wizard] {
            switch_on_while_open = f.window->switch_->isChecked();
            requests_while_open = server->requests.size();
            wizard->btn_continue->click();
            wizard_closed = true;
        });
    });
    watcher_ptr = &watcher;
    f.make();
    const qint64 built_at = watcher.clock.elapsed();

    QTRY_VERIFY_WITH_TIMEOUT(wizard_closed, 10000);
    QCOMPARE(watcher.count_of("WelcomeWindow"), 1);
    const ModalWatcher::Seen* seen = watcher.first_of("WelcomeWindow");
    QVERIFY2(seen->at_ms >= 150, qPrintable(QString::number(seen->at_ms)));
    QVERIFY2(seen->at_ms - built_at < 1500, qPrintable(QString::number(seen->at_ms - built_at)));
    QCOMPARE(seen->parent, f.window.data());
    QVERIFY(switch_on_while_open);

    QCOMPARE(requests_while_open, qsizetype(0));
    QVERIFY(f.engine->config->get(settings::FIRST_RUN_DONE));
    // The check belonged to the 2000 ms timer: confirming the wizard later does not start one.
    QTest::qWait(400);
    QCOMPARE(server->requests.size(), qsizetype(0));
    QCOMPARE(watcher.seen.size(), std::size_t(1));
    QVERIFY(f.hook->errors().empty());
}

void TestMainWindowWiring::first_run_shows_the_control_panel_when_minimised() {
    NotificationArea area(true);
    Fixture f(json{{"first_run_done", false}}, false);
    bool panel_shown = false;
    QWidget* parent = nullptr;
    ModalWatcher watcher([&](QWidget* modal) {
        if (qobject_cast<WelcomeWindow*>(modal)) {
            parent = modal->parentWidget();
            panel_shown = f.app->main_window() && f.app->main_window()->isVisible();
        }
        qobject_cast<QDialog*>(modal)->reject();
    });
    f.start({true});
    QVERIFY(!f.app->main_window());
    QTRY_VERIFY_WITH_TIMEOUT(watcher.count_of("WelcomeWindow") == 1, 5000);
    QVERIFY(panel_shown);
    QCOMPARE(parent, f.app->main_window());
}

void TestMainWindowWiring::update_check_after_first_run_data() {
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<bool>("notice");
    QTest::addColumn<bool>("window");  // the control panel built (else started minimised)
    QTest::newRow("newer version") << QByteArray("1.10.0") << true << true;
    QTest::newRow("same version") << QByteArray("1.2.1") << false << true;
    QTest::newRow("newer version, no control panel") << QByteArray("1.10.0") << true << false;
}

void TestMainWindowWiring::update_check_after_first_run() {
    QFETCH(QByteArray, version);
    QFETCH(bool, notice);
    QFETCH(bool, window);
    NotificationArea area(true);
    const QByteArray url = "https://example.org/telechargements/orvalume-setup.exe";
    const QByteArray notes = "Nouvelles langues\nCorrections <b>diverses</b>";
    server->route(API_TARGET, HttpScriptServer::answer(update_answer(version, url, notes)));
    Fixture f(json{{"first_run_done", true}}, false);

    QString version_text, notes_text, download_url;
    bool handled_on_gui_thread = false;
    qint64 first_request_at = -1;
    ModalWatcher* watcher_ptr = nullptr;
    ModalWatcher watcher([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<UpdateWindow*>(modal)) {
            version_text = dialog->version_label->text();
            notes_text = dialog->notes_label ? dialog->notes_label->text() : QString();
            download_url = dialog->download_url;
            handled_on_gui_thread =
                QThread::currentThread() == QCoreApplication::instance()->thread();
        }
        qobject_cast<QDialog*>(modal)->reject();
    });
    watcher_ptr = &watcher;
    watcher.on_tick = [&] {
        if (first_request_at < 0 && !server->requests.isEmpty())
            first_request_at = watcher_ptr->clock.elapsed();
    };
    if (window)
        f.make();
    else
        f.start({true});

    QTRY_VERIFY_WITH_TIMEOUT(first_request_at >= 0, 8000);
    QVERIFY2(first_request_at >= 1900, qPrintable(QString::number(first_request_at)));
    QCOMPARE(server->requests.front().target, API_TARGET);
    if (notice) {
        QTRY_VERIFY_WITH_TIMEOUT(watcher.count_of("UpdateWindow") == 1, 5000);
        const ModalWatcher::Seen* seen = watcher.first_of("UpdateWindow");
        QVERIFY(seen->object_on_gui_thread);
        QVERIFY(handled_on_gui_thread);
        // Over the control panel when it exists; alone, without building it, when not.
        QCOMPARE(seen->parent, window ? f.window.data() : nullptr);
        QCOMPARE(f.app->main_window() != nullptr, window);
        QCOMPARE(version_text, QStringLiteral("La version %1 de OrvaLume est disponible.")
                                   .arg(QString::fromUtf8(version)));
        QCOMPARE(notes_text, QString::fromUtf8(notes));
        QCOMPARE(download_url, QString::fromUtf8(url));
    }
    QTest::qWait(notice ? 300 : 600);
    QCOMPARE(server->requests.size(), qsizetype(1));
    QCOMPARE(watcher.count_of("UpdateWindow"), notice ? 1 : 0);
    QCOMPARE(watcher.count_of("WelcomeWindow"), 0);
    QCOMPARE(watcher.seen.size(), std::size_t(notice ? 1 : 0));
}

// ---------------------------------------------------------------------------------------------

void TestMainWindowWiring::cheat_sheet_is_single_and_rebuilt() {
    Fixture f;
    MainWindow& w = *f.window;
    ModalWatcher watcher;  // rejects anything modal; nothing should be
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    w.btn_help->click();
    QPointer<HelpWindow> first = w.help_window;
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QCOMPARE(first->parentWidget(), &w);
    QVERIFY(!first->isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(first->windowTitle(), QStringLiteral("Rappel des touches - Espagnol"));
    QVERIFY(!has_label(first, QStringLiteral("ß")));

    // A second click while it is visible brings the same sheet to the front.
    w.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &w);
    w.btn_help->click();
    QCOMPARE(w.help_window.data(), first.data());
    QCOMPARE(w.findChildren<HelpWindow*>().size(), qsizetype(1));
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(first.data()));

    // Closed, then opened again after a language change: a new sheet of that language.
    first->close();
    QTRY_VERIFY(!first || !first->isVisible());
    w.lang_combo->setCurrentText(QStringLiteral("Allemand"));
    w.btn_help->click();
    QPointer<HelpWindow> second = w.help_window;
    QVERIFY(second);
    QVERIFY(second.data() != first.data());
    QVERIFY(second->isVisible());
    QCOMPARE(second->windowTitle(), QStringLiteral("Rappel des touches - Allemand"));
    QVERIFY(has_label(second, QStringLiteral("ß")));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int visible_sheets = 0;
    for (const HelpWindow* sheet : w.findChildren<HelpWindow*>())
        visible_sheets += sheet->isVisible();
    QCOMPARE(visible_sheets, 1);
    QVERIFY(watcher.seen.empty());
}

// ---------------------------------------------------------------------------------------------

void TestMainWindowWiring::buttons_open_modal_dialogs_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("dialog_class");
    QTest::newRow("settings, standard") << "standard"
                                        << "settings" << QByteArray("SettingsWindow");
    QTest::newRow("settings, simple") << "simple"
                                      << "settings" << QByteArray("SettingsWindow");
    QTest::newRow("installed languages") << "standard"
                                         << "languages" << QByteArray("LanguagesWindow");
    QTest::newRow("version link, advanced") << "advanced"
                                            << "version" << QByteArray("AboutWindow");
}

void TestMainWindowWiring::buttons_open_modal_dialogs() {
    QFETCH(QString, mode);
    QFETCH(QString, button);
    QFETCH(QByteArray, dialog_class);

    Fixture f(json{{"ui_mode", mode.toStdString()}});
    MainWindow& w = *f.window;
    QPushButton* target = button == QLatin1String("settings")    ? w.btn_settings
                          : button == QLatin1String("languages") ? w.btn_langs
                                                                 : w.lbl_version;
    QVERIFY(target);

    QString about_version_line;
    ModalWatcher watcher([&](QWidget* modal) {
        if (auto* about = qobject_cast<AboutWindow*>(modal))
            about_version_line = about->lbl_version->text();
        qobject_cast<QDialog*>(modal)->reject();
    });

    target->click();
    // The click returns only once the dialog has closed: it ran modally, in its own loop.
    QCOMPARE(watcher.seen.size(), std::size_t(1));
    const ModalWatcher::Seen& seen = watcher.seen.front();
    QCOMPARE(seen.class_name, dialog_class);
    QCOMPARE(seen.parent, &w);
    QVERIFY(seen.object_on_gui_thread);
    if (dialog_class == "AboutWindow")
        QCOMPARE(about_version_line, QStringLiteral("Version 1.2.1"));
    // Built for this opening only.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(seen.widget.isNull());

    // A second opening shows a dialog again.
    target->click();
    QCOMPARE(watcher.seen.size(), std::size_t(2));
    QCOMPARE(watcher.seen.back().class_name, dialog_class);
}

void TestMainWindowWiring::simple_mode_has_no_languages_or_about_entry() {
    Fixture f(json{{"ui_mode", "simple"}});
    MainWindow& w = *f.window;
    QCOMPARE(w.btn_langs, nullptr);
    QCOMPARE(w.lbl_version, nullptr);
    for (const QPushButton* button : w.findChildren<QPushButton*>()) {
        QVERIFY2(!button->text().contains(QStringLiteral("Langues")), qPrintable(button->text()));
        QVERIFY2(!button->text().contains(QStringLiteral("Version")), qPrintable(button->text()));
    }
}

// ---------------------------------------------------------------------------------------------

void TestMainWindowWiring::hotkey_toggles_while_settings_are_open() {
    Fixture f;
    MainWindow& w = *f.window;
    QVERIFY(!w.switch_->isChecked());

    bool toggled_while_open = false;
    bool triggered = false;
    ModalWatcher watcher([&](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (!qobject_cast<SettingsWindow*>(modal)) {
            dialog->reject();
            return;
        }
        triggered = f.hook->trigger_hotkey(HOTKEY);
        auto* poll = new QTimer(dialog);
        auto* clock = new QElapsedTimer;
        clock->start();
        connect(poll, &QTimer::timeout, dialog, [&, dialog, poll, clock] {
            if (w.switch_->isChecked() || clock->elapsed() > 3000) {
                toggled_while_open = w.switch_->isChecked() && dialog->isVisible();
                poll->stop();
                delete clock;
                dialog->reject();
            }
        });
        poll->start(10);
    });

    w.btn_settings->click();
    QCOMPARE(watcher.count_of("SettingsWindow"), 1);
    QVERIFY(triggered);
    QVERIFY(toggled_while_open);
    QVERIFY(f.running());
    QVERIFY(is_truthy(f.engine->config->get("enabled")));  // stored
    QVERIFY(f.hook->errors().empty());
}

// ---------------------------------------------------------------------------------------------

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setStyle(QStringLiteral("Fusion"));
    TestMainWindowWiring test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_main_window_wiring.moc"
