#pragma once
// The engine: the one object the rest of the program holds.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "config/config.h"
#include "config/statistics.h"
#include "core/keyboard_listener.h"
#include "core/language_manager.h"

// A callback of the listener. Assigned on the GUI thread and called on the listener's typing
// thread; assignment and call are safe against each other (a caller sees the old or the new
// function).
template <class... Args>
class Callback {
public:
    using Function = std::function<void(Args...)>;

    Callback& operator=(Function f) {
        store(f ? std::make_shared<const Function>(std::move(f)) : nullptr);
        return *this;
    }
    Callback& operator=(std::nullptr_t) {
        store(nullptr);
        return *this;
    }
    explicit operator bool() const { return load() != nullptr; }
    // Calls the current function, if any. Returns whether one was called.
    bool operator()(Args... args) const {
        // The function is held by this call even when another thread assigns a new one.
        const std::shared_ptr<const Function> fn = load();
        if (!fn)
            return false;
        (*fn)(args...);
        return true;
    }

private:
    std::shared_ptr<const Function> load() const {
        std::lock_guard lock(mutex_);
        return fn_;
    }
    void store(std::shared_ptr<const Function> fn) {
        {
            std::lock_guard lock(mutex_);
            fn_.swap(fn);
        }
        // The previous function is released here, outside the lock (or later, by a call).
    }

    mutable std::mutex mutex_;  // guards the pointer swap only
    std::shared_ptr<const Function> fn_;
};

// (shortcut, replacement), UTF-8.
using ReplacementCallback = Callback<const std::string&, const std::string&>;
// A text for the user (UTF-8, French), shown where the replacement toast shows.
using NoticeCallback = Callback<const std::string&>;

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

    // In build order (the listener, which calls the callbacks, goes first).
    std::unique_ptr<ConfigManager> config;
    // The replacements counted per day and language (stats.json beside config.json); the
    // listener counts each replacement it typed, whatever window exists.
    std::unique_ptr<StatisticsStore> statistics;
    std::unique_ptr<LanguageManager> language_manager;
    // Called on the typing thread after each replacement, with (shortcut, replacement).
    ReplacementCallback on_replacement_callback;
    // Called on the typing thread after an undo, with (shortcut, replacement): the shortcut is
    // back in the application.
    ReplacementCallback on_undo_callback;
    // Called on the typing thread when a replacement could not be made and the user is to be
    // told in the toast's place: once for each window out of reach (an application started
    // as administrator).
    NoticeCallback on_notice_callback;
    std::unique_ptr<KeyboardListener> listener;

    // Starts the listener, then prints "[Info] Moteur activé. En attente de frappe...".
    void start();
    // Stops the listener, then prints "[Info] Moteur arrêté.".
    void stop();

    // Makes `name` the active language (its table is loaded at once). GUI thread.
    void set_language(const std::string& name);

    // What the keyboard backend can do and tell (GUI thread):
    // whether key presses are observed at all;
    bool keyboard_available() const;
    // registers the global hotkey `combination` ("ctrl+shift+e"), `callback` running on a
    // thread of the backend; false, with one "[Avertissement]" line, when it is not registered;
    bool add_hotkey(const std::string& combination, std::function<void()> callback);
    // the application the user left to open the control panel (see KeyboardHook).
    std::string previous_application() const;

private:
    // The line of what the backend noticed (called on a thread of the backend).
    static void _print_notice(const platform::BackendNotice& notice);

    std::shared_ptr<platform::KeyboardHook> keyboard_;
};
