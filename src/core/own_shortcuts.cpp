#include "core/own_shortcuts.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "config/file_io.h"
#include "config/json_reader.h"
#include "core/language_manager.h"

namespace own_shortcuts {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* FORMAT = "OrvaLume raccourcis";
constexpr int VERSION = 1;
// Lines kept to tell what an import leaves out; the rest are counted.
constexpr std::size_t MAX_SKIPPED_LINES = 100;
// A shortcut is shown at most this long in a line (a hostile file may hold megabytes).
constexpr std::size_t SHOWN_LENGTH = 24;

// A shortcut as a line shows it: control characters escaped, cut when long.
std::string shown(const std::string& shortcut) {
    std::u32string text = utf8::decode(shortcut);
    const bool cut = text.size() > SHOWN_LENGTH;
    if (cut)
        text.resize(SHOWN_LENGTH);
    std::string out = quoted_text(utf8::encode(text));
    if (cut)
        out.insert(out.size() - 1, "…");
    return out;
}

class Skipped {
public:
    explicit Skipped(ImportFile& file) : file_(file) {}
    ~Skipped() {
        if (more_ != 0)
            file_.skipped.push_back("… et " + std::to_string(more_) + " autres.");
    }
    Skipped(const Skipped&) = delete;
    Skipped& operator=(const Skipped&) = delete;
    void add(std::string line) {
        if (file_.skipped.size() < MAX_SKIPPED_LINES)
            file_.skipped.push_back(std::move(line));
        else
            ++more_;
    }

private:
    ImportFile& file_;
    std::size_t more_ = 0;
};

}  // namespace

std::string problem(std::string_view shortcut, std::string_view replacement) {
    const std::size_t length = utf8::length(shortcut);
    if (length < MIN_LENGTH)
        return "Trop court : un raccourci compte de 2 à 5 caractères.";
    if (length > MAX_LENGTH)
        return "Trop long : un raccourci compte de 2 à 5 caractères (OrvaLume retient les 5 "
               "derniers tapés).";
    if (has_control_character(shortcut))
        return "Le raccourci contient un caractère de contrôle.";
    if (shortcut.find(' ') != std::string_view::npos)
        return "Le raccourci contient une espace : elle termine le mot, il ne partirait jamais.";
    const std::size_t replaced = utf8::length(replacement);
    if (replaced == 0)
        return "Le remplacement est vide.";
    if (replaced > MAX_REPLACEMENT)
        return "Le remplacement dépasse 32 caractères.";
    if (has_control_character(replacement))
        return "Le remplacement contient un caractère de contrôle (retour à la ligne, "
               "tabulation…).";
    return {};
}

Loaded load(const TextPairs& stored) {
    Loaded out;
    std::vector<std::pair<std::string, std::string>> usable;
    usable.reserve(std::min(stored.size(), MAX_COUNT));
    std::size_t beyond = 0;
    for (const auto& [shortcut, replacement] : stored) {
        if (const std::string why = problem(shortcut, replacement); !why.empty()) {
            out.warnings.push_back("[Avertissement] Votre raccourci " + shown(shortcut) +
                                   " est ignoré. " + why);
            continue;
        }
        if (usable.size() == MAX_COUNT) {
            ++beyond;
            continue;
        }
        usable.emplace_back(shortcut, replacement);
    }
    if (beyond != 0)
        out.warnings.push_back(
            "[Avertissement] Vos raccourcis dépassent la limite de " + std::to_string(MAX_COUNT) +
            (beyond == 1 ? std::string(" : le suivant est ignoré.")
                         : " : les " + std::to_string(beyond) + " suivants sont ignorés."));
    // Longest first: of two own shortcuts that end what was typed, the longer one fires.
    std::stable_sort(usable.begin(), usable.end(), [](const auto& a, const auto& b) {
        return utf8::length(a.first) > utf8::length(b.first);
    });
    out.table = make_replacement_table(usable);
    return out;
}

std::string export_text(const TextPairs& own, const std::vector<std::string>& disabled) {
    Json file = Json::object();
    file["format"] = FORMAT;
    file["version"] = VERSION;
    file["custom_shortcuts"] = settings::Codec<TextPairs>::write(own);
    file["disabled_shortcuts"] = settings::Codec<std::vector<std::string>>::write(disabled);
    return file.dump(4, ' ', false, Json::error_handler_t::replace) + "\n";
}

namespace {

std::string too_large() {
    return "Le fichier dépasse " + std::to_string(MAX_FILE_BYTES >> 20) +
           " Mo : ce n'est pas un fichier de raccourcis.";
}

}  // namespace

ImportFile read_exchange_path(const QString& path) {
    const file_io::ReadResult read = file_io::read(path, MAX_FILE_BYTES);
    ImportFile file;
    switch (read.status) {
        case file_io::ReadStatus::Ok:
            return read_exchange_file(std::string_view(
                read.bytes.constData(), static_cast<std::size_t>(read.bytes.size())));
        case file_io::ReadStatus::TooLarge:
            file.error = too_large();
            break;
        case file_io::ReadStatus::Missing:
            file.error = "Le fichier est introuvable.";
            break;
        case file_io::ReadStatus::Unreadable:
            file.error = "Le fichier n'a pas pu être lu (" +
                         (read.reason.isEmpty() ? std::string("erreur inconnue")
                                                : read.reason.toStdString()) +
                         ").";
            break;
    }
    return file;
}

