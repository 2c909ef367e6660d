#include "core/engine.h"

#include "base/console.h"
#include "core/port/key_handlers.h"

namespace {

// Stands in when the engine is built without a keyboard hook: it accepts subscriptions and
// never reports a key press; sending and typing go nowhere.
class SilentKeyboardHook : public platform::KeyboardHook {
public:
    platform::HookHandle subscribe(platform::KeyHandler handler) override {
        return handlers_.add(std::move(handler));
    }
    void unsubscribe(platform::HookHandle handle) override { handlers_.remove(handle); }
    void send(const std::string&) override {}
    void write(const std::string&) override {}
    platform::HotkeyResult add_hotkey(const std::string&, std::function<void()>) override {
        return {};
    }

private:
    platform::KeyHandlers handlers_;  // never called
};

// The line that tells the user of a hotkey that was not registered; none when there is
// nothing to tell.
std::string _hotkey_line(const std::string& combination, const platform::HotkeyResult& result) {
    using platform::HotkeyStatus;
    switch (result.status) {
        case HotkeyStatus::invalid:
            return "[Avertissement] Raccourci global « " + combination +
                   " » non reconnu : il n'a pas été enregistré.";
        case HotkeyStatus::taken:
            if (!result.reason.empty())
                return "[Avertissement] Impossible d'enregistrer le raccourci global « " +
                       combination + " » : " + result.reason;
            return "[Avertissement] Le raccourci global " + combination +
                   " n'a pas pu être enregistré (déjà utilisé par un autre programme ?).";
        case HotkeyStatus::registered:
        case HotkeyStatus::unavailable:  // no hook at all: its own line said so at start
            return {};
    }
    return {};
}

}  // namespace

OrvaLumeEngine::OrvaLumeEngine(std::shared_ptr<platform::KeyboardHook> keyboard)
    : OrvaLumeEngine(std::unique_ptr<ConfigManager>{}, std::move(keyboard)) {}

OrvaLumeEngine::OrvaLumeEngine(std::unique_ptr<ConfigManager> config_store,
                               std::shared_ptr<platform::KeyboardHook> keyboard)
    : keyboard_(keyboard ? std::move(keyboard) : std::make_shared<SilentKeyboardHook>()) {
    console::print_line("[Info] Démarrage de OrvaLume Engine...");
    config = config_store ? std::move(config_store) : std::make_unique<ConfigManager>();
    statistics = std::make_unique<StatisticsStore>(config.get());
    language_manager = std::make_unique<LanguageManager>(config.get());
    listener = std::make_unique<KeyboardListener>(this, keyboard_);
    keyboard_->set_notice_handler(&OrvaLumeEngine::_print_notice);
}

void OrvaLumeEngine::_print_notice(const platform::BackendNotice& notice) {
    switch (notice.kind) {
        case platform::BackendNotice::Kind::hook_restored:
            console::print_line(
                "[Avertissement] Le hook clavier s'était arrêté : il a été réinstallé.");
            break;
        case platform::BackendNotice::Kind::hook_lost:
            console::print_line(
                notice.detail.empty()
                    ? std::string("[Erreur] Le hook clavier s'est arrêté et n'a pas pu être "
                                  "réinstallé.")
                    : "[Erreur] Le hook clavier s'est arrêté et n'a pas pu être réinstallé : " +
                          notice.detail);
            break;
    }
}

OrvaLumeEngine::~OrvaLumeEngine() {
    // Quietly: no console line, and nothing may escape a destructor.
    if (listener) {
        try {
            listener->stop();
        } catch (...) {
        }
    }
}

void OrvaLumeEngine::start() {
    listener->start();
    console::print_line("[Info] Moteur activé. En attente de frappe...");
}

void OrvaLumeEngine::stop() {
    listener->stop();
    console::print_line("[Info] Moteur arrêté.");
}

void OrvaLumeEngine::set_language(const std::string& name) { language_manager->set_language(name); }

bool OrvaLumeEngine::keyboard_available() const { return keyboard_->is_available(); }

bool OrvaLumeEngine::add_hotkey(const std::string& combination, std::function<void()> callback) {
    const platform::HotkeyResult result = keyboard_->add_hotkey(combination, std::move(callback));
    if (const std::string line = _hotkey_line(combination, result); !line.empty())
        console::print_line(line);
    return result.ok();
}

std::string OrvaLumeEngine::previous_application() const {
    return keyboard_->previous_application();
}
