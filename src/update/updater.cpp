#include "update/updater.h"

#include <QAbstractSocket>
#include <QCoreApplication>
#include <QHostAddress>
#include <QObject>
#include <QRegularExpression>
#include <QSslSocket>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QTimer>
#include <exception>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/console.h"
#include "config/json_reader.h"
#include "update/http_response.h"

namespace {

// What the socket buffers before the check takes it, and what one read takes.
constexpr qint64 READ_BUFFER_BYTES = 64 * 1024;
constexpr int MAX_REDIRECTS = 10;

void _print_failure(const QString& description) {
    console::print_line(std::string(Updater::FAILURE_PREFIX) + description.toStdString());
}

// A failure of the check, with its own description.
struct CheckFailure {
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
        throw CheckFailure{QStringLiteral("member \"%1\" is not a text").arg(QLatin1String(key))};
    return QString::fromStdString(it->get<std::string>());
}

// The reason phrase is the server's text: shortened, and without control characters, before it
// goes into the failure line.
QString _http_status_failure(int status, const QByteArray& reason_phrase) {
    QString reason = QString::fromUtf8(reason_phrase.left(200));
    for (QChar& c : reason)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    return reason.isEmpty() ? QStringLiteral("HTTP status %1").arg(status)
                            : QStringLiteral("HTTP status %1 (%2)").arg(status).arg(reason);
}

struct CheckParams {
    QString current_version;
    QString update_url;
    QString resources_url;
    int deadline_ms = Updater::DEADLINE_MS;
    Updater::Callback callback;
    std::function<void()> on_finished;
};

using Announcement = Updater::Announcement;

std::optional<Announcement> _read_answer(const QByteArray& body, const CheckParams& params) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        throw CheckFailure{QStringLiteral("response body is not valid UTF-8")};

    // Strict JSON with bounded nesting (json_reader), so that no answer can exhaust the stack.
    const json_reader::Result parsed = json_reader::parse(text.toStdString());
    if (!parsed.ok())
        throw CheckFailure{
            QStringLiteral("response is not JSON: %1").arg(QString::fromStdString(parsed.message))};
    const nlohmann::ordered_json& answer = parsed.value;
    if (!answer.is_object())
        throw CheckFailure{QStringLiteral("response JSON is not an object")};
    if (!_success_is_true(answer))
        return std::nullopt;

    const QString latest = _text_member(answer, "latest_version", QStringLiteral("1.0.0"));
    const QString download = _text_member(answer, "download_url", params.resources_url);
    const QString notes = _text_member(answer, "changelog", QString());

    const auto latest_number = Updater::parse_version(latest);
    if (!latest_number)
        throw CheckFailure{
            QStringLiteral("latest_version \"%1\" is not a version number").arg(latest)};
    const auto current_number = Updater::parse_version(params.current_version);
    if (!current_number)
        throw CheckFailure{QStringLiteral("current version \"%1\" is not a version number")
                               .arg(params.current_version)};
    if (QVersionNumber::compare(*latest_number, *current_number) <= 0)
        return std::nullopt;
    return Announcement{latest, Updater::safe_download_url(download, params.resources_url), notes};
}

// "30", "2.5": a time in seconds for the failure line.
QString _seconds(int ms) { return QString::number(ms / 1000.0); }

// The request head: a GET that asks for the body as it is and for the connection to close.
QByteArray _request_head(const QUrl& url) {
    QByteArray target =
        url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    const QByteArray host =
        url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1();
    // Accept-Language "*" tells nothing about the user; no cookie or credential ever goes out.
    return "GET " + target + " HTTP/1.1\r\nHost: " + host +
           "\r\nUser-Agent: OrvaLume-Updater\r\nAccept-Encoding: identity\r\n"
           "Accept-Language: *\r\nConnection: close\r\n\r\n";
}

bool _is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Ends a check that never started: its line, then on_finished.
void _end_at_once(const std::optional<QString>& failure, const std::function<void()>& on_finished) {
    if (failure)
        _print_failure(*failure);
    if (!on_finished)
        return;
    try {
        on_finished();
    } catch (const std::exception& e) {
        _print_failure(QString::fromUtf8(e.what()));
    } catch (...) {
        _print_failure(QStringLiteral("unknown exception after the check"));
    }
}

// One check under way, driven by the signals of its socket and two timers on the thread that
// started it. A child of its context until it ends, so that it goes with it.
class Check : public QObject {
public:
    Check(QObject* context, CheckParams params) : QObject(context), params_(std::move(params)) {}

