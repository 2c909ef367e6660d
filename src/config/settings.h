#pragma once
// The settings table: every key of config.json that the program knows, with the type its
// readers get and the value they get while the key is absent. Every read and write of a known
// key goes through it (ConfigManager::get and ConfigManager::set):
//
//     if (config.get(settings::ENABLED)) ...
//     config.set(settings::THEME, QStringLiteral("dark"));
//
// The entries themselves, with their defaults, are in settings.cpp; the shipped defaults file
// (default_config.json) holds the same values, which a test keeps so.
//
// A stored value is never checked when the file is read: a key of the wrong kind is kept as it
// is (and written back as it is), and its reader makes of it what the type's rule says (see
// Codec below and Choice).
//
// Adding a setting: declare it here and define it in settings.cpp, and add its default to
// default_config.json. A new type of value (an object, a list of something else) needs a
// Codec<T>: how a stored value of any kind reads as a T, and how a T is stored.
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

class ConfigManager;

namespace settings {

using Json = nlohmann::ordered_json;

// What every entry of the table has, whatever its type.
class Entry {
public:
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    const std::string key;
    // The value the shipped defaults file holds for this key; empty when the default is
    // derived from other settings (the file leaves the key out).
    const std::optional<Json> shipped;

protected:
    Entry(std::string key, std::optional<Json> shipped);  // enters it in table()
    ~Entry() = default;
};

// Every entry, in the order settings.cpp defines them.
const std::vector<const Entry*>& table();

// How a T is stored, and how whatever is stored under a key of type T reads.
template <typename T>
struct Codec;

// The truth test: false, null, 0, "", [] and {} read as false, any other value as true.
template <>
struct Codec<bool> {
    static bool read(const Json& stored);
    static Json write(bool value) { return value; }
};

// A text reads as itself; any other value as its JSON text ("0", "null", "[1]").
template <>
struct Codec<QString> {
    static QString read(const Json& stored);
    static Json write(const QString& value) { return value.toStdString(); }
};

// A list of texts: the texts of an array, other members skipped; anything but an array holds
// none.
template <>
struct Codec<std::vector<std::string>> {
    static std::vector<std::string> read(const Json& stored);
    static Json write(const std::vector<std::string>& value);
};

// Pairs of texts in order (shortcut to replacement): the text members of an object, in the
// object's order, other members skipped; anything but an object holds none. Written as an
// object in the same order (an empty one as {}).
using TextPairs = std::vector<std::pair<std::string, std::string>>;
template <>
struct Codec<TextPairs> {
    static TextPairs read(const Json& stored);
    static Json write(const TextPairs& value);
};

// A setting of type T. `read` replaces the type's reading rule for this one setting.
template <typename T>
class Setting final : public Entry {
public:
    using Reader = T (*)(const Json& stored);
    Setting(std::string key, T fallback, Reader read = &Codec<T>::read)
        : Entry(std::move(key), Codec<T>::write(fallback)),
          fallback(std::move(fallback)),
          read_(read) {}
    // A setting whose shipped value (in the defaults file) is not what its readers get while
    // the key is absent.
    Setting(std::string key, Json shipped, T fallback, Reader read)
        : Entry(std::move(key), std::move(shipped)), fallback(std::move(fallback)), read_(read) {}

    const T fallback;  // while the key is absent
    T read(const Json& stored) const { return read_(stored); }
    Json write(const T& value) const { return Codec<T>::write(value); }

private:
    const Reader read_;
};

// A text setting that takes one of a few values. A stored value that is none of them (another
// text, or not a text) reads as `other`.
class Choice final : public Entry {
public:
    // The default of a setting that follows another one while it is absent itself.
    using Derived = QString (*)(const ConfigManager& config);

    Choice(std::string key, std::initializer_list<const char*> values, QString fallback,
           QString other);
    Choice(std::string key, std::initializer_list<const char*> values, Derived fallback,
           QString other);

    const QStringList values;
    const QString other;
    // The value while the key is absent.
    QString fallback(const ConfigManager& config) const;
    QString read(const Json& stored) const;
    Json write(const QString& value) const { return value.toStdString(); }

private:
    const QString fixed_;
    const Derived derived_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The table (defaults in settings.cpp).

extern const Setting<bool> ENABLED;      // replacement on
extern const Setting<QString> LANGUAGE;  // the active language's name
extern const Choice LAYOUT;              // AZERTY, QWERTY (anything else reads as QWERTY)
extern const Choice THEME;               // light, dark
extern const Choice UI_MODE;             // simple, standard, advanced
extern const Choice HELP_SIZE;  // the cheat sheet's size: small, medium, large (from UI_MODE)
extern const Setting<bool> NOTIFICATIONS;           // a tray message at each switch
extern const Setting<bool> DISCRETE_NOTIFICATIONS;  // a toast at each replacement
extern const Setting<bool> STATISTICS;  // replacements counted per day and language (stats.json)
extern const Setting<bool> STARTUP;     // start with the system
extern const Setting<bool> MINIMIZE_TO_TRAY;     // closing the window hides it
extern const Setting<bool> FIRST_RUN_DONE;       // the first-run wizard has been through
extern const Setting<bool> UNDO_WITH_BACKSPACE;  // Backspace right after a replacement
// The applications where replacement pauses. The defaults file holds the shipped list with the
// names of both systems (SHIPPED_EXCLUDED_APPS); while the setting is absent or still holds
// exactly that list, its readers get this system's names only (for_this_system). A list the
// user changed is read as it is.
extern const Setting<std::vector<std::string>> EXCLUDED_APPS;
// The shipped list: Windows names end in ".exe" (the program's file), Linux ones do not (the
// class of the program's windows).
const std::vector<std::string>& shipped_excluded_apps();
// The names of `names` that this system's build uses: on Windows those ending in ".exe",
// elsewhere the others.
std::vector<std::string> for_this_system(const std::vector<std::string>& names);
// The user's own shortcuts, shortcut to replacement in the shape of a language file's
// "replacements", matched before every language table.
extern const Setting<TextPairs> CUSTOM_SHORTCUTS;
// Shortcuts of the language tables that fire in none of them.
extern const Setting<std::vector<std::string>> DISABLED_SHORTCUTS;
// Languages matched after the main one (`language`), in their order.
extern const Setting<std::vector<std::string>> EXTRA_LANGUAGES;

}  // namespace settings
