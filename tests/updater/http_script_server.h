#pragma once
// A small HTTP/1.1 server for the update check tests: it answers each request target with a
// scripted sequence of raw writes (with pauses between them), or never answers, and records
// every request head it receives.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPointer>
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

    QString base_url() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }

    void route(const QByteArray& target, const Script& script) { routes_[target] = script; }

    QList<Request> requests;

protected:
    void incomingConnection(qintptr handle) override {
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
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
        connect(socket, &QTcpSocket::disconnected, this, [socket, buffer] {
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
            guard->write(step.bytes);
            play(guard, script, index + 1);
        });
    }

    QMap<QByteArray, Script> routes_;
};