    ~Check() override {
        // The context went first: the connection closes without a word, and no handler of
        // this object runs while the socket is destroyed with it.
        if (socket_) {
            socket_->disconnect(this);
            socket_->abort();
        }
    }

    void start() {
        deadline_.setSingleShot(true);
        deadline_.setTimerType(Qt::PreciseTimer);
        connect(&deadline_, &QTimer::timeout, this, [this] {
            _run([this] {
                _fail(QStringLiteral("no complete answer from %1 within %2 s")
                          .arg(url_.toDisplayString(), _seconds(params_.deadline_ms)));
            });
        });
        stall_.setSingleShot(true);
        stall_.setInterval(Updater::TIMEOUT_MS);
        connect(&stall_, &QTimer::timeout, this, [this] {
            _run([this] {
                _fail(QStringLiteral("no data from %1 within %2 s")
                          .arg(url_.toDisplayString(), _seconds(Updater::TIMEOUT_MS)));
            });
        });
        deadline_.start(params_.deadline_ms);
        _run([this] { _request(QUrl(params_.update_url)); });
    }

private:
    // Runs one step; an exception ends the check with its line instead of reaching the loop.
    template <typename Step>
    void _run(Step&& step) noexcept {
        try {
            step();
            return;
        } catch (const std::exception& e) {
            _fail_quietly(QString::fromUtf8(e.what()));
        } catch (...) {
            _fail_quietly(QStringLiteral("unknown error"));
        }
    }
    void _fail_quietly(const QString& description) noexcept {
        try {
            _fail(description);
        } catch (...) {
        }
    }

    void _request(const QUrl& url) {
        _drop_socket();
        url_ = url;
        reader_.emplace(Updater::MAX_BODY_BYTES);
        head_handled_ = false;
        stall_.start();  // the connection, TLS included, has TIMEOUT_MS

        const bool tls = url.scheme() == QLatin1String("https");
        if (tls && !QSslSocket::supportsSsl()) {
            _fail(QStringLiteral("TLS is not available on this system"));
            return;
        }
        QTcpSocket* socket = tls ? new QSslSocket(this) : new QTcpSocket(this);
        socket_ = socket;
        socket->setReadBufferSize(READ_BUFFER_BYTES);
        connect(socket, &QIODevice::readyRead, this, [this] { _run([this] { _take_bytes(); }); });
        connect(socket, &QAbstractSocket::disconnected, this,
                [this] { _run([this] { _end_of_stream(); }); });
        connect(socket, &QAbstractSocket::errorOccurred, this,
                [this](QAbstractSocket::SocketError error) {
                    _run([this, error] { _socket_error(error); });
                });
        const QByteArray head = _request_head(url);
        const auto send = [this, head] {
            _run([this, head] {
                stall_.start();
                socket_->write(head);
            });
        };
        const QString host = url.host(QUrl::EncodeUnicode);
        if (tls) {
            auto* ssl = static_cast<QSslSocket*>(socket);
            ssl->setPeerVerifyMode(QSslSocket::VerifyPeer);
            connect(ssl, &QSslSocket::encrypted, this, send);
            ssl->connectToHostEncrypted(host, static_cast<quint16>(url.port(443)));
        } else {
            connect(socket, &QAbstractSocket::connected, this, send);
            socket->connectToHost(host, static_cast<quint16>(url.port(80)));
        }
    }

    // Closes the current connection, if any. Its socket may be the sender of the signal being
    // handled, so it is destroyed later, and not with this object.
    void _drop_socket() {
        if (!socket_)
            return;
        QTcpSocket* socket = std::exchange(socket_, nullptr);
        socket->disconnect(this);
        socket->setParent(nullptr);
        socket->abort();
        socket->deleteLater();
    }

    // Hands what the socket holds to the reader, a bounded piece at a time.
    void _take_bytes() {
        QTcpSocket* const socket = socket_;
        if (!socket)
            return;
        stall_.start();
        char piece[16 * 1024];
        while (socket_ == socket && !ended_ && socket->bytesAvailable() > 0) {
            const qint64 n = socket->read(piece, sizeof piece);
            if (n <= 0)
                break;
            reader_->feed(QByteArrayView(piece, n));
            _advance();
        }
    }

    void _end_of_stream() {
        QTcpSocket* const socket = socket_;
        _take_bytes();
        if (socket_ != socket || ended_)
            return;
        reader_->end_of_stream();
        _advance();
    }

    void _socket_error(QAbstractSocket::SocketError error) {
        if (!socket_)
            return;
        // The server closing the connection is the end of the stream, which may end the answer.
        if (error == QAbstractSocket::RemoteHostClosedError) {
            _end_of_stream();
            return;
        }
        _fail(socket_->errorString());
    }

