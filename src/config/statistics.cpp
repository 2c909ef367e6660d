#include "config/statistics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <algorithm>
#include <limits>
#include <utility>

#include "base/console.h"
#include "config/file_io.h"
#include "config/json_reader.h"

namespace statistics {
namespace {

using Json = nlohmann::ordered_json;
using PerLanguage = std::map<std::string, qint64>;

constexpr int VERSION = 1;
const QString DATE_FORMAT = QStringLiteral("yyyy-MM-dd");

qint64 saturated_sum(qint64 a, qint64 b) {
    if (b > 0 && a > std::numeric_limits<qint64>::max() - b)
        return std::numeric_limits<qint64>::max();
    return a + b;
}

bool is_language_name(const std::string& name) {
    if (name.empty() || name.size() > MAX_LANGUAGE_BYTES)
        return false;
    // Valid UTF-8 already (the reader's rule); no control characters.
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// One object of language names to counts.
std::optional<PerLanguage> read_languages(const Json& value, std::string* detail) {
    if (!value.is_object() || value.size() > MAX_LANGUAGES) {
        *detail = value.is_object() ? " (trop de langues pour un jour)" : "";
        return std::nullopt;
    }
    PerLanguage out;
    for (const auto& [name, count] : value.items()) {
        if (!is_language_name(name)) {
            *detail = " (nom de langue invalide)";
            return std::nullopt;
        }
        if (!count.is_number_integer() || count.get<long long>() < 0 ||
            count.get<long long>() > MAX_COUNT) {
            *detail = " (nombre de remplacements invalide)";
            return std::nullopt;
        }
        out[name] = count.get<qint64>();
    }
    return out;
}

Json languages_json(const PerLanguage& counts) {
    Json out = Json::object();
    for (const auto& [name, count] : counts)
        if (count > 0)
            out[name] = count;
    return out;
}

}  // namespace

std::optional<Counts> parse(std::string_view text, std::string* detail) {
    std::string ignored;
    std::string& why = detail ? *detail : ignored;
    why.clear();
    const json_reader::Result parsed = json_reader::parse(text);
    if (!parsed.ok() || !parsed.value.is_object())
        return std::nullopt;
    const Json& root = parsed.value;
    const auto version = root.find("version");
    if (version == root.end() || !version->is_number_integer() ||
        version->get<long long>() != VERSION) {
        why = " (version inconnue)";
        return std::nullopt;
    }
    Counts counts;
    if (const auto days = root.find("days"); days != root.end()) {
        if (!days->is_object())
            return std::nullopt;
        for (const auto& [key, value] : days->items()) {
            const QDate day = QDate::fromString(QString::fromStdString(key), DATE_FORMAT);
            if (key.size() != 10 || !day.isValid()) {
                why = " (date invalide)";
                return std::nullopt;
            }
            std::optional<PerLanguage> languages = read_languages(value, &why);
            if (!languages)
                return std::nullopt;
            counts.days[day] = std::move(*languages);
        }
    }
    if (const auto earlier = root.find("earlier"); earlier != root.end()) {
        std::optional<PerLanguage> languages = read_languages(*earlier, &why);
        if (!languages)
            return std::nullopt;
        counts.earlier = std::move(*languages);
    }
    return counts;
}

std::string format(const Counts& counts) {
    Json days = Json::object();
    for (const auto& [day, languages] : counts.days) {
        Json entry = languages_json(languages);
        if (!entry.empty())
            days[day.toString(DATE_FORMAT).toStdString()] = std::move(entry);
    }
    Json root = Json::object();
    root["version"] = VERSION;
    root["days"] = std::move(days);
    root["earlier"] = languages_json(counts.earlier);
    return format_config(root);
}

Counts pruned(Counts counts, QDate today) {
    const QDate first_kept = today.addDays(-(KEPT_DAYS - 1));
    while (!counts.days.empty() && counts.days.begin()->first < first_kept) {
        for (const auto& [name, count] : counts.days.begin()->second)
            counts.earlier[name] = saturated_sum(counts.earlier[name], count);
        counts.days.erase(counts.days.begin());
    }
    return counts;
}

}  // namespace statistics

namespace {

std::string native(const QString& path) { return QDir::toNativeSeparators(path).toStdString(); }

void warn(const std::string& text) { console::print_line("[Avertissement] " + text); }

}  // namespace

StatisticsStore::StatisticsStore(const ConfigManager* config, std::function<QDate()> clock)
    : config_(config),
      path_(QFileInfo(config->user_config_path).absolutePath() + QStringLiteral("/stats.json")),
      clock_(clock ? std::move(clock) : [] { return QDate::currentDate(); }) {
    timer_.setSingleShot(true);
    timer_.setInterval(WRITE_DELAY_MS);
    connect(&timer_, &QTimer::timeout, this, [this] { save(); });
    // What a run killed in the middle of a write left.
    file_io::remove_stale_temporaries(path_);
    _load();
}

StatisticsStore::~StatisticsStore() = default;

void StatisticsStore::_load() {
    const file_io::ReadResult file = file_io::read(path_, statistics::MAX_FILE_BYTES);
    std::string detail;
    switch (file.status) {
        case file_io::ReadStatus::Missing:
            return;
        case file_io::ReadStatus::Unreadable:
            unreadable_reason_ =
                file.reason.isEmpty() ? QStringLiteral("unknown error") : file.reason;
            warn("Le fichier de statistiques " + native(path_) + " n'a pas pu être lu (" +
                 unreadable_reason_.toStdString() +
                 "). Il est laissé tel quel et les statistiques ne seront pas enregistrées.");
            return;
        case file_io::ReadStatus::TooLarge:
            detail = " (plus de " + std::to_string(statistics::MAX_FILE_BYTES >> 10) + " Ko)";
            break;
        case file_io::ReadStatus::Ok:
            if (std::optional<statistics::Counts> counts =
                    statistics::parse(std::string_view(file.bytes.constData(),
                                                       static_cast<std::size_t>(file.bytes.size())),
                                      &detail)) {
                counts_ = statistics::pruned(std::move(*counts), clock_());
                return;
            }
            break;
    }
    keep_invalid_ = true;
    warn("Le fichier de statistiques " + native(path_) + " est vide ou invalide" + detail +
         ". Le comptage reprend à zéro ; le fichier sera conservé sous " +
         native(file_io::free_kept_name(path_)) + " avant le prochain enregistrement.");
}

QDate StatisticsStore::today() const {
    std::lock_guard lock(mutex_);
    return clock_();
}

void StatisticsStore::record(const std::string& language) { _add(language, 1); }

void StatisticsStore::record_undo(const std::string& language) { _add(language, -1); }

void StatisticsStore::_add(const std::string& language, qint64 step) {
    if (!config_->get(settings::STATISTICS) || !statistics::is_language_name(language))
        return;
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        const QDate today = clock_();
        if (step > 0) {
            qint64& count = counts_.days[today][language];
            count = std::min(count + step, statistics::MAX_COUNT);
        } else {
            // Not below zero: the replacement was counted on another day, or before a reset.
            const auto day = counts_.days.find(today);
            if (day == counts_.days.end())
                return;
            const auto count = day->second.find(language);
            if (count == day->second.end() || count->second == 0)
                return;
            --count->second;
        }
        ++generation_;
        schedule = !write_scheduled_;
        write_scheduled_ = true;
    }
    if (schedule) {
        // The timer belongs to this object's thread.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!timer_.isActive())
                    timer_.start();
            },
            Qt::QueuedConnection);
    }
    emit changed();
}

