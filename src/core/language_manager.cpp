#include "core/language_manager.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "base/console.h"
#include "base/utf8.h"
#include "config/config.h"
#include "config/file_io.h"
#include "config/json_reader.h"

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

// A text as a JSON string for a console line: control characters as escapes, so that the
// line stays one line and the terminal is not steered.
std::string quoted(const std::string& text) {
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
    if (!parsed.ok() || !parsed.value.is_object())
        return content;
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

LanguageManager::LanguageManager(ConfigManager* config)
    : config_manager(config),
      base_dir(config->base_dir),
      languages_dir(config->base_dir + QStringLiteral("/src/languages")),
      replacements_(std::make_shared<const ReplacementTable>()) {
    current_language_name_ = config_manager->get(settings::LANGUAGE).toStdString();
    load_language();
}

void LanguageManager::set_language(const std::string& name) {
    current_language_name_ = name;
    load_language();
}

void LanguageManager::load_language() {
    QDirIterator it(languages_dir, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString file_name = it.fileName();
        if (!is_language_file_name(file_name))
            continue;
        const file_io::ReadResult file = file_io::read(path, MAX_LANGUAGE_FILE_BYTES);
        const LanguageFileContent content =
            file.status == file_io::ReadStatus::Ok
                ? read_language_file(std::string_view(file.bytes.constData(),
                                                      static_cast<std::size_t>(file.bytes.size())),
                                     file_name.toStdString())
                : LanguageFileContent{};
        if (!content.valid) {
            console::print_line("[Avertissement] Le fichier " + file_name.toStdString() +
                                " est vide ou invalide. Il a été ignoré.");
            continue;
        }
        if (content.name != current_language_name_)
            continue;

        for (const std::string& line : content.warnings)
            console::print_line(line);
        ReplacementTablePtr table = make_replacement_table(content.entries);
        const std::size_t count = table->size();
        _set_table(std::move(table));
        console::print_line("[Info] Langue chargée : " + current_language_name_ + " (" +
                            std::to_string(count) + " raccourcis)");
        return;
    }
    _set_table(std::make_shared<const ReplacementTable>());
    console::print_line("[Erreur] Langue " + current_language_name_ + " introuvable.");
}

ReplacementTablePtr LanguageManager::get_replacements() const {
    std::lock_guard lock(mutex_);
    return replacements_;
}

MatchResult LanguageManager::match(std::u32string_view typed) const {
    const ReplacementTablePtr table = get_replacements();
    return table ? match_table(*table, typed) : MatchResult{};
}

void LanguageManager::_set_table(ReplacementTablePtr table) {
    std::lock_guard lock(mutex_);
    replacements_.swap(table);  // the old table goes with `table`, after the lock is released
}
