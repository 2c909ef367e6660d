#include "core/keyboard_listener.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include <QString>

#include "base/console.h"
#include "base/thread_name.h"
#include "base/utf8.h"
#include "core/engine.h"

namespace excluded_apps {

namespace {

QString _folded(const std::string& name) {
    return QString::fromStdString(name).trimmed().toCaseFolded();
}

QString _without_exe(const QString& folded) {
    return folded.endsWith(QLatin1String(".exe")) ? folded.chopped(4) : folded;
}

}  // namespace

bool same_application(const std::string& a, const std::string& b) {
    const QString fa = _folded(a), fb = _folded(b);
    if (fa.isEmpty() || fb.isEmpty())
        return false;
    return fa == fb || _without_exe(fa) == _without_exe(fb);
}

bool contains(const std::vector<std::string>& list, const std::string& application) {
    for (const std::string& name : list)
        if (same_application(name, application))
            return true;
    return false;
}

}  // namespace excluded_apps

namespace {

constexpr auto REPLACEMENT_DELAY = std::chrono::milliseconds(20);

constexpr const char* CANNOT_TYPE_REPLACEMENT =
    "[Avertissement] Un remplacement ne peut pas être tapé en entier : le raccourci est laissé "
    "tel quel.";
constexpr const char* CANNOT_TYPE_SHORTCUT =
    "[Avertissement] Un raccourci ne peut pas être retapé : le remplacement est laissé tel quel.";

// The line that tells the user of an edit the backend reports as not made; none when there is
// nothing to tell.
const char* _line_for(const platform::EditResult& result) {
    using platform::EditStatus;
    switch (result.status) {
        case EditStatus::no_answer:
            return "[Avertissement] Un remplacement a été abandonné : le serveur X n'a pas répondu "
                   "à temps.";
        case EditStatus::refused:
            return "[Avertissement] Windows a refusé la saisie d'un remplacement (fenêtre d'un "
                   "programme lancé en administrateur ?) : le raccourci est laissé tel quel.";
        case EditStatus::interrupted:
            return "[Avertissement] Un remplacement a été interrompu : il bloquait l'affichage "
                   "trop longtemps.";
        case EditStatus::done:
        case EditStatus::unavailable:       // the desktop is gone: the program ends on its own
        case EditStatus::keyboard_grabbed:  // the keys were meant for the program holding them
        case EditStatus::out_of_reach:      // told once a window (KeyboardListener::_report)
            return nullptr;
    }
    return nullptr;
}

// What the user is told, once for each window, of a window out of reach.
constexpr const char* OUT_OF_REACH_NOTICE =
    "OrvaLume ne peut pas écrire dans une application lancée en tant qu'administrateur.";
constexpr const char* OUT_OF_REACH_LINE =
    "[Avertissement] OrvaLume ne peut pas écrire dans une application lancée en tant "
    "qu'administrateur : le raccourci est laissé tel quel.";

void _tell(const platform::EditResult& result) {
    if (const char* line = _line_for(result))
        console::print_line(line);
}

// Ends an edit however the replacement leaves it: an edit left open would hold the user's
// input back (on X11, the whole server).
class EditGuard {
public:
    explicit EditGuard(platform::KeyboardHook& keyboard) : keyboard_(&keyboard) {}
    ~EditGuard() {
        if (!keyboard_)
            return;
        try {
            keyboard_->end_edit();  // left by an exception: what it reports goes unsaid
        } catch (...) {
        }
    }
    EditGuard(const EditGuard&) = delete;
    EditGuard& operator=(const EditGuard&) = delete;

    platform::EditResult end() { return std::exchange(keyboard_, nullptr)->end_edit(); }

private:
    platform::KeyboardHook* keyboard_;
};

}  // namespace

KeyboardListener::KeyboardListener(OrvaLumeEngine* owner,
                                   std::shared_ptr<platform::KeyboardHook> keyboard)
    : engine_(owner), keyboard_(std::move(keyboard)) {}