qint64 StatisticsStore::count_on(QDate day) const {
    qint64 sum = 0;
    for (const auto& [name, count] : languages_on(day))
        sum = statistics::saturated_sum(sum, count);
    return sum;
}

std::map<std::string, qint64> StatisticsStore::languages_on(QDate day) const {
    std::lock_guard lock(mutex_);
    const auto it = counts_.days.find(day);
    if (it == counts_.days.end())
        return {};
    std::map<std::string, qint64> out;
    for (const auto& [name, count] : it->second)
        if (count > 0)
            out.emplace(name, count);
    return out;
}

qint64 StatisticsStore::total() const {
    std::lock_guard lock(mutex_);
    qint64 sum = 0;
    for (const auto& [name, count] : counts_.earlier)
        sum = statistics::saturated_sum(sum, count);
    for (const auto& [day, languages] : counts_.days)
        for (const auto& [name, count] : languages)
            sum = statistics::saturated_sum(sum, count);
    return sum;
}

std::vector<qint64> StatisticsStore::last_days(int days, QDate last) const {
    std::vector<qint64> out;
    out.reserve(static_cast<std::size_t>(std::max(days, 0)));
    for (int back = days - 1; back >= 0; --back)
        out.push_back(count_on(last.addDays(-back)));
    return out;
}

SaveResult StatisticsStore::save() {
    if (!unreadable_reason_.isEmpty())
        return SaveResult{false,
                          QStringLiteral("le fichier existant n'a pas pu être lu au démarrage (%1)")
                              .arg(unreadable_reason_)};
    std::string text;
    unsigned long long generation = 0;
    {
        std::lock_guard lock(mutex_);
        write_scheduled_ = false;
        if (generation_ == written_generation_ || !config_->get(settings::STATISTICS))
            return SaveResult{};
        counts_ = statistics::pruned(std::move(counts_), clock_());
        text = statistics::format(counts_);
        generation = generation_;
    }
    timer_.stop();
    QString failure;
    if (keep_invalid_ && QFileInfo(path_).exists())
        failure = file_io::keep_aside(path_, file_io::free_kept_name(path_));
    if (failure.isEmpty()) {
        keep_invalid_ = false;
        failure = file_io::write_atomically(
            path_, QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())));
    }
    if (!failure.isEmpty()) {
        if (!failure_told_) {
            failure_told_ = true;
            emit write_failed(path_, failure);
        }
        return SaveResult{false, failure};
    }
    failure_told_ = false;
    std::lock_guard lock(mutex_);
    written_generation_ = std::max(written_generation_, generation);
    return SaveResult{};
}

SaveResult StatisticsStore::clear() {
    if (!unreadable_reason_.isEmpty())
        return SaveResult{false,
                          QStringLiteral("le fichier existant n'a pas pu être lu au démarrage (%1)")
                              .arg(unreadable_reason_)};
    {
        std::lock_guard lock(mutex_);
        counts_ = {};
        ++generation_;
        written_generation_ = generation_;
        write_scheduled_ = false;
    }
    timer_.stop();
    keep_invalid_ = false;
    QString failure;
    if (QFileInfo(path_).isSymLink()) {
        // Written through, as every write: the link stays, with nothing counted behind it.
        failure =
            file_io::write_atomically(path_, QByteArray::fromStdString(statistics::format({})));
    } else if (QFileInfo::exists(path_)) {
        QFile file(path_);
        if (!file.remove())
            failure = file.errorString();
    }
    emit changed();
    if (!failure.isEmpty())
        return SaveResult{false, failure};
    return SaveResult{};
}
