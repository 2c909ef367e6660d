// The update answer parser. The input is the body of the answer.
// - Never crashes; a body that json_reader refuses ends with a failure description.
// - An announcement only for a strictly newer version than the running one, with an http(s)
//   download address.
#include <QStringDecoder>
#include <QUrl>
#include <cstdint>

#include "config/json_reader.h"
#include "fuzz_support.h"
#include "update/updater.h"

namespace {
const QString CURRENT = QStringLiteral("1.2.1");
const QString RESOURCES = QStringLiteral("https://www.orvalume.app/ressources/");
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const Updater::AnswerReading reading = Updater::read_answer(body, CURRENT, RESOURCES);

    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body);
    const bool utf8 = !decoder.hasError();
    const json_reader::Result parsed = json_reader::parse(text.toStdString());
    if (!utf8 || !parsed.ok() || !parsed.value.is_object())
        fuzz::check(!reading.failure.isEmpty() && !reading.announcement,
                    "a body that is not one JSON object was accepted");

    if (reading.announcement) {
        fuzz::check(reading.failure.isEmpty(), "an announcement with a failure");
        const auto latest = Updater::parse_version(reading.announcement->latest_version);
        fuzz::check(latest.has_value(), "an announced version that is no version number");
        fuzz::check(QVersionNumber::compare(*latest, *Updater::parse_version(CURRENT)) > 0,
                    "an announced version that is not newer");
        const QUrl url(reading.announcement->download_url);
        fuzz::check(url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"),
                    "a download address that is not http(s)");
    }
    return 0;
}
