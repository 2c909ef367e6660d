#include "core/language_manager.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>
#include <tuple>
#include <unordered_map>

#include "base/console.h"
#include "base/utf8.h"
#include "config/config.h"
#include "config/file_io.h"
#include "config/json_reader.h"
#include "core/own_shortcuts.h"

namespace {

using Json = nlohmann::ordered_json;

enum class FileRead {
    Ok,
    Unreadable,
    Invalid
};

// Reads and parses a language file; Unreadable when it cannot be read (or is too large),
// Invalid when it is not valid JSON (a byte-order mark and too deep a nesting included).
FileRead read_json(const QString& path, Json& out) {
    file_io::ReadResult file = file_io::read(path, MAX_LANGUAGE_FILE_BYTES);
    if (file.status != file_io::ReadStatus::Ok)
        return file.status == file_io::ReadStatus::TooLarge ? FileRead::Invalid
                                                            : FileRead::Unreadable;
    json_reader::Result parsed = json_reader::parse(
        std::string_view(file.bytes.constData(), static_cast<std::size_t>(file.bytes.size())));
    if (!parsed.ok())
        return FileRead::Invalid;
    out = std::move(parsed.value);
    return FileRead::Ok;
}

bool is_language_file_name(const QString& name) {
#if defined(Q_OS_WIN)
    return name.endsWith(QLatin1String(".json"), Qt::CaseInsensitive);
#else
    return name.endsWith(QLatin1String(".json"), Qt::CaseSensitive);
#endif
}

bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

std::string quoted_text(const std::string& text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out = "\"";
    for (char32_t cp : utf8::decode(text)) {
        if (cp == U'"' || cp == U'\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(cp));
        } else if (is_control(cp)) {
            out += "\\u00";
            out.push_back(HEX[(cp >> 4) & 0xF]);
            out.push_back(HEX[cp & 0xF]);
        } else {
            out += utf8::encode(std::u32string(1, cp));
        }
    }
    out.push_back('"');
    return out;
}

namespace {

std::string quoted(const std::string& text) { return quoted_text(text); }

}  // namespace

bool has_control_character(std::string_view text) {
    for (char32_t cp : utf8::decode(text))
        if (is_control(cp))
            return true;
    return false;
}

LanguageFileContent read_language_file(std::string_view bytes, const std::string& file_name) {
    LanguageFileContent content;
    json_reader::Result parsed = json_reader::parse(bytes);
    switch (parsed.error) {
        case json_reader::Error::None:
            break;
        case json_reader::Error::ByteOrderMark:
            content.invalid_reason = "il commence par une marque d'ordre des octets";
            return content;
        case json_reader::Error::TooDeep:
            content.invalid_reason = "il imbrique des valeurs sur plus de " +
                                     std::to_string(json_reader::MAX_DEPTH) + " niveaux";
            return content;
        case json_reader::Error::Syntax:
            content.invalid_reason =
                bytes.empty() ? "il est vide" : "ce n'est pas du JSON valide en UTF-8";
            return content;
    }
    if (!parsed.value.is_object()) {
        content.invalid_reason = "ce n'est pas un objet JSON";
        return content;
    }
    content.valid = true;
    const Json& data = parsed.value;
    const auto name = data.find("name");
    if (name != data.end() && name->is_string())
        content.name = name->get<std::string>();
    const auto found = data.find("replacements");
    if (found == data.end() || !found->is_object())
        return content;
    content.entries.reserve(found->size());
    for (const auto& [shortcut, replacement] : found->items()) {
        if (!replacement.is_string()) {
            content.warnings.push_back("[Avertissement] Le fichier " + file_name +
                                       " : le remplacement du raccourci " + quoted(shortcut) +
                                       " n'est pas un texte. Il a été ignoré.");
            continue;
        }
        const std::string& text = replacement.get_ref<const std::string&>();
        if (has_control_character(shortcut) || has_control_character(text)) {
            content.warnings.push_back("[Avertissement] Le fichier " + file_name +
                                       " : le raccourci " + quoted(shortcut) + " (remplacement " +
                                       quoted(text) +
                                       ") contient un caractère de contrôle. Il a été ignoré.");
            continue;
        }
        content.entries.emplace_back(shortcut, text);
    }
    return content;
}

bool is_language_file_installed(const QString& path) {
    Json data;
    if (read_json(path, data) != FileRead::Ok || !data.is_object())
        return false;
    const auto it = data.find("replacements");
    if (it == data.end())
        return false;
    if (it->is_object() || it->is_array())
        return !it->empty();
    if (it->is_string())
        return !it->get_ref<const std::string&>().empty();
    return false;
}

ReplacementTablePtr make_replacement_table(
    const std::vector<std::pair<std::string, std::string>>& entries) {
    auto table = std::make_shared<ReplacementTable>();
    table->reserve(entries.size());
    std::unordered_map<std::string, std::size_t> position;
    for (const auto& [shortcut, replacement] : entries) {
        const auto [it, inserted] = position.emplace(shortcut, table->size());
        if (inserted) {
            table->push_back(ReplacementEntry{utf8::decode(shortcut), utf8::decode(replacement),
                                              shortcut, replacement});
        } else {
            ReplacementEntry& entry = (*table)[it->second];
            entry.replacement = utf8::decode(replacement);
            entry.replacement_utf8 = replacement;
        }
    }
    return table;
}

namespace {

// A personal language's name: a text of at most this many characters, no control character.
constexpr std::size_t MAX_NAME_LENGTH = 40;

std::string native(const QString& path) { return QDir::toNativeSeparators(path).toStdString(); }

void print_all(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        console::print_line(line);
}

// Reads one language file: its content, or invalid (unreadable, too large, not a JSON object).
LanguageFileContent read_file_content(const QString& path, const std::string& shown_name,
                                      QString* unreadable = nullptr) {
    const file_io::ReadResult file = file_io::read(path, MAX_LANGUAGE_FILE_BYTES);
    if (file.status == file_io::ReadStatus::Unreadable && unreadable)
        *unreadable = file.reason.isEmpty() ? QStringLiteral("unknown error") : file.reason;
    if (file.status == file_io::ReadStatus::TooLarge) {
        LanguageFileContent content;
        content.invalid_reason =
            "il dépasse " + std::to_string(MAX_LANGUAGE_FILE_BYTES >> 20) + " Mo";
        return content;
    }
    if (file.status != file_io::ReadStatus::Ok)
        return {};
    return read_language_file(
        std::string_view(file.bytes.constData(), static_cast<std::size_t>(file.bytes.size())),
        shown_name);
}

}  // namespace

LanguageManager::LanguageManager(ConfigManager* config)
    : config_manager(config),
      base_dir(config->base_dir),
      languages_dir(config->base_dir + QStringLiteral("/src/languages")),
      personal_dir(QFileInfo(config->user_config_path).absolutePath() +
                   QStringLiteral("/languages")),
      replacements_(std::make_shared<const ReplacementTable>()),
      active_(std::make_shared<const shortcuts::ActiveTables>()) {
    current_language_name_ = config_manager->get(settings::LANGUAGE).toStdString();
    rescan_personal();
    load_language();
    _load_extras();
    _load_own();
    _publish();
    constructed_ = true;
    QObject::connect(config_manager, &ConfigManager::changed, &follower_,
                     [this](const std::string& key) { _follow(key); });
}

LanguageManager::~LanguageManager() = default;

void LanguageManager::set_language(const std::string& name) {
    current_language_name_ = name;
    load_language();
}

LanguageManager::Found LanguageManager::_load(const std::string& name) {
    QDirIterator it(languages_dir, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString file_name = it.fileName();
        if (!is_language_file_name(file_name))
            continue;
        const LanguageFileContent content = read_file_content(path, file_name.toStdString());
        if (!content.valid) {
            console::print_line("[Avertissement] Le fichier " + file_name.toStdString() +
                                " est vide ou invalide. Il a été ignoré.");
            continue;
        }
        if (content.name != name)
            continue;
        print_all(content.warnings);
        return {make_replacement_table(content.entries), false};
    }
    for (const PersonalFile& file : personal_files_) {
        if (file.name != name)
            continue;
        print_all(file.content.warnings);
        return {make_replacement_table(file.content.entries), true};
    }
    return {};
}

void LanguageManager::load_language() {
    const Found found = _load(current_language_name_);
    main_personal_ = found.personal;
    {
        ReplacementTablePtr table =
            found.table ? found.table : std::make_shared<const ReplacementTable>();
        std::lock_guard lock(mutex_);
        replacements_.swap(table);  // the old table goes with `table`, after the lock
    }
    if (found.table)
        console::print_line("[Info] Langue chargée : " + current_language_name_ + " (" +
                            std::to_string(found.table->size()) + " raccourcis)");
    else
        console::print_line("[Erreur] Langue " + current_language_name_ + " introuvable.");
    _publish();
}

void LanguageManager::_load_extras() {
    extras_.clear();
    extra_names_.clear();
    std::vector<std::string> seen{current_language_name_};
    for (const std::string& name : config_manager->get(settings::EXTRA_LANGUAGES)) {
        if (std::find(seen.begin(), seen.end(), name) != seen.end())
            continue;  // the main language, or one named twice
        seen.push_back(name);
        const Found found = _load(name);
        if (!found.table) {
            console::print_line("[Avertissement] Langue supplémentaire " + quoted(name) +
                                " introuvable : elle est ignorée.");
            continue;
        }
        console::print_line("[Info] Langue supplémentaire chargée : " + name + " (" +
                            std::to_string(found.table->size()) + " raccourcis)");
        extras_.push_back({name, shortcuts::Origin::extra, found.personal, found.table});
        extra_names_.push_back(name);
    }
}

void LanguageManager::_load_own() {
    const settings::TextPairs stored = config_manager->get(settings::CUSTOM_SHORTCUTS);
    own_shortcuts::Loaded loaded = own_shortcuts::load(stored);
    print_all(loaded.warnings);
    if (!loaded.table->empty() || (own_ && !own_->empty()))
        console::print_line("[Info] Raccourcis personnels : " +
                            std::to_string(loaded.table->size()));
    own_ = std::move(loaded.table);
}

void LanguageManager::_follow(const std::string& key) {
    // Called from the configuration's signal: nothing may escape into the event loop.
    try {
        if (key == settings::CUSTOM_SHORTCUTS.key)
            _load_own();
        else if (key == settings::EXTRA_LANGUAGES.key)
            _load_extras();
        else if (key != settings::DISABLED_SHORTCUTS.key)
            return;
        _publish();
    } catch (const std::exception& error) {
        console::print_line(std::string("[Erreur] Chargement des raccourcis : ") + error.what());
    }
}

void LanguageManager::_publish() {
    std::vector<shortcuts::Table> tables;
    tables.reserve(2 + extras_.size());
    tables.push_back({shortcuts::OWN_TABLE_NAME, shortcuts::Origin::own, false,
                      own_ ? own_ : std::make_shared<const ReplacementTable>()});
    tables.push_back(
        {current_language_name_, shortcuts::Origin::main, main_personal_, get_replacements()});
    tables.insert(tables.end(), extras_.begin(), extras_.end());
    std::shared_ptr<const shortcuts::ActiveTables> next =
        std::make_shared<const shortcuts::ActiveTables>(
            std::move(tables), config_manager->get(settings::DISABLED_SHORTCUTS));
    std::lock_guard lock(mutex_);
    active_.swap(next);  // the old set goes with `next`, after the lock is released
}

std::vector<std::string> LanguageManager::_shipped_names() const {
    std::vector<std::string> names;
    QDirIterator it(languages_dir, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!is_language_file_name(it.fileName()))
            continue;
        const LanguageFileContent content = read_file_content(path, std::string());
        if (content.valid && content.name)
            names.push_back(*content.name);
    }
    return names;
}

