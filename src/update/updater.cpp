#include "update/updater.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "config/json_reader.h"
#include "base/console.h"

namespace {

// How long the application's destruction waits for the workers to let go of Qt.
constexpr auto _EXIT_GRACE = std::chrono::seconds(2);

// One check under way, as seen from outside its worker thread.
struct _CheckControl {
    std::mutex mutex;  // guards `loop` and the change of `abandoned`; held while the callback runs
    std::atomic<bool> abandoned{false};  // only ever goes from false to true
    QEventLoop* loop = nullptr;  // the worker's loop while it may run; lives in the worker thread
};

struct _Registry {
    std::mutex mutex;
    std::condition_variable idle;
    std::set<std::shared_ptr<_CheckControl>> live;
};

// Never destroyed: a worker may still reach it while the process ends.
_Registry& _registry() {
    static auto* registry = new _Registry;
    return *registry;
}

void _abandon_at_exit() {
    Updater::abandon_all();
    auto& reg = _registry();
    std::unique_lock lock(reg.mutex);
    reg.idle.wait_for(lock, _EXIT_GRACE, [&] { return reg.live.empty(); });
}

void _print_failure(const QString& description) {
    console::print_line(std::string(Updater::FAILURE_PREFIX) + description.toStdString());
}

// A failure of the check, with its own description.
struct _CheckFailure {
    QString description;
};

bool _is_loopback_host(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// The "success" member equals true: the JSON literal true, or a number equal to 1.
bool _success_is_true(const nlohmann::ordered_json& answer) {
    const auto it = answer.find("success");
    if (it == answer.end())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    if (it->is_number())
        return it->get<double>() == 1.0;
    return false;
}

// A text member of the answer; `def` when absent or null.
QString _text_member(const nlohmann::ordered_json& answer, const char* key, const QString& def) {
    const auto it = answer.find(key);
    if (it == answer.end() || it->is_null())
        return def;
    if (!it->is_string())
        throw _CheckFailure{QStringLiteral("member \"%1\" is not a text").arg(QLatin1String(key))};
    return QString::fromStdString(it->get<std::string>());
}

QString _http_status_failure(const QNetworkReply* reply, int status) {
    const QString reason = QString::fromUtf8(
        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    return reason.isEmpty() ? QStringLiteral("HTTP status %1").arg(status)
                            : QStringLiteral("HTTP status %1 (%2)").arg(status).arg(reason);
}

struct _CheckParams {
    QString current_version;
    QString update_url;
    QString resources_url;
    Updater::Callback callback;
    std::function<void()> on_finished;
};

// Sends the request and returns the whole body; throws _CheckFailure. Runs `loop` until the
// reply is finished, aborted by a failure, or the check is abandoned.
QByteArray _fetch(const QString& address, QEventLoop& loop, const _CheckControl& control) {
    QNetworkAccessManager manager;
    manager.setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);

    QNetworkRequest request{QUrl(address)};
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("OrvaLume-Updater"));
    // Setting the header ourselves keeps Qt from asking for gzip/deflate.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(10);
    // Qt would otherwise send the user's locale; "*" tells nothing about the user.
    request.setRawHeader("Accept-Language", "*");
    // No cache is installed on the manager; nothing is stored either way.
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(0);  // our own timer below restarts on every arrival of data

    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QByteArray body;
    QString failure;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(Updater::TIMEOUT_MS);

    auto fail = [&](const QString& description) {
        if (failure.isEmpty())
            failure = description;
        reply->abort();
    };
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        fail(QStringLiteral("no data from %1 within %2 s")
                 .arg(reply->url().toDisplayString())
                 .arg(Updater::TIMEOUT_MS / 1000));
    });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        timer.start();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > Updater::MAX_BODY_BYTES)
            fail(QStringLiteral("response body of %1 bytes exceeds the limit of %2 bytes")
                     .arg(length.toLongLong())
                     .arg(Updater::MAX_BODY_BYTES));
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        timer.start();
        body += reply->read(Updater::MAX_BODY_BYTES + 1 - body.size());
        if (body.size() > Updater::MAX_BODY_BYTES)
            fail(QStringLiteral("response body exceeds the limit of %1 bytes")
                     .arg(Updater::MAX_BODY_BYTES));
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop,
                     [&](qint64, qint64) { timer.start(); });
    QObject::connect(reply.get(), &QNetworkReply::redirected, &loop, [&](const QUrl& target) {
        const QUrl from = reply->url();
        const bool downgrade =
            from.scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https");
        if (downgrade || !Updater::is_allowed_service_url(target)) {
            fail(QStringLiteral("redirect to %1 refused").arg(target.toDisplayString()));
            return;
        }
        body.clear();
        timer.start();
        emit reply->redirectAllowed();
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);

    timer.start();
    // An abandon_all() after this test posts a quit to `loop`, which exec() then delivers.
    if (!reply->isFinished() && !control.abandoned)
        loop.exec();
    timer.stop();
    if (control.abandoned)
        return {};

    if (!failure.isEmpty())
        throw _CheckFailure{failure};
    const QVariant status_attr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = status_attr.isValid() ? status_attr.toInt() : 0;
    if (reply->error() != QNetworkReply::NoError) {
        if (status >= 400)
            throw _CheckFailure{_http_status_failure(reply.get(), status)};
        throw _CheckFailure{reply->errorString()};
    }
    if (status < 200 || status > 299)
        throw _CheckFailure{_http_status_failure(reply.get(), status)};
    body += reply->read(Updater::MAX_BODY_BYTES + 1 - body.size());
    if (body.size() > Updater::MAX_BODY_BYTES)
        throw _CheckFailure{QStringLiteral("response body exceeds the limit of %1 bytes")
                                .arg(Updater::MAX_BODY_BYTES)};
    return body;
}

