#include "core/engine.h"

#include "base/console.h"

std::shared_ptr<const ReplacementCallback::Function> ReplacementCallback::load() const {
    std::lock_guard lock(mutex_);
    return fn_;
}

void ReplacementCallback::store(std::shared_ptr<const Function> fn) {
    {
        std::lock_guard lock(mutex_);
        fn_.swap(fn);
    }
    // The previous function is released here, outside the lock (or later, by a running call).
}

ReplacementCallback& ReplacementCallback::operator=(Function f) {
    store(f ? std::make_shared<const Function>(std::move(f)) : nullptr);
    return *this;
}

ReplacementCallback& ReplacementCallback::operator=(std::nullptr_t) {
    store(nullptr);
    return *this;
}

ReplacementCallback::operator bool() const { return load() != nullptr; }

bool ReplacementCallback::operator()(const std::string& shortcut,
                                     const std::string& replacement) const {
    // The function is held by this call even when another thread assigns a new one meanwhile.
    const std::shared_ptr<const Function> fn = load();
    if (!fn)
        return false;
    (*fn)(shortcut, replacement);
    return true;
}

OrvaLumeEngine::OrvaLumeEngine(std::shared_ptr<platform::KeyboardHook> keyboard)
    : OrvaLumeEngine(std::unique_ptr<ConfigManager>{}, std::move(keyboard)) {}

OrvaLumeEngine::OrvaLumeEngine(std::unique_ptr<ConfigManager> config_store,
                               std::shared_ptr<platform::KeyboardHook> keyboard) {
    console::print_line("[Info] Démarrage de OrvaLume Engine...");
    config = config_store ? std::move(config_store) : std::make_unique<ConfigManager>();
    language_manager = std::make_unique<LanguageManager>(config.get());
    replacement_engine = std::make_unique<ReplacementEngine>(language_manager.get());
    listener = std::make_unique<KeyboardListener>(this, std::move(keyboard));
    on_replacement_callback = nullptr;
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
