// OrvaLume's entry point: banner, Qt application, engine, control panel, event loop.
#include <QApplication>
#include <QFont>
#include <QStringList>
#include <exception>
#include <string>

#include "core/console.h"
#include "core/engine.h"
#include "gui/main_window.h"
#include "platform/keyboard_hook.h"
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
    console::print_line("========================================");
    console::print_line("🌍 Lancement de OrvaLume avec son interface Qt...");
    console::print_line("========================================");

    // The command line as given, before Qt takes out the options it consumes (-style, ...):
    // a restart repeats it whole.
    QStringList original_arguments;
    for (int i = 0; i < argc; ++i)
        original_arguments << QString::fromLocal8Bit(argv[i]);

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

    int code = 1;
    try {
        OrvaLumeEngine engine(platform::create_keyboard_hook());
        MainWindow window(&engine);
        window.show();
        code = app.exec();
        engine.stop();
    } catch (const std::exception& error) {
        console::print_line(std::string("[Erreur] Erreur inattendue : ") + error.what());
    }
    console::flush();
    return code;
}
