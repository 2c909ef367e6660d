#pragma once
// The configuration store: one ordered map of settings, merged from the defaults file and the
// user configuration file, written through to the user file on every change.
//
// Thread safety: the map is held as an immutable snapshot behind a shared pointer; readers
// (any thread) take the current snapshot, writers (GUI thread) build a new one and swap it in.
// A reader therefore sees either the old or the new map, never one in the middle of a change.
#include <memory>
#include <mutex>
#include <string>

#include <QString>
#include <nlohmann/json.hpp>

#include "config/paths.h"

using ConfigMap = nlohmann::ordered_json;  // always an object

// The truth test of the configuration keys: false, null, 0, "", [] and {} are false.
bool is_truthy(const nlohmann::ordered_json& value);

// The cheat-sheet size readers use when `help_size` is absent: "simple" -> "small",
// "advanced" -> "large", anything else -> "medium".
QString default_help_size(const QString& ui_mode);

// The user configuration file's written form of `map`: ASCII (\uXXXX escapes, surrogate pairs),
// four-space indentation, "{}" when empty, the platform's line break, none after the last brace.
std::string format_config(const ConfigMap& map);

// The outcome of a write of the user configuration file.
struct SaveResult {
    bool ok = true;
    QString error;  // the system's reason when !ok (French callers add the file name)
    explicit operator bool() const { return ok; }
};

class ConfigManager {
public:
    ConfigManager();                                  // the build's mode and places
    ConfigManager(paths::Mode mode, const QString& base_dir);  // explicit (tests)

    paths::Mode mode() const { return mode_; }
    QString base_dir;
    QString user_config_path;
    QString default_config_path;

    // Reads the defaults file, then merges the user file (shallow, user wins in place).
    // Never throws: invalid or missing files give one "[Avertissement]" line each.
    ConfigMap load_config();

    // Writes the whole map to the user file (atomic replace). The map keeps its state either way.
    SaveResult save_config();

    // The value stored under `key`, whatever it is (false and null included), else `def`.
    nlohmann::ordered_json get(const std::string& key,
                               const nlohmann::ordered_json& def = nullptr) const;
    // Stores `value` (in place, or appended) and saves at once.
    SaveResult set(const std::string& key, const nlohmann::ordered_json& value);

    // Conveniences over get(): a string value as is, any other present value as its JSON text.
    QString get_string(const std::string& key, const QString& def) const;
    // The truth test of the stored value, `def` when absent.
    bool get_bool(const std::string& key, bool def) const;
    // `help_size` with the default derived from `ui_mode` (default "standard").
    QString get_help_size() const;

    // The whole map (a snapshot), and replacing it whole (the caller then calls save_config).
    ConfigMap config() const;
    void replace_config(ConfigMap map);

private:
    std::shared_ptr<const ConfigMap> snapshot() const;

    paths::Mode mode_;
    mutable std::mutex mutex_;                // guards the pointer swap only
    std::shared_ptr<const ConfigMap> config_;  // never null; the pointee is never changed
    QString invalid_user_file_;  // set when the user file was invalid and must be kept aside
};
