#pragma once
// One HTTP/1.x answer to a GET, read as its bytes arrive, within fixed bounds whatever the
// server sends: the heads (status lines and header fields, trailers included) MAX_HEAD_BYTES
// at most in all, the body at most the limit given. Interim 1xx answers are skipped. The body
// is framed by Transfer-Encoding: chunked, by Content-Length, or by the end of the connection.
// Content codings are not undone (the update check asks for none).
//
// Nothing is kept beyond the bounds: a head or a body that would exceed its limit fails the
// answer at once, with the description the update check prints.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

class HttpResponseReader {
public:
    static constexpr qsizetype MAX_HEAD_BYTES = 64 * 1024;
    // A chunk-size line (the size and its extensions) longer than this fails the answer.
    static constexpr qsizetype MAX_CHUNK_LINE_BYTES = 1024;

    explicit HttpResponseReader(qint64 max_body_bytes);

    // The next bytes of the connection. Bytes after the end of the answer are ignored, and so is
    // everything once the answer has failed.
    void feed(QByteArrayView bytes);
    // The server closed the connection: the end of a body framed by it, else a failure.
    void end_of_stream();

    // The final status line and its header fields have been read.
    bool head_complete() const { return head_complete_; }
    // The whole answer has been read.
    bool done() const { return phase_ == Phase::Done; }
    bool failed() const { return phase_ == Phase::Failed; }
    // Why the answer failed; empty unless failed(). The head may be complete all the same (a
    // body over the limit), so that the status can still be looked at.
    const QString& failure() const { return failure_; }

    int status() const { return status_; }
    const QByteArray& reason() const { return reason_; }
    // The values of the header field `lower_case_name`, joined by ", "; empty when absent.
    QByteArray header(QByteArrayView lower_case_name) const;
    const QByteArray& body() const { return body_; }

private:
    enum class Phase {
        Head,
        Body,
        ChunkSize,
        ChunkData,
        ChunkEnd,
        Trailers,
        Done,
        Failed
    };

    void _fail(const QString& description);
    // Each takes what it can of the front of `bytes` (at least one byte, unless the phase ends).
    void _take_head(QByteArrayView& bytes);
    void _take_body(QByteArrayView& bytes);
    // Takes bytes up to the end of a line (LF, or CR LF); the line without its end once it is
    // complete. A line longer than `limit` bytes with its end fails with `too_long`.
    std::optional<QByteArray> _take_line(QByteArrayView& bytes, qsizetype limit,
                                         const QString& too_long);
    // The end of the head in head_ (the index past its blank line), or -1; searches from scanned_.
    qsizetype _find_head_end();
    void _parse_head();
    void _begin_body();
    void _append_body(QByteArrayView bytes);
    void _parse_chunk_size(const QByteArray& line);

    const qint64 max_body_;
    Phase phase_ = Phase::Head;
    bool until_close_ = false;  // the body ends with the connection
    bool head_complete_ = false;
    QByteArray head_;           // the head read so far; later the current chunk or trailer line
    qsizetype scanned_ = 0;     // how much of head_ holds no end of the head
    qsizetype head_total_ = 0;  // bytes of heads and trailers taken so far
    qint64 remaining_ = 0;      // bytes left of the Content-Length or of the current chunk
    int status_ = 0;
    QByteArray reason_;
    QList<QPair<QByteArray, QByteArray>> fields_;  // lower-case names
    QByteArray body_;
    QString failure_;
};
