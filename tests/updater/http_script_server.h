#pragma once
// A small HTTP/1.1 server for the update check tests: it answers each request target with a
// scripted sequence of raw writes (with pauses between them; the last one repeated without end
// if asked), or never answers, and records every request head it receives. Over TLS once given
// a certificate and its key.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

class HttpScriptServer : public QTcpServer {
public:
    struct Step {
        int delay_ms = 0;  // pause before this write
        QByteArray bytes;
    };
    struct Script {
        QList<Step> steps;  // empty: accept and never answer
        bool close_after = true;
        bool repeat_last = false;  // the last step again and again while the client reads
    };
    struct Request {
        QByteArray method, target, version;
        QMap<QByteArray, QByteArray> headers;  // lower-case names
        QByteArray raw_head;
    };

    // A complete answer: status line, headers (Content-Length added unless `no_length`,
    // "Connection: close"), body.
    static QByteArray response(
        int status, const QByteArray& reason, const QByteArray& body,
        const QByteArray& extra_headers = "Content-Type: application/json\r\n",
        bool no_length = false) {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
        out += extra_headers;
        if (!no_length)
            out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        return out + body;
    }
    static Script answer(const QByteArray& raw) { return Script{{Step{0, raw}}, true}; }

    explicit HttpScriptServer(const QHostAddress& address = QHostAddress::LocalHost) {
        listen(address, 0);
    }

    QString base_url() const {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(tls_ ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(serverPort());
    }

    // Answers over TLS from now on, as the certificate's host.
    void use_tls(const QSslCertificate& certificate, const QSslKey& key) {
        certificate_ = certificate;
        key_ = key;
        tls_ = true;
    }

    void route(const QByteArray& target, const Script& script) { routes_[target] = script; }

    QList<Request> requests;
    int disconnections = 0;  // connections that have ended, whichever side ended them

protected:
    void incomingConnection(qintptr handle) override {
        QTcpSocket* socket = tls_ ? new QSslSocket(this) : new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        if (tls_) {
            auto* ssl = static_cast<QSslSocket*>(socket);
            ssl->setLocalCertificate(certificate_);
            ssl->setPrivateKey(key_);
            // A client that refuses the certificate ends the handshake: nothing to report.
            connect(ssl, &QSslSocket::sslErrors, ssl, [] {});
            ssl->startServerEncryption();
        }
        auto* buffer = new QByteArray;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Request request = parse(buffer->left(end));
            buffer->remove(0, end + 4);
            requests.append(request);
            play(socket, routes_.value(request.target, answer(response(404, "Not Found", ""))), 0);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, buffer] {
            ++disconnections;
            delete buffer;
            socket->deleteLater();
        });
    }

private:
    static Request parse(const QByteArray& head) {
        Request request;
        request.raw_head = head;
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        request.version = first.value(2);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers[lines[i].left(colon).trimmed().toLower()] =
                    lines[i].mid(colon + 1).trimmed();
        }
        return request;
    }

    void play(QTcpSocket* socket, const Script& script, qsizetype index) {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return;
        if (index >= script.steps.size() && script.repeat_last && !script.steps.isEmpty())
            index = script.steps.size() - 1;
        if (index >= script.steps.size()) {
            if (script.close_after && !script.steps.isEmpty())
                socket->disconnectFromHost();
            return;
        }
        const Step step = script.steps[index];
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(step.delay_ms, this, [this, guard, script, index, step] {
            if (!guard || guard->state() != QAbstractSocket::ConnectedState)
                return;
            // An endless answer goes no faster than the client reads it.
            if (guard->bytesToWrite() >= MAX_UNSENT_BYTES) {
                QTimer::singleShot(10, this,
                                   [this, guard, script, index] { play(guard, script, index); });
                return;
            }
            guard->write(step.bytes);
            play(guard, script, index + 1);
        });
    }

    static constexpr qint64 MAX_UNSENT_BYTES = 1024 * 1024;
    QMap<QByteArray, Script> routes_;
    bool tls_ = false;
    QSslCertificate certificate_;
    QSslKey key_;
};
