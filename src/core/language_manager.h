#pragma once
// The language tables: finds the language file whose "name" equals the active language and
// holds its replacement table. The table pointer is swapped whole under a lock, so a reader
// gets the whole old or the whole new table, and a matching pass that took the old one finishes
// on it.
//
// Language files are read with json_reader (strict JSON, nesting at most 256 levels, no
// byte-order mark) and at most MAX_LANGUAGE_FILE_BYTES; anything else counts as invalid.
// An entry whose shortcut or replacement holds a control character (U+0000-U+001F, U+007F,
// U+0080-U+009F: line breaks and tabulations included) would press keys such as Enter or
// Backspace in the user's text; it is left out with one "[Avertissement]" line naming the file
// and the entry, and so is an entry whose replacement is not a text.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "core/replacement_engine.h"

class ConfigManager;

// The installed rule: `path` exists, reads as UTF-8, parses as a JSON object and has a
// "replacements" member of non-zero size (object, array or text). Silent on any failure.
bool is_language_file_installed(const QString& path);

// Parses a language file's "replacements" object into a table (first place, last value for a
// shortcut that occurs twice). Exposed for tests and the cheat sheet's helpers.
ReplacementTablePtr make_replacement_table(
    const std::vector<std::pair<std::string, std::string>>& entries);

constexpr qint64 MAX_LANGUAGE_FILE_BYTES = 4 * 1024 * 1024;

// A language file's content as the look-up reads it.
struct LanguageFileContent {
    bool valid = false;               // one JSON object
    std::optional<std::string> name;  // "name", when it is a text
    // The usable entries of "replacements", in file order (a repeated shortcut already keeps
    // its first place and its last value).
    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<std::string> warnings;  // one "[Avertissement]" line per entry left out
};

// Reads the bytes of the language file `file_name` (used in the warning lines). Prints nothing.
LanguageFileContent read_language_file(std::string_view bytes, const std::string& file_name);

// True when `text` holds a code point that the key handler must never type (see above).
bool has_control_character(std::string_view text);

// The active language's table is the shortcut tables the key rules match against.
class LanguageManager : public ShortcutTables {
public:
    explicit LanguageManager(ConfigManager* config_manager);

    ConfigManager* config_manager;
    QString base_dir;
    QString languages_dir;

    // The active language's display name (UTF-8). GUI thread only, as the two below.
    const std::string& current_language_name() const { return current_language_name_; }
    // Makes `name` the active language and loads its table.
    void set_language(const std::string& name);
    // Loads the active language's table again.
    void load_language();

    // The current table itself (shared, read-only). Safe from any thread.
    ReplacementTablePtr get_replacements() const;
    // First fit in the current table. Safe from any thread.
    MatchResult match(std::u32string_view typed) const override;

private:
    void _set_table(ReplacementTablePtr table);
    std::string current_language_name_;
    mutable std::mutex mutex_;  // guards the pointer swap only
    std::shared_ptr<const ReplacementTable> replacements_;
};
