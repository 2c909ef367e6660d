#pragma once
// The program's controller and its main window over a private configuration, for the
// main-window tests. Every setting the window reads comes from the defaults file; a test
// overrides some of them. Nothing is in the user file, so "the build wrote nothing" means
// "there is no user file".
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/engine.h"
#include "gui/app_controller.h"
#include "gui/main_window.h"
#include "platform/scripted_keyboard_hook.h"
#include "test_env.h"
#include "tray/tray_icon.h"
#include "window_settings.h"

namespace main_window_test {

using json = nlohmann::ordered_json;

using ::base_settings;

// Built on demand (build = false, then make()) so that a test can start a clock first. make()
// starts the program as the entry point does with --minimized where there is a notification
// area, then builds the control panel (not shown); start() alone leaves it unbuilt, with the
// test's own options.
struct Fixture {
    TestEnv env;
    std::shared_ptr<platform::ScriptedKeyboardHook> hook =
        std::make_shared<platform::ScriptedKeyboardHook>();
    std::unique_ptr<OrvaLumeEngine> engine;
    std::unique_ptr<AppController> app;
    QPointer<MainWindow> window;  // the controller's
    bool x11_only = false;        // a Wayland session, for the controller built next

    explicit Fixture(const json& overrides = json::object(), bool build = true) {
        json settings = base_settings();
        for (const auto& [key, value] : overrides.items())
            settings[key] = value;
        env.write_file(QStringLiteral("src/config/default_config.json"),
                       QByteArray::fromStdString(settings.dump()));
        if (build)
            make();
    }
    void make() {
        {
            // Whatever the test says of the notification area afterwards.
            const std::function<bool()> check = TrayIcon::availability_check();
            TrayIcon::availability_check() = [] { return true; };
            start({true});
            TrayIcon::availability_check() = check;
        }
        window = app->build_main_window();
    }
    void start(const AppController::StartOptions& options) {
        engine = std::make_unique<OrvaLumeEngine>(hook);
        app = std::make_unique<AppController>(engine.get(), x11_only);
        app->start(options);
    }
    ~Fixture() {
        app.reset();
        engine.reset();
    }
    bool user_file_exists() const { return env.exists(QStringLiteral("config.json")); }
    QJsonObject user_file() const {
        return QJsonDocument::fromJson(env.read_file(QStringLiteral("config.json"))).object();
    }
    bool running() const { return engine->listener->is_running(); }
};

}  // namespace main_window_test
