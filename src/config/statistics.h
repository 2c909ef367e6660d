#pragma once
// The replacement statistics: how many replacements were typed, per local day and per
// language. Counts only: never a shortcut, a replacement or anything else that was typed.
//
// Kept in stats.json beside config.json, in the settings file's written form:
//
//     {
//         "version": 1,
//         "days": {
//             "2024-06-01": {"Espagnol": 12, "Français": 3}
//         },
//         "earlier": {"Espagnol": 4210}
//     }
//
// "days" holds the days of the last KEPT_DAYS; an older day is added into "earlier" (per
// language), so that the total stays whole.
//
// Reading: once, at construction, with the strict JSON reader and at most MAX_FILE_BYTES. A
// file that is larger, is not of that shape, or holds a name or a count out of bounds is
// ignored with one "[Avertissement]" line and set aside as an invalid config.json is (the first
// free name of "stats.json.invalid", "stats.json.invalid.2", ... before the next write):
// counting starts again from nothing. A file that exists but cannot be read is left as it is
// and never written in that run.
//
// Writing: the GUI thread's (this object's thread). A count not yet written schedules a write
// WRITE_DELAY_MS later, so the file is written at most once a minute and never once per key;
// save() writes at once (an orderly end). Every write replaces the file whole through
// QSaveFile (file_io::write_atomically): a process killed in the middle of it leaves the old
// file. A write that fails is told once (write_failed) until one succeeds again.
//
// Threads: record() and record_undo() come from the typing thread, the readers from any
// thread; the counts are under a mutex.
//
// With the setting `statistics` off nothing is counted and nothing is written.
#include <QDate>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"

namespace statistics {

// The counts of a file: per day, then per language; and the days before the kept ones.
struct Counts {
    std::map<QDate, std::map<std::string, qint64>> days;
    std::map<std::string, qint64> earlier;

    bool operator==(const Counts&) const = default;
};

inline constexpr qint64 MAX_FILE_BYTES = 1024 * 1024;
inline constexpr int KEPT_DAYS = 366;
// Bounds of what a file may hold: a count, a language's name (UTF-8 bytes), the languages of
// one day (or of "earlier").
inline constexpr qint64 MAX_COUNT = 1'000'000'000'000'000;
inline constexpr std::size_t MAX_LANGUAGE_BYTES = 256;
inline constexpr std::size_t MAX_LANGUAGES = 256;

// The counts of a file's text, or nothing when it is not a valid statistics file (then
// `detail`, when given, says why in French, or stays empty). Does not prune.
std::optional<Counts> parse(std::string_view text, std::string* detail = nullptr);
// The file's text for `counts` (format_config's form).
std::string format(const Counts& counts);
// `counts` with the days before `today` - KEPT_DAYS + 1 added into "earlier".
Counts pruned(Counts counts, QDate today);

}  // namespace statistics

class StatisticsStore : public QObject {
    Q_OBJECT

public:
    static constexpr int WRITE_DELAY_MS = 60 * 1000;

    // `config` gives the folder (that of config.json) and the setting; it outlives the store.
    // `clock` gives the local date (tests; default: QDate::currentDate). Reads the file at once.
    explicit StatisticsStore(const ConfigManager* config, std::function<QDate()> clock = {});
    ~StatisticsStore() override;

    StatisticsStore(const StatisticsStore&) = delete;
    StatisticsStore& operator=(const StatisticsStore&) = delete;

    QString path() const { return path_; }

    // One replacement typed from the table of `language`, today. Any thread.
    void record(const std::string& language);
    // Its undo: the day's count of `language` goes back by one, never below zero. Any thread.
    void record_undo(const std::string& language);

    // What the control panel shows (any thread): the count of a day, all languages; the same
    // per language; every count ever kept; the counts of the `days` days that end with `last`,
    // oldest first.
    qint64 count_on(QDate day) const;
    std::map<std::string, qint64> languages_on(QDate day) const;
    qint64 total() const;
    std::vector<qint64> last_days(int days, QDate last) const;
    // The local date as the counts see it.
    QDate today() const;

    // Writes what is not written yet, now. Nothing to write, or the setting off: nothing
    // written, and ok. GUI thread.
    SaveResult save();
    // Forgets every count and removes the file (a kept invalid one stays). GUI thread.
    SaveResult clear();

    // Tests: another delay before a scheduled write.
    void set_write_delay_ms(int milliseconds) { timer_.setInterval(milliseconds); }
    bool write_scheduled() const { return timer_.isActive(); }

signals:
    // The counts changed (a replacement, an undo, clear()); emitted on the thread that changed
    // them.
    void changed();
    // A write failed; emitted once until a write succeeds again.
    void write_failed(const QString& path, const QString& reason);

private:
    void _add(const std::string& language, qint64 step);
    void _load();

    const ConfigManager* config_;
    QString path_;
    QTimer timer_;

    mutable std::mutex mutex_;
    statistics::Counts counts_;
    std::function<QDate()> clock_;
    unsigned long long generation_ = 0;          // changes made
    unsigned long long written_generation_ = 0;  // changes in the file
    bool write_scheduled_ = false;               // a write is on its way to the timer

    bool keep_invalid_ = false;  // the file was invalid: set it aside before the first write
    QString unreadable_reason_;  // the file could not be read: never written
    bool failure_told_ = false;
};
