#include "core/language_manager.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "config/config.h"
#include "core/console.h"
#include "core/utf8.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr char UTF8_BOM[] = "\xEF\xBB\xBF";

// Reads and parses a language file; false when it cannot be read or is not valid JSON
// (a byte-order mark included).
bool read_json(const QString& path, Json& out) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (bytes.startsWith(UTF8_BOM))
        return false;
    out = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, /*allow_exceptions=*/false);
    return !out.is_discarded();
}

bool is_language_file_name(const QString& name) {
#if defined(Q_OS_WIN)
    return name.endsWith(QLatin1String(".json"), Qt::CaseInsensitive);
#else
    return name.endsWith(QLatin1String(".json"), Qt::CaseSensitive);
#endif
}

}  // namespace

bool is_language_file_installed(const QString& path) {
    Json data;
    if (!read_json(path, data) || !data.is_object())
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
    current_language_name =
        config_manager->get_string("language", QStringLiteral("Espagnol")).toStdString();
    load_language();
}

void LanguageManager::load_language() {
    QDirIterator it(languages_dir, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString file_name = it.fileName();
        if (!is_language_file_name(file_name))
            continue;
        Json data;
        if (!read_json(path, data) || !data.is_object()) {
            console::print_line("[Avertissement] Le fichier " + file_name.toStdString() +
                                " est vide ou invalide. Il a été ignoré.");
            continue;
        }
        const auto name = data.find("name");
        if (name == data.end() || !name->is_string() ||
            name->get_ref<const std::string&>() != current_language_name)
            continue;

        std::vector<std::pair<std::string, std::string>> entries;
        const auto found = data.find("replacements");
        if (found != data.end() && found->is_object()) {
            entries.reserve(found->size());
            for (const auto& [shortcut, replacement] : found->items()) {
                if (replacement.is_string())
                    entries.emplace_back(shortcut, replacement.get<std::string>());
            }
        }
        ReplacementTablePtr table = make_replacement_table(entries);
        const std::size_t count = table->size();
        _set_table(std::move(table));
        console::print_line("[Info] Langue chargée : " + current_language_name + " (" +
                            std::to_string(count) + " raccourcis)");
        return;
    }
    _set_table(std::make_shared<const ReplacementTable>());
    console::print_line("[Erreur] Langue " + current_language_name + " introuvable.");
}

ReplacementTablePtr LanguageManager::get_replacements() const {
    std::lock_guard lock(mutex_);
    return replacements_;
}

void LanguageManager::_set_table(ReplacementTablePtr table) {
    std::lock_guard lock(mutex_);
    replacements_.swap(table);  // the old table goes with `table`, after the lock is released
}