KeyboardListener::~KeyboardListener() {
    try {
        stop();
    } catch (...) {
    }
    {
        std::lock_guard lock(mutex_);
        quitting_ = true;
    }
    changed_.notify_all();
    if (typing_thread_.joinable())
        typing_thread_.join();
}

void KeyboardListener::start() {
    if (running_)
        return;
    {
        std::lock_guard lock(mutex_);
        subscribed_ = true;
        reports_own_input_ = keyboard_->reports_own_input();
    }
    hook_ = keyboard_->subscribe([this](const platform::KeyEvent& event) { on_key_press(event); });
    running_ = true;
}

void KeyboardListener::stop() {
    if (!running_ || !hook_)
        return;
    try {
        keyboard_->unsubscribe(*hook_);
    } catch (const platform::HandleNotFound&) {
        // The hook already forgot this subscription: it is ended either way.
    }
    hook_.reset();
    running_ = false;
    // No press reaches the handler any more. A replacement under way runs to its end (the
    // members it uses must outlive it; the presses held behind it still count for it); what
    // was held for after it is dropped.
    std::unique_lock lock(mutex_);
    subscribed_ = false;
    if (std::this_thread::get_id() != typing_thread_.get_id())
        changed_.wait(lock, [this] { return !job_; });
    held_.clear();
    state_.last.reset();  // what is typed while stopped is not seen: no undo across it
}

void KeyboardListener::on_key_press(const platform::KeyEvent& event) {
    std::lock_guard lock(mutex_);
    if (job_ || !held_.empty()) {
        held_.push_back(event);
        return;
    }
    _handle(event);
}

bool KeyboardListener::wait_idle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return !job_ && held_.empty(); });
}

std::u32string KeyboardListener::buffer() const {
    std::lock_guard lock(mutex_);
    return state_.buffer;
}

void KeyboardListener::_handle(const platform::KeyEvent& event) {
    const ConfigManager& config = *engine_->config;
    // `undo_with_backspace` matters to a Backspace only: the other presses, most of them, skip
    // its look-up.
    const bool backspace = event.kind == platform::KeyEvent::Kind::backspace;
    const key_rules::Settings settings{config.get(settings::ENABLED) && !is_paused(),
                                       !backspace || config.get(settings::UNDO_WITH_BACKSPACE),
                                       reports_own_input_};
    key_rules::Outcome outcome =
        key_rules::apply(std::move(state_), event, settings, *engine_->language_manager);
    state_ = std::move(outcome.state);
    if (outcome.job.kind == key_rules::Job::Kind::none || !_typing_thread_started())
        return;
    job_ = Pending{std::move(outcome.job), std::chrono::steady_clock::now()};
    changed_.notify_all();
}

bool KeyboardListener::_typing_thread_started() {
    // Started with the first job: a program that has replaced nothing yet (a start at log-on)
    // holds no thread, and no stack, for it.
    if (typing_thread_.joinable())
        return true;
    try {
        typing_thread_ = std::thread([this] {
            threads::set_current_name("orva-typing");
            _typing_thread_main();
        });
        return true;
    } catch (const std::exception& error) {
        console::print_line(std::string("[Erreur] Remplacement interrompu : ") + error.what());
        return false;
    }
}

void KeyboardListener::_typing_thread_main() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return quitting_ || (job_ && !replacing_); });
        if (quitting_)
            return;
        const Pending pending = *job_;
        replacing_ = true;
        lock.unlock();
        try {
            if (pending.job.kind == key_rules::Job::Kind::undo)
                _undo(pending);
            else
                _replace(pending);
        } catch (const std::exception& error) {
            console::print_line(std::string("[Erreur] Remplacement interrompu : ") + error.what());
        } catch (...) {
            console::print_line("[Erreur] Remplacement interrompu.");
        }
        lock.lock();
        replacing_ = false;
        job_.reset();
        _drain_held();
        changed_.notify_all();
    }
}