// What the answer announces: the three texts when a strictly newer version is published.
struct _Announcement {
    QString latest_version, download_url, release_notes;
};

std::optional<_Announcement> _read_answer(const QByteArray& body, const _CheckParams& params) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        throw _CheckFailure{QStringLiteral("response body is not valid UTF-8")};

    // Strict JSON with bounded nesting (json_reader), so that no answer can exhaust the stack.
    const json_reader::Result parsed = json_reader::parse(text.toStdString());
    if (!parsed.ok())
        throw _CheckFailure{
            QStringLiteral("response is not JSON: %1").arg(QString::fromStdString(parsed.message))};
    const nlohmann::ordered_json& answer = parsed.value;
    if (!answer.is_object())
        throw _CheckFailure{QStringLiteral("response JSON is not an object")};
    if (!_success_is_true(answer))
        return std::nullopt;

    const QString latest = _text_member(answer, "latest_version", QStringLiteral("1.0.0"));
    const QString download = _text_member(answer, "download_url", params.resources_url);
    const QString notes = _text_member(answer, "changelog", QString());

    const auto latest_number = Updater::parse_version(latest);
    if (!latest_number)
        throw _CheckFailure{
            QStringLiteral("latest_version \"%1\" is not a version number").arg(latest)};
    const auto current_number = Updater::parse_version(params.current_version);
    if (!current_number)
        throw _CheckFailure{QStringLiteral("current version \"%1\" is not a version number")
                                .arg(params.current_version)};
    if (QVersionNumber::compare(*latest_number, *current_number) <= 0)
        return std::nullopt;
    return _Announcement{latest, Updater::safe_download_url(download, params.resources_url), notes};
}

void _run_check(const _CheckParams& params, const std::shared_ptr<_CheckControl>& control) {
    try {
        QEventLoop loop;
        {
            std::lock_guard lock(control->mutex);
            control->loop = &loop;
        }
        std::optional<QString> failure;
        std::optional<_Announcement> announcement;
        try {
            const QByteArray body = _fetch(params.update_url, loop, *control);
            if (!control->abandoned)
                announcement = _read_answer(body, params);
        } catch (const _CheckFailure& f) {
            failure = f.description;
        }
        {
            std::lock_guard lock(control->mutex);
            control->loop = nullptr;
        }
        if (announcement && params.callback) {
            // Held while the callback runs, so that abandon_all() never returns while one runs.
            std::lock_guard lock(control->mutex);
            if (!control->abandoned) {
                try {
                    params.callback(announcement->latest_version, announcement->download_url,
                                    announcement->release_notes);
                } catch (const std::exception& e) {
                    failure = QString::fromUtf8(e.what());
                } catch (...) {
                    failure = QStringLiteral("unknown exception in the update callback");
                }
            }
        }
        if (failure && !control->abandoned)
            _print_failure(*failure);
    } catch (const std::exception& e) {
        if (!control->abandoned)
            _print_failure(QString::fromUtf8(e.what()));
    } catch (...) {
        if (!control->abandoned)
            _print_failure(QStringLiteral("unknown error"));
    }
    if (params.on_finished && !control->abandoned) {
        try {
            params.on_finished();
        } catch (...) {
        }
    }
}

}  // namespace

Updater::AnswerReading Updater::read_answer(const QByteArray& body, const QString& current_version,
                                            const QString& resources_url) {
    _CheckParams params;
    params.current_version = current_version;
    params.resources_url = resources_url;
    AnswerReading reading;
    try {
        if (const std::optional<_Announcement> found = _read_answer(body, params))
            reading.announcement =
                Announcement{found->latest_version, found->download_url, found->release_notes};
    } catch (const _CheckFailure& f) {
        reading.failure = f.description;
    }
    return reading;
}

