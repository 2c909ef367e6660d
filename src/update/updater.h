#pragma once
// The update check: one GET to the maker's update API, made asynchronously on the calling
// thread (the GUI thread) with a socket of its own, and a callback when a strictly newer
// version has been published.
//
// The request: User-Agent "OrvaLume-Updater", "Accept-Encoding: identity" (no compression),
// "Connection: close", redirects followed (never from https down to http, never to a
// plain-http outside host, 10 at most), certificates verified, no cookie, cache, credential or
// proxy credential. Time: 5 seconds at most for the connection and for each wait for data, and
// DEADLINE_MS for the whole check, redirects included, whatever the server sends. Memory: the
// answer's heads are capped at HttpResponseReader::MAX_HEAD_BYTES and its body at
// MAX_BODY_BYTES; the socket buffers 64 KiB at most. The body is decoded strictly as UTF-8; it
// must be one JSON object.
//
// Grammar of versions: dot-separated non-negative numbers, optionally preceded by "v" or "V"
// and surrounded by white space ("1.10.0", "v2", " 1.2 "); trailing zero segments do not count
// ("1.2.1.0" equals "1.2.1"). Anything else ("1.3.0-beta", "abc", "") is not a version number
// and ends the check with the failure line. An answer member that is present but neither text
// nor null also ends the check with the failure line; null counts as absent.
//
// Every failure prints the one line "[Updater] Impossible de joindre l'API Mervane : {e}".
#include <QString>
#include <QUrl>
#include <QVersionNumber>
#include <functional>
#include <optional>

class QObject;

class Updater {
public:
    // (latest version as received, download address, release notes); called on the thread that
    // started the check.
    using Callback = std::function<void(const QString& latest_version, const QString& download_url,
                                        const QString& release_notes)>;

    static constexpr int TIMEOUT_MS = 5000;    // connection, and each wait for data
    static constexpr int DEADLINE_MS = 30000;  // the whole check
    static constexpr qint64 MAX_BODY_BYTES = 1024 * 1024;
    static constexpr const char* API_PATH = "/api/check_update.php?resource_id=11";
    static constexpr const char* RESOURCES_PATH = "/ressources/";
    static constexpr const char* FAILURE_PREFIX =
        "[Updater] Impossible de joindre l'API Mervane : ";

    // The maker's web-site address of this build.
    explicit Updater(const QString& current_version);
    // Another web-site address (tests point it at a local server). Only https, or plain http to
    // a loopback host, is accepted; any other address makes every check end with the failure
    // line and no request.
    Updater(const QString& current_version, const QString& website_url);

    const QString current_version;
    const QString update_url;     // website + API_PATH
    const QString resources_url;  // website + RESOURCES_PATH, the default download address

    // Starts the check and returns at once; the check runs on the calling thread's event loop
    // and belongs to `context` (an object of that thread, not null): `callback` is called at most
    // once, only for a strictly newer version, and `on_finished` (optional) when the check has
    // ended, whatever its outcome. Destroying `context` abandons a check under way: its
    // connection is closed and neither is called. An exception thrown by either is caught and
    // reported with the failure line.
    void check_for_updates(QObject* context, Callback callback,
                           std::function<void()> on_finished = {}) const;

    // A deadline other than DEADLINE_MS for the checks this object starts (tests).
    void set_deadline_ms(int deadline_ms) { deadline_ms_ = deadline_ms; }

    // Environment variable naming a local stand-in for the update service; honoured only for a
    // loopback host (127.0.0.0/8, ::1, localhost), ignored otherwise.
    static constexpr const char* LOCAL_SERVICE_VARIABLE = "ORVALUME_LOCAL_UPDATE_SERVICE";

    // The web-site address that Updater(current_version) uses: the build's ORVALUME_WEBSITE_URL,
    // unless replaced with set_default_website_url, or by a loopback LOCAL_SERVICE_VARIABLE.
    static QString default_website_url();
    // Replaces that address for the rest of the process (tests point it at a local server);
    // an empty text restores the build's. The refusal rule above still applies.
    static void set_default_website_url(const QString& website_url);
    // default_website_url() + RESOURCES_PATH.
    static QString default_resources_url();
    // https with a host, or http to a loopback host (127.0.0.0/8, ::1, localhost).
    static bool is_allowed_service_url(const QUrl& url);
    // `text` itself when it is an http or https address with a host, else `fallback`.
    static QString safe_download_url(const QString& text, const QString& fallback);
    // The version number of `text` (grammar above), normalized; nullopt when it is none.
    static std::optional<QVersionNumber> parse_version(const QString& text);

    // Steps 2 to 6 of the check on an answer body, without the network: the three texts when
    // the answer announces a strictly newer version than `current_version`; no announcement
    // for an answer that announces none; `failure` (the {e} of the failure line) for a body
    // that is not accepted.
    struct Announcement {
        QString latest_version, download_url, release_notes;
    };
    struct AnswerReading {
        std::optional<Announcement> announcement;
        QString failure;  // empty unless the body was not accepted
    };
    static AnswerReading read_answer(const QByteArray& body, const QString& current_version,
                                     const QString& resources_url);

private:
    QString base_error_;  // why the web-site address was refused; empty when accepted
    int deadline_ms_ = DEADLINE_MS;
};