void KeyboardListener::_replace(const Pending& pending) {
    const key_rules::Job& job = pending.job;
    // Asked before the wait, so that the look-up takes none of it; a change of window after it
    // arrives as a press and abandons the replacement.
    if (_in_excluded_application())
        return;  // the shortcut stays as typed
    if (!_wait_and_edit(pending, job.replacement, CANNOT_TYPE_REPLACEMENT))
        return;
    {
        std::lock_guard lock(mutex_);
        // The presses held meanwhile come next.
        state_ = key_rules::replaced(std::move(state_),
                                     {job.shortcut, job.replacement, job.typed, job.language});
    }
    engine_->statistics->record(job.language);  // counts only: the texts are not kept
    engine_->on_replacement_callback(job.shortcut, job.replacement);  // absent: no call
}

void KeyboardListener::_undo(const Pending& pending) {
    const key_rules::Job& job = pending.job;
    if (!_wait_and_edit(pending, job.typed, CANNOT_TYPE_SHORTCUT))
        return;
    engine_->statistics->record_undo(job.language);  // an undone replacement does not count
    engine_->on_undo_callback(job.shortcut, job.replacement);  // absent: no call
}

bool KeyboardListener::_wait_and_edit(const Pending& pending, const std::string& text,
                                      const char* cannot_type_line) {
    platform::KeyboardHook& keyboard = *keyboard_;
    // What the text needs is made ready during the wait, before the edit holds the desktop (on
    // X11, key codes mapped).
    if (!keyboard.can_write(text)) {
        console::print_line(cannot_type_line);
        return false;
    }
    std::this_thread::sleep_until(pending.at + REPLACEMENT_DELAY);
    const platform::EditResult begun = keyboard.begin_edit();
    if (!begun.ok()) {
        _report(begun);  // no exact edit possible now: the text stays as typed
        return false;
    }
    bool cannot_type = false;
    bool typed = false;
    platform::EditResult ended;
    {
        EditGuard edit(keyboard);
        typed = _erase_and_type(pending.job.count, text, cannot_type);
        ended = edit.end();
    }
    // Told once the edit has ended: printing can block (a pipe nobody reads, a terminal
    // stopped with Ctrl+S), and an edit holds the desktop (on X11, the whole server).
    if (cannot_type)
        console::print_line(cannot_type_line);
    if (!ended.ok()) {
        _report(ended);  // nothing of it reached the application
        return false;
    }
    return typed;
}

void KeyboardListener::_report(const platform::EditResult& result) {
    if (result.status != platform::EditStatus::out_of_reach) {
        _tell(result);
        return;
    }
    if (!told_out_of_reach_.insert(result.window).second)
        return;  // this window was told of already
    console::print_line(OUT_OF_REACH_LINE);
    engine_->on_notice_callback(OUT_OF_REACH_NOTICE);  // absent: no call
}

bool KeyboardListener::_erase_and_type(int count, const std::string& text, bool& cannot_type) {
    platform::KeyboardHook& keyboard = *keyboard_;
    // Everything typed since the job's last key has been delivered (and held) by now.
    std::optional<std::string> typed_since;
    {
        std::lock_guard lock(mutex_);
        typed_since = key_rules::typed_during_wait(held_);
    }
    if (!typed_since)
        return false;  // not only plain characters: the text stays as typed
    const std::string whole = text + *typed_since;
    if (!keyboard.can_write(whole)) {
        cannot_type = true;
        return false;
    }
    const std::size_t erase =
        static_cast<std::size_t>(std::max(count, 0)) + utf8::length(*typed_since);
    for (std::size_t i = 0; i < erase; ++i)
        keyboard.send("backspace");
    keyboard.write(whole);
    return true;
}

bool KeyboardListener::_in_excluded_application() {
    const std::vector<std::string> excluded = engine_->config->get(settings::EXCLUDED_APPS);
    if (excluded.empty())
        return false;
    return excluded_apps::contains(excluded, keyboard_->focused_application());
}

void KeyboardListener::_drain_held() {
    if (!subscribed_)
        held_.clear();  // stopped meanwhile
    while (!job_ && !held_.empty()) {
        const platform::KeyEvent event = std::move(held_.front());
        held_.pop_front();
        try {
            _handle(event);
        } catch (const std::exception& error) {
            console::print_line(std::string("[Erreur] Traitement d'une touche : ") + error.what());
        }
    }
}