ImportFile read_exchange_file(std::string_view bytes) {
    ImportFile file;
    if (bytes.size() > static_cast<std::size_t>(MAX_FILE_BYTES)) {
        file.error = too_large();
        return file;
    }
    const json_reader::Result parsed = json_reader::parse(bytes);
    switch (parsed.error) {
        case json_reader::Error::None:
            break;
        case json_reader::Error::ByteOrderMark:
            file.error =
                "Le fichier commence par une marque d'ordre des octets : enregistrez-le en "
                "UTF-8 sans BOM.";
            return file;
        case json_reader::Error::TooDeep:
            file.error = "Le fichier imbrique des valeurs sur plus de " +
                         std::to_string(json_reader::MAX_DEPTH) + " niveaux.";
            return file;
        case json_reader::Error::Syntax:
            file.error = "Le fichier n'est pas du JSON valide en UTF-8.";
            return file;
    }
    const Json& data = parsed.value;
    const auto custom = data.is_object() ? data.find("custom_shortcuts") : data.end();
    const auto disabled = data.is_object() ? data.find("disabled_shortcuts") : data.end();
    if (!data.is_object() || (custom == data.end() && disabled == data.end())) {
        file.error =
            "Le fichier ne contient pas de raccourcis OrvaLume (ni « custom_shortcuts » ni "
            "« disabled_shortcuts »).";
        return file;
    }
    Skipped skipped(file);
    if (custom != data.end() && !custom->is_object()) {
        skipped.add("« custom_shortcuts » n'est pas un objet : il est ignoré.");
    } else if (custom != data.end()) {
        std::size_t beyond = 0;
        for (const auto& member : custom->get_ref<const Json::object_t&>()) {
            if (!member.second.is_string()) {
                skipped.add(shown(member.first) + " : le remplacement n'est pas un texte.");
                continue;
            }
            const std::string& text = member.second.get_ref<const std::string&>();
            if (const std::string why = problem(member.first, text); !why.empty()) {
                skipped.add(shown(member.first) + " : " + why);
                continue;
            }
            if (file.entries.size() == MAX_COUNT) {
                ++beyond;
                continue;
            }
            file.entries.emplace_back(member.first, text);
        }
        if (beyond != 0)
            skipped.add(std::to_string(beyond) +
                        (beyond == 1 ? " raccourci au-delà de la limite de " +
                                           std::to_string(MAX_COUNT) + " est ignoré."
                                     : " raccourcis au-delà de la limite de " +
                                           std::to_string(MAX_COUNT) + " sont ignorés."));
    }
    if (disabled != data.end() && !disabled->is_array()) {
        skipped.add("« disabled_shortcuts » n'est pas une liste : il est ignoré.");
    } else if (disabled != data.end()) {
        std::unordered_set<std::string> seen;
        for (const Json& member : *disabled) {
            if (!member.is_string()) {
                skipped.add("Un raccourci désactivé n'est pas un texte : il est ignoré.");
                continue;
            }
            const std::string& shortcut = member.get_ref<const std::string&>();
            if (shortcut.empty() || has_control_character(shortcut) ||
                utf8::length(shortcut) > SHOWN_LENGTH) {
                skipped.add("Le raccourci désactivé " + shown(shortcut) +
                            " n'est pas un raccourci possible : il est ignoré.");
                continue;
            }
            if (file.disabled.size() == MAX_COUNT || !seen.insert(shortcut).second)
                continue;
            file.disabled.push_back(shortcut);
        }
    }
    return file;
}

ImportPlan plan_import(const TextPairs& own, const std::vector<std::string>& disabled,
                       const ImportFile& file) {
    ImportPlan plan;
    plan.own_after = own;
    std::unordered_map<std::string, std::size_t> position;
    position.reserve(own.size() + file.entries.size());
    for (std::size_t i = 0; i < own.size(); ++i)
        position.emplace(own[i].first, i);
    for (const auto& [shortcut, replacement] : file.entries) {
        const auto found = position.find(shortcut);
        if (found != position.end()) {
            std::string& current = plan.own_after[found->second].second;
            if (current == replacement) {
                ++plan.unchanged;
            } else {
                plan.replaced.push_back({shortcut, current, replacement});
                current = replacement;
            }
        } else if (plan.own_after.size() >= MAX_COUNT) {
            ++plan.over_limit;
        } else {
            position.emplace(shortcut, plan.own_after.size());
            plan.own_after.emplace_back(shortcut, replacement);
            plan.added.emplace_back(shortcut, replacement);
        }
    }
    plan.disabled_after = disabled;
    std::unordered_set<std::string> off(disabled.begin(), disabled.end());
    for (const std::string& shortcut : file.disabled) {
        if (off.insert(shortcut).second) {
            plan.disabled_after.push_back(shortcut);
            plan.newly_disabled.push_back(shortcut);
        }
    }
    return plan;
}

}  // namespace own_shortcuts
