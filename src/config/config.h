#pragma once
// The configuration store: one ordered map of settings, merged from the defaults file and the
// user configuration file, written through to the user file on every change.
//
// Thread safety: the map is held as an immutable snapshot behind a shared pointer; readers
// (any thread) take the current snapshot, writers (GUI thread) build a new one and swap it in.
// A reader therefore sees either the old or the new map, never one in the middle of a change.
// Each snapshot carries an index by key beside the ordered map, so that a look-up does not
// depend on the number of keys.
//
// Files:
// - Both files are read with json_reader (strict JSON, nesting at most 256 levels) and at most
//   MAX_FILE_BYTES; a larger, deeper or otherwise invalid file is ignored with one
//   "[Avertissement]" line, and so is a file whose settings would be written larger than
//   MAX_FILE_BYTES (the written form indents every level), so that the program never writes
//   a file it would refuse to read. Loading and merging take time in proportion to the size.
// - An invalid user file is set aside before the first write replaces it, under the first free
//   name of "config.json.invalid", "config.json.invalid.2", ...: an earlier kept one stays.
// - A user file that exists but cannot be read (no permission, locked, a folder in its place)
//   is not invalid: it is left where it is and never written. The program runs on the
//   defaults, says so in one line at start, and every save of that run fails with
//   `user_file_unreadable` set. The next start reads it again.
// - A user file that is a symbolic link is written through: the file it leads to is replaced
//   (and set aside, by copy, when invalid); the link stays.
// - Writes go through a temporary file beside the target (file_io::write_atomically); the
//   temporary files a killed process leaves are removed at the next start.
//
// Known keys are read and written through the settings table (settings.h): `get(setting)` gives
// the setting's type and its default while the key is absent. `changed` tells, on the writer's
// thread, which key now holds another value.
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>

#include <QObject>
#include <QString>
#include <nlohmann/json.hpp>

#include "config/paths.h"
#include "config/settings.h"

using ConfigMap = nlohmann::ordered_json;  // always an object

// The truth test of the configuration keys: false, null, 0, "", [] and {} are false.
bool is_truthy(const nlohmann::ordered_json& value);

// The cheat-sheet size readers use when `help_size` is absent: "simple" -> "small",
// "advanced" -> "large", anything else -> "medium".
QString default_help_size(const QString& ui_mode);

// The user configuration file's written form of `map`: ASCII (\uXXXX escapes, surrogate pairs),
// four-space indentation, "{}" when empty, the platform's line break, none after the last brace.
std::string format_config(const ConfigMap& map);
// The size of format_config(map), without building it.
std::size_t written_size(const ConfigMap& map);

// The outcome of a write of the user configuration file.
struct SaveResult {
    bool ok = true;
    QString error;  // the system's reason when !ok (French callers add the file name)
    // The user file could not be read at start: it is left as it is and nothing is written
    // until the next start (`error` says so in French).
    bool user_file_unreadable = false;
    explicit operator bool() const { return ok; }
};

class ConfigManager : public QObject {
    Q_OBJECT

public:
    // Settings files larger than this are not read (real ones hold a few hundred bytes).
    static constexpr qint64 MAX_FILE_BYTES = 16 * 1024 * 1024;

    ConfigManager();                                           // the build's mode and places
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

    // A setting of the table: what is stored under its key, read by its type's rule (false
    // and null included), or its default while the key is absent. Any thread.
    template <typename T>
    T get(const settings::Setting<T>& setting) const {
        const std::shared_ptr<const Snapshot> snap = snapshot();
        const nlohmann::ordered_json* value = _find(*snap, setting.key);
        return value ? setting.read(*value) : setting.fallback;
    }
    QString get(const settings::Choice& setting) const;
    // Stores a setting's value and saves at once, as set(key, value).
    template <typename T>
    SaveResult set(const settings::Setting<T>& setting, const std::type_identity_t<T>& value) {
        return set(setting.key, setting.write(value));
    }
    SaveResult set(const settings::Choice& setting, const QString& value) {
        return set(setting.key, setting.write(value));
    }

    // Any key, known or not: the value stored under `key`, whatever it is (false and null
    // included), else `def`.
    nlohmann::ordered_json get(const std::string& key,
                               const nlohmann::ordered_json& def = nullptr) const;
    // Stores `value` (in place, or appended) and saves at once. `changed` follows when the key
    // held another value or none, whether the save succeeded or not (the map keeps the value).
    SaveResult set(const std::string& key, const nlohmann::ordered_json& value);

    // The whole map (a snapshot), and replacing it whole (the caller then calls save_config);
    // `changed` follows for each key whose value differs between the two maps.
    ConfigMap config() const;
    void replace_config(ConfigMap map);

    // Why the user file could not be read at start (the system's reason); empty when it was
    // read, or absent. While set, nothing is written (see above).
    QString user_file_read_error() const { return unreadable_reason_; }

signals:
    // `key` now holds another value (or none, after a reset). Emitted by set() and
    // replace_config() on the thread that called them (the GUI thread in the program), once the
    // new map is in place: followers on that thread read it at once, others get the signal
    // queued. The key listener needs no signal: it reads the current map at each key press.
    void changed(const std::string& key);

private:
    // NOLINTNEXTLINE(bugprone-exception-escape): as ReadOutcome in config.cpp
    struct Snapshot {
        ConfigMap map;                                       // an object
        std::unordered_map<std::string, std::size_t> index;  // key -> position in map
    };
    static std::shared_ptr<const Snapshot> _make_snapshot(ConfigMap map);
    std::shared_ptr<const Snapshot> snapshot() const;
    static const nlohmann::ordered_json* _find(const Snapshot& snap, const std::string& key);
    QString _free_kept_name() const;
    static ConfigMap _merge(ConfigMap defaults, ConfigMap user);

    paths::Mode mode_;
    mutable std::mutex mutex_;                // guards the pointer swap only
    std::mutex writer_mutex_;                 // one change of the map at a time
    std::shared_ptr<const Snapshot> config_;  // never null; the pointee is never changed
    bool keep_invalid_user_file_ = false;     // the user file was invalid and must be set aside
    QString unreadable_reason_;               // the user file could not be read: never written
};
