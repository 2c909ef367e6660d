#include "update/http_response.h"

#include <algorithm>

namespace {

const QString CLOSED_EARLY = QStringLiteral("connection closed before the end of the answer");

QString _head_too_large() {
    return QStringLiteral("response header exceeds the limit of %1 bytes")
        .arg(HttpResponseReader::MAX_HEAD_BYTES);
}

bool _all_digits(QByteArrayView text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int _hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

HttpResponseReader::HttpResponseReader(qint64 max_body_bytes) : max_body_(max_body_bytes) {}

void HttpResponseReader::feed(QByteArrayView bytes) {
    while (!bytes.isEmpty() && phase_ != Phase::Done && phase_ != Phase::Failed) {
        if (phase_ == Phase::Head)
            _take_head(bytes);
        else
            _take_body(bytes);
    }
}

void HttpResponseReader::end_of_stream() {
    if (phase_ == Phase::Body && until_close_)
        phase_ = Phase::Done;
    else if (phase_ != Phase::Done && phase_ != Phase::Failed)
        _fail(CLOSED_EARLY);
}

QByteArray HttpResponseReader::header(QByteArrayView lower_case_name) const {
    QByteArray joined;
    for (const auto& [name, value] : fields_) {
        if (name != lower_case_name)
            continue;
        if (!joined.isEmpty())
            joined += ", ";
        joined += value;
    }
    return joined;
}

void HttpResponseReader::_fail(const QString& description) {
    phase_ = Phase::Failed;
    failure_ = description;
    head_.clear();
}

void HttpResponseReader::_take_head(QByteArrayView& bytes) {
    // Line ends before the status line are skipped (counted all the same).
    if (head_.isEmpty()) {
        qsizetype blank = 0;
        while (blank < bytes.size() && (bytes[blank] == '\r' || bytes[blank] == '\n'))
            ++blank;
        head_total_ += blank;
        bytes = bytes.sliced(blank);
    }
    const qsizetype room = MAX_HEAD_BYTES - head_total_;
    if (room <= 0) {
        _fail(_head_too_large());
        return;
    }
    if (bytes.isEmpty())
        return;
    const qsizetype before = head_.size();
    head_.append(bytes.first(std::min(bytes.size(), room)));

    static constexpr QByteArrayView PROTOCOL("HTTP/");
    const qsizetype known = std::min(head_.size(), PROTOCOL.size());
    if (QByteArrayView(head_).first(known) != PROTOCOL.first(known)) {
        _fail(QStringLiteral("the answer is not HTTP"));
        return;
    }
    const qsizetype end = _find_head_end();
    const qsizetype taken = (end < 0 ? head_.size() : end) - before;
    head_total_ += taken;
    bytes = bytes.sliced(taken);
    if (end < 0) {
        if (head_total_ >= MAX_HEAD_BYTES)
            _fail(_head_too_large());
        return;
    }
    head_.truncate(end);
    _parse_head();
}

qsizetype HttpResponseReader::_find_head_end() {
    // The head ends with an empty line: LF LF, or LF CR LF.
    for (qsizetype i = head_.indexOf('\n', scanned_); i >= 0; i = head_.indexOf('\n', i + 1)) {
        scanned_ = i;
        if (i + 1 >= head_.size())
            return -1;
        if (head_[i + 1] == '\n')
            return i + 2;
        if (head_[i + 1] == '\r') {
            if (i + 2 >= head_.size())
                return -1;
            if (head_[i + 2] == '\n')
                return i + 3;
        }
    }
    scanned_ = head_.size();
    return -1;
}

void HttpResponseReader::_parse_head() {
    QList<QByteArray> lines = head_.split('\n');
    head_.clear();
    scanned_ = 0;
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);

    // HTTP/1.x SP 3DIGIT [SP reason]
    const QByteArray& status_line = lines.value(0);
    const bool shaped = status_line.size() >= 12 && status_line.startsWith("HTTP/1.") &&
                        _all_digits(status_line.mid(7, 1)) && status_line[8] == ' ' &&
                        _all_digits(status_line.mid(9, 3)) &&
                        (status_line.size() == 12 || status_line[12] == ' ');
    if (!shaped) {
        _fail(QStringLiteral("malformed status line"));
        return;
    }
    status_ = status_line.mid(9, 3).toInt();
    if (status_ < 100) {
        _fail(QStringLiteral("malformed status line"));
        return;
    }
    reason_ = status_line.mid(13).trimmed();
    fields_.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.isEmpty())
            continue;
        if ((line[0] == ' ' || line[0] == '\t') && !fields_.isEmpty()) {
            // An obsolete continuation of the field above.
            fields_.last().second += ' ' + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = colon > 0 ? line.left(colon).trimmed().toLower() : QByteArray();
        if (!name.isEmpty())
            fields_.append({name, line.mid(colon + 1).trimmed()});
    }
    if (status_ >= 100 && status_ < 200 && status_ != 101)
        return;  // an interim answer: the final one follows in Head
    head_complete_ = true;
    _begin_body();
}