Updater::Updater(const QString& current_version)
    : Updater(current_version, default_website_url()) {}

namespace {
QString _trim_base(const QString& website_url) {
    QString base = website_url.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}
}  // namespace

Updater::Updater(const QString& current_version, const QString& website_url)
    : current_version(current_version),
      update_url(_trim_base(website_url) + QLatin1String(API_PATH)),
      resources_url(_trim_base(website_url) + QLatin1String(RESOURCES_PATH)) {
    const QUrl base(_trim_base(website_url), QUrl::StrictMode);
    if (!is_allowed_service_url(base))
        base_error_ = QStringLiteral("address %1 refused: only https is allowed").arg(website_url);
}

void Updater::check_for_updates(Callback callback, std::function<void()> on_finished) const {
#if !ORVALUME_UPDATE_CHECK
    // A build without the update check (distributions deliver updates themselves) never asks
    // the maker's web site; a local stand-in given by a test is still asked.
    if (update_url == _trim_base(QStringLiteral(ORVALUME_WEBSITE_URL)) + QLatin1String(API_PATH)) {
        if (on_finished)
            on_finished();
        return;
    }
#endif
    if (!base_error_.isEmpty()) {
        _print_failure(base_error_);
        if (on_finished)
            on_finished();
        return;
    }
    if (!QCoreApplication::instance()) {
        _print_failure(QStringLiteral("no application object"));
        if (on_finished)
            on_finished();
        return;
    }
    // Registered at each check: the application object runs (and then forgets) its post routines
    // when it is destroyed; running this one twice does no harm.
    qAddPostRoutine(_abandon_at_exit);

    auto control = std::make_shared<_CheckControl>();
    _CheckParams params{current_version, update_url, resources_url, std::move(callback),
                        std::move(on_finished)};
    auto& reg = _registry();
    {
        std::lock_guard lock(reg.mutex);
        reg.live.insert(control);
    }
    try {
        std::thread([params = std::move(params), control]() mutable {
            _run_check(params, control);
            // Drop the callbacks (and whatever they hold) before the application may go.
            params = {};
            auto& reg = _registry();
            std::lock_guard lock(reg.mutex);
            reg.live.erase(control);
            reg.idle.notify_all();
        }).detach();
    } catch (const std::exception& e) {
        {
            std::lock_guard lock(reg.mutex);
            reg.live.erase(control);
        }
        _print_failure(QString::fromUtf8(e.what()));
    }
}

void Updater::abandon_all() {
    auto& reg = _registry();
    std::lock_guard lock(reg.mutex);
    for (const auto& control : reg.live) {
        std::lock_guard control_lock(control->mutex);
        control->abandoned = true;
        if (control->loop)
            QMetaObject::invokeMethod(control->loop, &QEventLoop::quit, Qt::QueuedConnection);
    }
}

namespace {
std::mutex _website_mutex;
QString _website_override;
}  // namespace

QString Updater::default_website_url() {
    {
        std::lock_guard lock(_website_mutex);
        if (!_website_override.isEmpty())
            return _website_override;
    }
    // A local stand-in for the update service (end-to-end tests of the whole program). Only a
    // loopback address is taken from the environment, so it can never send the check elsewhere.
    const QString local = qEnvironmentVariable(LOCAL_SERVICE_VARIABLE);
    if (!local.isEmpty()) {
        const QUrl url(local);
        if (url.isValid() &&
            (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
            _is_loopback_host(url.host()))
            return local;
    }
    return QStringLiteral(ORVALUME_WEBSITE_URL);
}

void Updater::set_default_website_url(const QString& website_url) {
    std::lock_guard lock(_website_mutex);
    _website_override = website_url;
}

QString Updater::default_resources_url() {
    return _trim_base(default_website_url()) + QLatin1String(RESOURCES_PATH);
}

bool Updater::is_allowed_service_url(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && _is_loopback_host(url.host());
}

QString Updater::safe_download_url(const QString& text, const QString& fallback) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme();
    const bool web = scheme == QLatin1String("https") || scheme == QLatin1String("http");
    return url.isValid() && web && !url.host().isEmpty() ? text : fallback;
}

std::optional<QVersionNumber> Updater::parse_version(const QString& text) {
    static const QRegularExpression grammar(QStringLiteral("^[vV]?(\\d+(?:\\.\\d+)*)$"));
    const auto match = grammar.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    QList<int> segments;
    for (const QString& part : match.captured(1).split(QLatin1Char('.'))) {
        bool ok = false;
        const int value = part.toInt(&ok);
        if (!ok)
            return std::nullopt;
        segments.append(value);
    }
    return QVersionNumber(std::move(segments)).normalized();
}
