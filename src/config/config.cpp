#include "config/config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "core/console.h"
#include "core/utf8.h"

namespace {

#if defined(Q_OS_WIN)
constexpr const char* LINE_BREAK = "\r\n";
#else
constexpr const char* LINE_BREAK = "\n";
#endif

constexpr char UTF8_BOM[] = "\xEF\xBB\xBF";

std::string native(const QString& path) { return QDir::toNativeSeparators(path).toStdString(); }

void warn(const std::string& text) { console::print_line("[Avertissement] " + text); }

enum class ReadStatus { Ok, Missing, Unreadable, Invalid };

// Reads `path` and parses it as one JSON object. A UTF-8 byte-order mark makes the file invalid.
ReadStatus read_object(const QString& path, ConfigMap& out) {
    QFile file(path);
    if (!file.exists())
        return ReadStatus::Missing;
    if (!file.open(QIODevice::ReadOnly))
        return ReadStatus::Unreadable;
    const QByteArray bytes = file.readAll();
    if (bytes.startsWith(UTF8_BOM))
        return ReadStatus::Invalid;
    ConfigMap parsed = ConfigMap::parse(bytes.constBegin(), bytes.constEnd(), nullptr,
                                        /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object())
        return ReadStatus::Invalid;
    out = std::move(parsed);
    return ReadStatus::Ok;
}

void append_hex4(std::string& out, unsigned value) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out.push_back(HEX[(value >> shift) & 0xF]);
}

// A JSON string in ASCII: the usual two-character escapes, \u00XX below U+0020, \uXXXX (with
// surrogate pairs beyond U+FFFF) for everything outside ASCII.
void write_string(std::string& out, const std::string& text) {
    out.push_back('"');
    for (char32_t cp : utf8::decode(text)) {
        switch (cp) {
        case U'"': out += "\\\""; break;
        case U'\\': out += "\\\\"; break;
        case U'\b': out += "\\b"; break;
        case U'\f': out += "\\f"; break;
        case U'\n': out += "\\n"; break;
        case U'\r': out += "\\r"; break;
        case U'\t': out += "\\t"; break;
        default:
            if (cp < 0x20) {
                append_hex4(out, cp);
            } else if (cp < 0x80) {
                out.push_back(static_cast<char>(cp));
            } else if (cp < 0x10000) {
                append_hex4(out, cp);
            } else {
                const char32_t v = cp - 0x10000;
                append_hex4(out, 0xD800 + (v >> 10));
                append_hex4(out, 0xDC00 + (v & 0x3FF));
            }
        }
    }
    out.push_back('"');
}

void write_value(std::string& out, const nlohmann::ordered_json& value, int level) {
    const auto indent = [&](int n) { out.append(static_cast<std::size_t>(n) * 4, ' '); };
    if (value.is_object()) {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out += "{";
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            out += first ? "" : ",";
            first = false;
            out += LINE_BREAK;
            indent(level + 1);
            write_string(out, key);
            out += ": ";
            write_value(out, member, level + 1);
        }
        out += LINE_BREAK;
        indent(level);
        out += "}";
    } else if (value.is_array()) {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out += "[";
        bool first = true;
        for (const auto& element : value) {
            out += first ? "" : ",";
            first = false;
            out += LINE_BREAK;
            indent(level + 1);
            write_value(out, element, level + 1);
        }
        out += LINE_BREAK;
        indent(level);
        out += "]";
    } else if (value.is_string()) {
        write_string(out, value.get_ref<const std::string&>());
    } else if (value.is_null() || value.is_discarded()) {
        out += "null";
    } else {
        // Numbers and booleans: nlohmann's text is already the JSON literal.
        out += value.dump();
    }
}

}  // namespace

// The written form of the user configuration file (also used by the tests).
std::string format_config(const ConfigMap& map) {
    std::string out;
    write_value(out, map.is_object() ? map : ConfigMap::object(), 0);
    return out;
}

bool is_truthy(const nlohmann::ordered_json& value) {
    switch (value.type()) {
    case nlohmann::ordered_json::value_t::null:
    case nlohmann::ordered_json::value_t::discarded:
        return false;
    case nlohmann::ordered_json::value_t::boolean:
        return value.get<bool>();
    case nlohmann::ordered_json::value_t::number_integer:
        return value.get<std::int64_t>() != 0;
    case nlohmann::ordered_json::value_t::number_unsigned:
        return value.get<std::uint64_t>() != 0;
    case nlohmann::ordered_json::value_t::number_float:
        return value.get<double>() != 0.0;
    case nlohmann::ordered_json::value_t::string:
        return !value.get_ref<const std::string&>().empty();
    case nlohmann::ordered_json::value_t::array:
    case nlohmann::ordered_json::value_t::object:
    case nlohmann::ordered_json::value_t::binary:
        return !value.empty();
    }
    return false;
}

QString default_help_size(const QString& ui_mode) {
    if (ui_mode == QLatin1String("simple"))
        return QStringLiteral("small");
    if (ui_mode == QLatin1String("advanced"))
        return QStringLiteral("large");
    return QStringLiteral("medium");
}

