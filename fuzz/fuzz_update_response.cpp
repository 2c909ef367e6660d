// The update check's HTTP answer reader. The first byte of the input chooses the size of the
// pieces the rest arrives in (1 to 16 bytes); the rest is what the server sends.
// - Never crashes, and never keeps a body over its limit.
// - The same bytes give the same answer in pieces as in one go (status, fields, body, failure).
// - After the end of the stream the answer is read or has failed, with a description; a read
//   answer has its head.
#include <QByteArray>
#include <cstdint>

#include "fuzz_support.h"
#include "update/http_response.h"

namespace {
constexpr qint64 MAX_BODY = 512;

HttpResponseReader read(QByteArrayView bytes, qsizetype piece) {
    HttpResponseReader reader(MAX_BODY);
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        reader.feed(bytes.sliced(at, std::min(piece, bytes.size() - at)));
    reader.end_of_stream();
    return reader;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const qsizetype piece = data[0] % 16 + 1;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1,
                               static_cast<qsizetype>(size - 1));
    const HttpResponseReader pieces = read(bytes, piece);
    const HttpResponseReader whole = read(bytes, bytes.size() + 1);

    for (const HttpResponseReader* r : {&pieces, &whole}) {
        fuzz::check(r->body().size() <= MAX_BODY, "a body over its limit");
        fuzz::check(r->done() != r->failed(), "neither read nor failed at the end of the stream");
        fuzz::check(r->failed() == !r->failure().isEmpty(), "a failure without a description");
        fuzz::check(!r->done() || r->head_complete(), "an answer read without its head");
        fuzz::check(!r->head_complete() || (r->status() >= 100 && r->status() <= 999),
                    "a status out of its three digits");
    }
    fuzz::check(pieces.done() == whole.done() && pieces.failure() == whole.failure(),
                "pieces and one go end differently");
    fuzz::check(pieces.head_complete() == whole.head_complete(),
                "pieces and one go differ on the head");
    if (whole.head_complete())
        fuzz::check(pieces.status() == whole.status() && pieces.reason() == whole.reason() &&
                        pieces.header("content-length") == whole.header("content-length") &&
                        pieces.header("location") == whole.header("location"),
                    "pieces and one go read different heads");
    if (whole.done())
        fuzz::check(pieces.body() == whole.body(), "pieces and one go read different bodies");
    return 0;
}
