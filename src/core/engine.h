#pragma once
// The engine: the one object the rest of the program holds.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "config/config.h"
#include "core/keyboard_listener.h"
#include "core/language_manager.h"
#include "core/replacement_engine.h"

// The replacement callback: (shortcut, replacement), UTF-8. Assigned on the GUI thread and
// called on the keyboard hook thread; assignment and call are safe against each other (a caller
// sees the old or the new function).
class ReplacementCallback {
public:
    using Function =
        std::function<void(const std::string& shortcut, const std::string& replacement)>;

    ReplacementCallback& operator=(Function f);
    ReplacementCallback& operator=(std::nullptr_t);
    explicit operator bool() const;
    // Calls the current function, if any. Returns whether one was called.
    bool operator()(const std::string& shortcut, const std::string& replacement) const;

private:
    std::shared_ptr<const Function> load() const;
    void store(std::shared_ptr<const Function> fn);

    mutable std::mutex mutex_;  // guards the pointer swap only
    std::shared_ptr<const Function> fn_;
};

class OrvaLumeEngine {
public:
    // Prints "[Info] Démarrage de OrvaLume Engine..." and builds the members in order.
    // `keyboard` is the keyboard hook backend; without one, a hook that observes nothing is used.
    explicit OrvaLumeEngine(std::shared_ptr<platform::KeyboardHook> keyboard = {});
    // Same, with an explicit configuration store (tests).
    OrvaLumeEngine(std::unique_ptr<ConfigManager> config_store,
                   std::shared_ptr<platform::KeyboardHook> keyboard);
    ~OrvaLumeEngine();

    OrvaLumeEngine(const OrvaLumeEngine&) = delete;
    OrvaLumeEngine& operator=(const OrvaLumeEngine&) = delete;

    // In build order.
    std::unique_ptr<ConfigManager> config;
    std::unique_ptr<LanguageManager> language_manager;
    std::unique_ptr<ReplacementEngine> replacement_engine;
    std::unique_ptr<KeyboardListener> listener;
    ReplacementCallback on_replacement_callback;

    // Starts the listener, then prints "[Info] Moteur activé. En attente de frappe...".
    void start();
    // Stops the listener, then prints "[Info] Moteur arrêté.".
    void stop();
};