ConfigManager::ConfigManager() : ConfigManager(paths::build_mode(), paths::resource_root()) {}

ConfigManager::ConfigManager(paths::Mode mode, const QString& base)
    : base_dir(QDir::cleanPath(QDir(base).absolutePath())), mode_(mode) {
    default_config_path = base_dir + QStringLiteral("/src/config/default_config.json");
    if (mode_ == paths::Mode::Packaged) {
        const QString folder = paths::packaged_user_config_dir();
        QDir().mkpath(folder);
        user_config_path = folder + QStringLiteral("/config.json");
    } else {
        user_config_path = base_dir + QStringLiteral("/config.json");
    }
    config_ = std::make_shared<const ConfigMap>(load_config());
}

ConfigMap ConfigManager::load_config() {
    ConfigMap map = ConfigMap::object();

    switch (read_object(default_config_path, map)) {
    case ReadStatus::Ok:
        break;
    case ReadStatus::Missing:
    case ReadStatus::Unreadable:
        warn("Le fichier de configuration par défaut " + native(default_config_path) +
             " est introuvable ou illisible. Il a été ignoré.");
        break;
    case ReadStatus::Invalid:
        warn("Le fichier de configuration par défaut " + native(default_config_path) +
             " est vide ou invalide. Il a été ignoré.");
        break;
    }

    invalid_user_file_.clear();
    ConfigMap user;
    switch (read_object(user_config_path, user)) {
    case ReadStatus::Ok:
        for (const auto& [key, value] : user.items())
            map[key] = value;
        break;
    case ReadStatus::Missing:
        break;
    case ReadStatus::Unreadable:
    case ReadStatus::Invalid:
        invalid_user_file_ = user_config_path + QStringLiteral(".invalid");
        warn("Le fichier de configuration " + native(user_config_path) +
             " est illisible ou invalide. Il a été ignoré et sera conservé sous " +
             native(invalid_user_file_) + " avant le prochain enregistrement.");
        break;
    }
    return map;
}

SaveResult ConfigManager::save_config() {
    const std::shared_ptr<const ConfigMap> map = snapshot();

    if (mode_ == paths::Mode::Packaged)
        QDir().mkpath(QFileInfo(user_config_path).absolutePath());

    // An invalid user file is moved aside before it is replaced, never silently lost.
    if (!invalid_user_file_.isEmpty()) {
        if (QFileInfo::exists(user_config_path)) {
            if (QFileInfo::exists(invalid_user_file_))
                QFile::remove(invalid_user_file_);
            QFile original(user_config_path);
            if (!original.rename(invalid_user_file_) && !original.copy(invalid_user_file_))
                return SaveResult{false, original.errorString()};
        }
        invalid_user_file_.clear();
    }

    const std::string text = format_config(*map);
    QSaveFile file(user_config_path);
    if (!file.open(QIODevice::WriteOnly))
        return SaveResult{false, file.errorString()};
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return SaveResult{false, reason};
    }
    if (!file.commit())
        return SaveResult{false, file.errorString()};
    return SaveResult{};
}

nlohmann::ordered_json ConfigManager::get(const std::string& key,
                                          const nlohmann::ordered_json& def) const {
    const std::shared_ptr<const ConfigMap> map = snapshot();
    const auto it = map->find(key);
    return it == map->end() ? def : *it;
}

SaveResult ConfigManager::set(const std::string& key, const nlohmann::ordered_json& value) {
    {
        std::lock_guard lock(mutex_);
        auto next = std::make_shared<ConfigMap>(*config_);
        (*next)[key] = value;  // in place when present, appended when new
        config_ = std::move(next);
    }
    return save_config();
}

QString ConfigManager::get_string(const std::string& key, const QString& def) const {
    const std::shared_ptr<const ConfigMap> map = snapshot();
    const auto it = map->find(key);
    if (it == map->end())
        return def;
    if (it->is_string())
        return QString::fromStdString(it->get_ref<const std::string&>());
    return QString::fromStdString(it->dump());
}

bool ConfigManager::get_bool(const std::string& key, bool def) const {
    const std::shared_ptr<const ConfigMap> map = snapshot();
    const auto it = map->find(key);
    return it == map->end() ? def : is_truthy(*it);
}

QString ConfigManager::get_help_size() const {
    const std::shared_ptr<const ConfigMap> map = snapshot();
    if (map->contains("help_size"))
        return get_string("help_size", QString());
    return default_help_size(get_string("ui_mode", QStringLiteral("standard")));
}

ConfigMap ConfigManager::config() const { return *snapshot(); }

void ConfigManager::replace_config(ConfigMap map) {
    if (!map.is_object())
        map = ConfigMap::object();
    auto next = std::make_shared<const ConfigMap>(std::move(map));
    std::lock_guard lock(mutex_);
    config_ = std::move(next);
}

std::shared_ptr<const ConfigMap> ConfigManager::snapshot() const {
    std::lock_guard lock(mutex_);
    return config_;
}
