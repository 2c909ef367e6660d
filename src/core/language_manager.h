#pragma once
// The language tables: finds the language file whose "name" equals the active language and
// holds its replacement table. The table pointer is swapped whole under a lock, so a reader
// gets the whole old or the whole new table, and a matching pass that took the old one finishes
// on it.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <QString>

#include "core/replacement_engine.h"

class ConfigManager;

// The installed rule: `path` exists, reads as UTF-8, parses as a JSON object and has a
// "replacements" member of non-zero size (object, array or text). Silent on any failure.
bool is_language_file_installed(const QString& path);

// Parses a language file's "replacements" object into a table (first place, last value for a
// shortcut that occurs twice). Exposed for tests and the cheat sheet's helpers.
ReplacementTablePtr make_replacement_table(const std::vector<std::pair<std::string, std::string>>& entries);

class LanguageManager {
public:
    explicit LanguageManager(ConfigManager* config_manager);

    ConfigManager* config_manager;
    QString base_dir;
    QString languages_dir;
    std::string current_language_name;  // UTF-8 display name; GUI thread only

    void load_language();
    // The current table itself (shared, read-only). Safe from any thread.
    ReplacementTablePtr get_replacements() const;

private:
    void _set_table(ReplacementTablePtr table);
    mutable std::mutex mutex_;  // guards the pointer swap only
    std::shared_ptr<const ReplacementTable> replacements_;
};