bool LanguageManager::rescan_personal() {
    QStringList files;
    const QDir dir(personal_dir);
    if (dir.exists()) {
        for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
            if (is_language_file_name(info.fileName()))
                files << info.absoluteFilePath();
    }
    const bool too_many = files.size() > MAX_PERSONAL_FILES;
    if (too_many && !told_too_many_)
        console::print_line("[Avertissement] Le dossier " + native(personal_dir) +
                            " contient plus de " + std::to_string(MAX_PERSONAL_FILES) +
                            " fichiers de langue : seuls les " +
                            std::to_string(MAX_PERSONAL_FILES) + " premiers sont lus.");
    told_too_many_ = too_many;
    if (too_many)
        files = files.mid(0, MAX_PERSONAL_FILES);

    // The files of the languages in use, to load them again when they change.
    using Signature = std::optional<std::tuple<QString, qint64, qint64>>;
    const auto file_of = [](const std::vector<PersonalFile>& list, const std::string& name) {
        const auto it = std::find_if(list.begin(), list.end(),
                                     [&](const PersonalFile& f) { return f.name == name; });
        return it == list.end() ? Signature() : std::make_tuple(it->path, it->size, it->modified);
    };
    std::vector<std::string> names_in_use = extra_names_;
    names_in_use.push_back(current_language_name_);
    for (const std::string& name : config_manager->get(settings::EXTRA_LANGUAGES))
        names_in_use.push_back(name);
    std::vector<std::pair<std::string, Signature>> in_use;
    in_use.reserve(names_in_use.size());
    for (const std::string& name : names_in_use)
        in_use.emplace_back(name, file_of(personal_files_, name));

    std::optional<std::vector<std::string>> shipped;  // read once, when a file needs it
    std::vector<PersonalFile> next;
    next.reserve(static_cast<std::size_t>(files.size()));
    for (const QString& path : files) {
        const QFileInfo info(path);
        PersonalFile file{path, info.size(), info.lastModified().toMSecsSinceEpoch()};
        const auto before =
            std::find_if(personal_files_.begin(), personal_files_.end(), [&](const auto& f) {
                return f.path == file.path && f.size == file.size && f.modified == file.modified;
            });
        if (before != personal_files_.end()) {
            next.push_back(std::move(*before));  // unchanged: neither read nor told about again
            continue;
        }
        const std::string shown = native(path);
        QString unreadable;
        file.content = read_file_content(path, shown, &unreadable);
        const std::optional<std::string>& name = file.content.name;
        if (!unreadable.isEmpty()) {
            console::print_line("[Avertissement] Le fichier " + shown + " n'a pas pu être lu (" +
                                unreadable.toStdString() + "). Il a été ignoré.");
        } else if (!file.content.valid) {
            console::print_line("[Avertissement] Le fichier " + shown + " est vide ou invalide" +
                                (file.content.invalid_reason.empty()
                                     ? std::string()
                                     : " (" + file.content.invalid_reason + ")") +
                                ". Il a été ignoré.");
        } else if (!name || name->empty() || utf8::length(*name) > MAX_NAME_LENGTH ||
                   has_control_character(*name)) {
            console::print_line("[Avertissement] Le fichier " + shown +
                                " n'a pas de nom de langue utilisable (« name », " +
                                std::to_string(MAX_NAME_LENGTH) +
                                " caractères au plus). Il a été ignoré.");
        } else {
            if (!shipped)
                shipped = _shipped_names();
            if (std::find(shipped->begin(), shipped->end(), *name) != shipped->end())
                console::print_line("[Avertissement] Le fichier " + shown +
                                    " porte le nom d'une langue fournie (" + *name +
                                    ") : il a été refusé, la langue fournie reste en place.");
            else if (std::any_of(next.begin(), next.end(),
                                 [&](const PersonalFile& f) { return f.name == name; }))
                console::print_line("[Avertissement] Le fichier " + shown +
                                    " porte le nom d'une autre de vos langues (" + *name +
                                    ") : il a été refusé.");
            else
                file.name = name;
        }
        file.installed = file.name && is_language_file_installed(path);
        next.push_back(std::move(file));
    }

    bool in_use_changed = false;
    for (const auto& [name, file] : in_use)
        in_use_changed = in_use_changed || file != file_of(next, name);
    personal_files_ = std::move(next);

    std::vector<PersonalLanguage> languages;
    for (const PersonalFile& file : personal_files_)
        if (file.name)
            languages.push_back({*file.name, file.path, file.installed});
    const bool changed =
        !std::equal(languages.begin(), languages.end(), personal_.begin(), personal_.end(),
                    [](const PersonalLanguage& a, const PersonalLanguage& b) {
                        return a.name == b.name && a.path == b.path && a.installed == b.installed;
                    });
    personal_ = std::move(languages);
    // At construction the tables are loaded next; later, the languages in use follow their files.
    if (in_use_changed && constructed_) {
        load_language();
        _load_extras();
        _publish();
    }
    return changed || in_use_changed;
}

ReplacementTablePtr LanguageManager::get_replacements() const {
    std::lock_guard lock(mutex_);
    return replacements_;
}

std::shared_ptr<const shortcuts::ActiveTables> LanguageManager::active_tables() const {
    std::lock_guard lock(mutex_);
    return active_;
}

MatchResult LanguageManager::match(std::u32string_view typed) const {
    const std::shared_ptr<const shortcuts::ActiveTables> tables = active_tables();
    return tables ? tables->match(typed) : MatchResult{};
}
