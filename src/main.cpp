// OrvaLume's entry point: banner, Qt application, engine, the application controller (tray,
// hotkey, the control panel when asked for), event loop.
#include <QApplication>
#include <QFont>
#include <QStringList>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/command_line.h"
#include "app/desktop_session.h"
#include "app/single_instance.h"
#include "base/console.h"
#include "core/engine.h"
#include "core/port/keyboard_hook.h"
#include "gui/app_controller.h"
#include "gui/main_window.h"
#include "platform/foreground.h"
#include "platform/memory.h"
#include "platform/termination.h"
#include "update/update_check_process.h"
#ifdef _WIN32
#include "platform/windows/win32_console.h"
#endif

namespace {

// An exception must not cross the event loop: report it on the console and go on.
class OrvaLumeApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            console::print_line(std::string("[Erreur] Erreur inattendue : ") + error.what());
        } catch (...) {
            console::print_line("[Erreur] Erreur inattendue.");
        }
        return false;
    }
};

}  // namespace

int main(int argc, char* argv[]) {
#ifdef _WIN32
    // A GUI-subsystem program: its lines go to a redirection or to the console it started from.
    platform::win32::attach_console();
#endif
    // The update check's helper: this program started again by the running one (no banner, no
    // display, no window).
    if (update_check_process::is_helper_command(argc, argv))
        return update_check_process::run_helper(argc, argv);
    // --help, --version and a bad command line are answered before anything needs a display.
    if (const auto exit_code = command_line::handle(argc, argv))
        return *exit_code;

    console::print_line("========================================");
    console::print_line("🌍 Lancement de OrvaLume avec son interface Qt...");
    console::print_line("========================================");

    // The command line as given, before Qt takes out the options it consumes (-style, ...):
    // a restart repeats it whole.
    QStringList original_arguments;
    for (int i = 0; i < argc; ++i)
        original_arguments << QString::fromLocal8Bit(argv[i]);
    const bool minimized = command_line::parse(original_arguments).minimized;

    OrvaLumeApplication app(argc, argv);
    app.setProperty(ORIGINAL_ARGUMENTS_PROPERTY, original_arguments);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setStyle(QStringLiteral("Fusion"));
#ifndef Q_OS_WIN
    // Windows' default UI font is Segoe UI; elsewhere buttons and check boxes take the labels'
    // family where it is installed, so a window does not mix two typefaces.
    {
        QFont font = QApplication::font();
        font.setFamilies({QStringLiteral("Inter"), QStringLiteral("Segoe UI"), font.family()});
        QApplication::setFont(font);
    }
#endif

#ifndef Q_OS_WIN
    // Every orderly end leaves at once (exit_process_now); exit() is only reached when a
    // library gives up, as Qt does when the X server goes away. Then: one line, and no
    // destructors of static objects under the feet of the threads still running.
    std::atexit([] {
        console::print_line(
            "[Erreur] OrvaLume s'arrête : la connexion au serveur d'affichage a été perdue.");
        console::flush();
        std::_Exit(1);
    });
#endif

    // One instance per user session: a second start brings the first one's window forward (and
    // builds it when it was not).
    SingleInstance instance;
    switch (instance.claim()) {
        case SingleInstance::Claim::First:
            break;
        case SingleInstance::Claim::AlreadyRunning:
            console::print_line(
                "[Info] OrvaLume est déjà lancé : sa fenêtre est ramenée au premier plan.");
            exit_process_now(0);
        case SingleInstance::Claim::Unavailable:
            console::print_line("[Erreur] OrvaLume est déjà lancé mais ne répond pas.");
            exit_process_now(1);
    }

    int code = 1;
    try {
        OrvaLumeEngine engine(platform::create_keyboard_hook());
        // In a Wayland session the X11 hook only reaches the applications that go through X.
        const bool x11_only = desktop_session::is_wayland() && engine.keyboard_available();
        if (x11_only)
            console::print_line(desktop_session::WAYLAND_LINE);
        AppController controller(&engine, x11_only);

        // Ending as "Quitter OrvaLume" does: the tray icon goes, the statistics are written,
        // the engine stops (the keyboard is given back whole), the process ends with 0.
        const auto end_in_order = [&controller] { controller.quit_app(); };
        platform::watch_termination([&controller, end_in_order] {
            QMetaObject::invokeMethod(&controller, end_in_order, Qt::QueuedConnection);
        });
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &controller, end_in_order);
        QObject::connect(&instance, &SingleInstance::activation_requested, &controller,
                         &AppController::open_main_window);

        controller.give_back_memory = platform::give_back_free_memory;
        controller.start_update_check = [](QObject* context, Updater::Callback callback) {
            update_check_process::start(context, std::move(callback));
        };
        AppController::StartOptions options;
        options.minimized = minimized;
        controller.start(options);
        code = app.exec();
        engine.stop();
    } catch (const std::exception& error) {
        console::print_line(std::string("[Erreur] Erreur inattendue : ") + error.what());
    }
    exit_process_now(code);
}