    // Looks at what the reader has after new bytes or the end of the stream.
    void _advance() {
        if (!reader_->head_complete()) {
            if (reader_->failed())
                _fail(reader_->failure());
            return;
        }
        if (!head_handled_) {
            head_handled_ = true;
            if (_follow_head())
                return;
        }
        if (reader_->failed())
            _fail(reader_->failure());
        else if (reader_->done())
            _complete();
    }

    // Acts on the status of the answer; true when its body is not wanted (a redirect followed
    // or refused, a failure status).
    bool _follow_head() {
        const int status = reader_->status();
        const QByteArray location = reader_->header("location");
        if (_is_redirect(status) && !location.isEmpty()) {
            const QUrl target = url_.resolved(QUrl(QString::fromUtf8(location)));
            const bool downgrade = url_.scheme() == QLatin1String("https") &&
                                   target.scheme() != QLatin1String("https");
            if (downgrade || !Updater::is_allowed_service_url(target))
                _fail(QStringLiteral("redirect to %1 refused").arg(target.toDisplayString()));
            else if (redirects_ >= MAX_REDIRECTS)
                _fail(QStringLiteral("more than %1 redirects").arg(MAX_REDIRECTS));
            else {
                ++redirects_;
                _request(target);
            }
            return true;
        }
        if (status < 200 || status > 299) {
            _fail(_http_status_failure(status, reader_->reason()));
            return true;
        }
        return false;
    }

    void _complete() {
        std::optional<Announcement> announcement;
        try {
            announcement = _read_answer(reader_->body(), params_);
        } catch (const CheckFailure& failure) {
            _finish(failure.description, std::nullopt);
            return;
        }
        _finish(std::nullopt, announcement);
    }

    void _fail(const QString& description) { _finish(description, std::nullopt); }

    void _finish(std::optional<QString> failure, const std::optional<Announcement>& announcement) {
        if (ended_)
            return;
        ended_ = true;
        deadline_.stop();
        stall_.stop();
        _drop_socket();
        reader_.reset();
        const Updater::Callback callback = std::move(params_.callback);
        const std::function<void()> on_finished = std::move(params_.on_finished);
        // The callbacks may destroy the context: from here on this check no longer goes with
        // it, and nothing of it is used below.
        setParent(nullptr);
        deleteLater();

        if (announcement && callback) {
            try {
                callback(announcement->latest_version, announcement->download_url,
                         announcement->release_notes);
            } catch (const std::exception& e) {
                failure = QString::fromUtf8(e.what());
            } catch (...) {
                failure = QStringLiteral("unknown exception in the update callback");
            }
        }
        _end_at_once(failure, on_finished);
    }

    CheckParams params_;
    QTimer deadline_;  // the whole check
    QTimer stall_;     // the connection, then each wait for data
    QUrl url_;         // of the request under way
    int redirects_ = 0;
    QTcpSocket* socket_ = nullptr;  // a child of this check while it is current
    std::optional<HttpResponseReader> reader_;
    bool head_handled_ = false;
    bool ended_ = false;
};

}  // namespace

Updater::AnswerReading Updater::read_answer(const QByteArray& body, const QString& current_version,
                                            const QString& resources_url) {
    CheckParams params;
    params.current_version = current_version;
    params.resources_url = resources_url;
    AnswerReading reading;
    try {
        reading.announcement = _read_answer(body, params);
    } catch (const CheckFailure& f) {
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

void Updater::check_for_updates(QObject* context, Callback callback,
                                std::function<void()> on_finished) const {
#if !ORVALUME_UPDATE_CHECK
    // A build without the update check (distributions deliver updates themselves) never asks
    // the maker's web site; a local stand-in given by a test is still asked.
    if (update_url == _trim_base(QStringLiteral(ORVALUME_WEBSITE_URL)) + QLatin1String(API_PATH)) {
        _end_at_once(std::nullopt, on_finished);
        return;
    }
#endif
    if (!base_error_.isEmpty()) {
        _end_at_once(base_error_, on_finished);
        return;
    }
    if (!QCoreApplication::instance()) {
        _end_at_once(QStringLiteral("no application object"), on_finished);
        return;
    }
    if (!context) {
        _end_at_once(QStringLiteral("no context object for the check"), on_finished);
        return;
    }
    auto* check =
        new Check(context, CheckParams{current_version, update_url, resources_url, deadline_ms_,
                                       std::move(callback), std::move(on_finished)});
    check->start();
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
    QString local = qEnvironmentVariable(LOCAL_SERVICE_VARIABLE);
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