void HttpResponseReader::_begin_body() {
    phase_ = Phase::Body;
    if ((status_ >= 100 && status_ < 200) || status_ == 204 || status_ == 304) {
        phase_ = Phase::Done;
        return;
    }
    const QByteArray coding = header("transfer-encoding").toLower();
    if (!coding.isEmpty()) {
        // The last coding decides: chunked, or anything else read to the end of the connection.
        if (coding.split(',').last().trimmed() == "chunked")
            phase_ = Phase::ChunkSize;
        else
            until_close_ = true;
        return;
    }
    const QByteArray lengths = header("content-length");
    if (lengths.isEmpty()) {
        until_close_ = true;
        return;
    }
    // Repeated values must agree.
    QByteArray length;
    for (const QByteArray& part : lengths.split(',')) {
        const QByteArray value = part.trimmed();
        if (!_all_digits(value) || value.size() > 18 || (!length.isEmpty() && value != length)) {
            _fail(QStringLiteral("invalid Content-Length"));
            return;
        }
        length = value;
    }
    remaining_ = length.toLongLong();
    if (remaining_ > max_body_) {
        _fail(QStringLiteral("response body of %1 bytes exceeds the limit of %2 bytes")
                  .arg(remaining_)
                  .arg(max_body_));
        return;
    }
    if (remaining_ == 0)
        phase_ = Phase::Done;
}

void HttpResponseReader::_take_body(QByteArrayView& bytes) {
    switch (phase_) {
        case Phase::Body:
            if (until_close_) {
                _append_body(bytes);
                bytes = {};
                return;
            }
            [[fallthrough]];
        case Phase::ChunkData: {
            const qsizetype n = std::min<qint64>(bytes.size(), remaining_);
            _append_body(bytes.first(n));
            bytes = bytes.sliced(n);
            remaining_ -= n;
            if (remaining_ == 0 && phase_ != Phase::Failed)
                phase_ = phase_ == Phase::Body ? Phase::Done : Phase::ChunkEnd;
            return;
        }
        case Phase::ChunkSize:
            if (const auto line = _take_line(bytes, MAX_CHUNK_LINE_BYTES,
                                             QStringLiteral("chunk size line too long")))
                _parse_chunk_size(*line);
            return;
        case Phase::ChunkEnd:
            if (const auto line = _take_line(bytes, 2, QStringLiteral("malformed chunk"))) {
                if (line->isEmpty())
                    phase_ = Phase::ChunkSize;
                else
                    _fail(QStringLiteral("malformed chunk"));
            }
            return;
        case Phase::Trailers: {
            const qsizetype before = bytes.size();
            const auto line = _take_line(bytes, MAX_HEAD_BYTES - head_total_, _head_too_large());
            head_total_ += before - bytes.size();
            if (line && line->isEmpty())
                phase_ = Phase::Done;
            return;
        }
        case Phase::Head:
        case Phase::Done:
        case Phase::Failed:
            bytes = {};
            return;
    }
}

std::optional<QByteArray> HttpResponseReader::_take_line(QByteArrayView& bytes, qsizetype limit,
                                                         const QString& too_long) {
    const qsizetype eol = bytes.indexOf('\n');
    const qsizetype n = eol < 0 ? bytes.size() : eol + 1;
    if (head_.size() + n > limit) {
        _fail(too_long);
        return std::nullopt;
    }
    head_.append(bytes.first(n));
    bytes = bytes.sliced(n);
    if (eol < 0)
        return std::nullopt;
    QByteArray line = std::move(head_);
    head_ = QByteArray();
    line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

void HttpResponseReader::_append_body(QByteArrayView bytes) {
    if (body_.size() + bytes.size() > max_body_) {
        _fail(QStringLiteral("response body exceeds the limit of %1 bytes").arg(max_body_));
        return;
    }
    body_.append(bytes);
}

void HttpResponseReader::_parse_chunk_size(const QByteArray& line) {
    // chunk-size [; extensions]
    const qsizetype semicolon = line.indexOf(';');
    const QByteArray digits = (semicolon < 0 ? line : line.left(semicolon)).trimmed();
    qint64 size = 0;
    bool shaped = !digits.isEmpty() && digits.size() <= 15;
    for (qsizetype i = 0; shaped && i < digits.size(); ++i) {
        const int value = _hex_value(digits[i]);
        shaped = value >= 0;
        size = size * 16 + value;
    }
    if (!shaped) {
        _fail(QStringLiteral("malformed chunk size"));
        return;
    }
    if (size == 0) {
        phase_ = Phase::Trailers;
        return;
    }
    if (body_.size() + size > max_body_) {
        _fail(QStringLiteral("response body exceeds the limit of %1 bytes").arg(max_body_));
        return;
    }
    remaining_ = size;
    phase_ = Phase::ChunkData;
}
