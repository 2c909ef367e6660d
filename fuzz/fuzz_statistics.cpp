// The statistics file's reader and writer. The input is a stats.json.
// - It is accepted only as one object of version 1 whose days are dates, whose names are
//   language names and whose counts lie within the bounds.
// - What is accepted writes back in the written form and reads back equal (days or languages
//   with nothing counted left out).
// - Folding the old days into "earlier" keeps the total.
#include <QDate>
#include <cstdint>
#include <string_view>

#include "config/json_reader.h"
#include "config/statistics.h"
#include "fuzz_support.h"

namespace {

qint64 total(const statistics::Counts& counts) {
    qint64 sum = 0;
    for (const auto& [name, count] : counts.earlier)
        sum += count;
    for (const auto& [day, languages] : counts.days)
        for (const auto& [name, count] : languages)
            sum += count;
    return sum;
}

// `counts` without what is zero: the written form leaves it out.
statistics::Counts without_zeros(statistics::Counts counts) {
    const auto drop = [](std::map<std::string, qint64>& languages) {
        std::erase_if(languages, [](const auto& entry) { return entry.second == 0; });
    };
    drop(counts.earlier);
    for (auto& [day, languages] : counts.days)
        drop(languages);
    std::erase_if(counts.days, [](const auto& day) { return day.second.empty(); });
    return counts;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::optional<statistics::Counts> counts = statistics::parse(input);
    const json_reader::Result read = json_reader::parse(input);
    if (!read.ok() || !read.value.is_object())
        fuzz::check(!counts, "accepted a text that is not one JSON object");
    if (!counts)
        return 0;
    for (const auto& [day, languages] : counts->days) {
        fuzz::check(day.isValid(), "accepted an invalid date");
        fuzz::check(languages.size() <= statistics::MAX_LANGUAGES, "too many languages kept");
        for (const auto& [name, count] : languages)
            fuzz::check(!name.empty() && count >= 0 && count <= statistics::MAX_COUNT,
                        "accepted a name or a count out of bounds");
    }

    const std::string written = statistics::format(*counts);
    const std::optional<statistics::Counts> again = statistics::parse(written);
    fuzz::check(again.has_value(), "the written form does not read back");
    fuzz::check(*again == without_zeros(*counts), "the written form reads back different");

    const QDate today(2024, 6, 3);
    const statistics::Counts folded = statistics::pruned(*counts, today);
    fuzz::check(total(folded) == total(*counts), "folding the old days changed the total");
    for (const auto& [day, languages] : folded.days)
        fuzz::check(day > today.addDays(-statistics::KEPT_DAYS), "an old day was kept");
    return 0;
}
