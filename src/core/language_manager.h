#pragma once
// The language tables: finds the language files whose "name" equals the languages in use and
// holds their replacement tables with the user's own shortcuts (LanguageManager below).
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

#include <QObject>
#include <QString>

#include "core/active_tables.h"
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
    std::string invalid_reason;       // why not, in French, when it is not (empty otherwise)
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

// A text as a JSON string for a console line: control characters as escapes, so that the line
// stays one line and the terminal is not steered.
std::string quoted_text(const std::string& text);

// The tables in effect (shortcuts::ActiveTables): the user's own shortcuts
// (`custom_shortcuts`), the main language (`language`) and the extra ones (`extra_languages`),
// `disabled_shortcuts` left out of the language tables. They are built whole and swapped in
// whole under a lock, so a reader gets the whole old or the whole new set, and a matching pass
// that took the old one finishes on it. The manager follows ConfigManager::changed for the own,
// switched-off and extra shortcuts: a change applies at once. The main language changes through
// set_language().
//
// Languages come from the shipped folder (src/languages) and from the user's own folder
// (`personal_dir`: "languages" beside config.json), read with the same checks. A personal file
// whose "name" is that of a shipped language, or of a personal file listed before it, is
// refused with one line; at most MAX_PERSONAL_FILES are read.
class LanguageManager : public ShortcutTables {
public:
    static constexpr int MAX_PERSONAL_FILES = 64;

    explicit LanguageManager(ConfigManager* config_manager);
    ~LanguageManager() override;
    LanguageManager(const LanguageManager&) = delete;
    LanguageManager& operator=(const LanguageManager&) = delete;

    ConfigManager* config_manager;
    QString base_dir;
    QString languages_dir;
    QString personal_dir;

    // A language of the user's own folder.
    struct PersonalLanguage {
        std::string name;
        QString path;
        bool installed = false;  // the installed rule
    };
    // In the order of their file names. GUI thread, as every member below but the last three.
    const std::vector<PersonalLanguage>& personal_languages() const { return personal_; }
    // Reads the user's folder again: new, changed and removed files (an unchanged file is not
    // read again, nor told about again). A personal language in use whose file changed is
    // loaded again. Returns whether the list of personal languages or a language in use changed.
    bool rescan_personal();

    // The main language's display name (UTF-8).
    const std::string& current_language_name() const { return current_language_name_; }
    // Makes `name` the main language and loads its table.
    void set_language(const std::string& name);
    // Loads the main language's table again.
    void load_language();
    // The extra languages in use, in their order: those of `extra_languages` that were found,
    // the main one left out.
    const std::vector<std::string>& extra_language_names() const { return extra_names_; }

    // The main language's table itself (shared, read-only). Safe from any thread.
    ReplacementTablePtr get_replacements() const;
    // Every table in effect. Safe from any thread.
    std::shared_ptr<const shortcuts::ActiveTables> active_tables() const;
    // The matching rule over the tables in effect. Safe from any thread.
    MatchResult match(std::u32string_view typed) const override;

private:
    struct Found {
        ReplacementTablePtr table;  // null when not found
        bool personal = false;
    };
    struct PersonalFile {
        QString path;
        qint64 size = -1;
        qint64 modified = -1;
        std::optional<std::string> name;  // usable: valid, named, not refused
        bool installed = false;
        LanguageFileContent content;
    };
    // Finds `name` in the shipped folder (warning about the invalid files read before it), then
    // among the personal languages; prints the entries left out of the one found.
    Found _load(const std::string& name);
    void _load_extras();
    void _load_own();
    void _follow(const std::string& key);
    void _publish();
    std::vector<std::string> _shipped_names() const;

    std::string current_language_name_;
    bool main_personal_ = false;
    std::vector<std::string> extra_names_;
    std::vector<shortcuts::Table> extras_;
    ReplacementTablePtr own_;
    std::vector<PersonalFile> personal_files_;
    std::vector<PersonalLanguage> personal_;
    bool told_too_many_ = false;
    bool constructed_ = false;
    QObject follower_;  // the context of the connection to ConfigManager::changed

    mutable std::mutex mutex_;  // guards the pointer swaps only
    std::shared_ptr<const ReplacementTable> replacements_;
    std::shared_ptr<const shortcuts::ActiveTables> active_;
};
