// OrvaLume's entry point: banner, Qt application, engine, control panel, event loop.
#include <QApplication>
#include <exception>
#include <string>

#include "core/console.h"
#include "core/engine.h"
#include "gui/main_window.h"
#include "platform/keyboard_hook.h"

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
    console::print_line("========================================");
    console::print_line("🌍 Lancement de OrvaLume avec son interface Qt...");
    console::print_line("========================================");

    OrvaLumeApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setStyle(QStringLiteral("Fusion"));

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
