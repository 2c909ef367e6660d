// The update answer is read with the same bounds as the settings: a deeply nested answer ends
// the check with the failure line's description instead of exhausting the worker's stack.
#include <QtTest>

#include "config/json_reader.h"
#include "update/updater.h"

namespace {

QByteArray answer_with(const QByteArray& extra) {
    return R"({"success": true, "latest_version": "2.0.0", "changelog": "notes", "extra": )" +
           extra + "}";
}

QByteArray arrays(int levels) { return QByteArray(levels, '[') + QByteArray(levels, ']'); }

}  // namespace

class TestUpdateAnswer : public QObject {
    Q_OBJECT

private slots:
    void nesting_data();
    void nesting();
};

void TestUpdateAnswer::nesting_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("failure");  // empty: accepted and announced
    const int limit = static_cast<int>(json_reader::MAX_DEPTH);
    // The answer object is the first level.
    QTest::newRow("at the limit") << answer_with(arrays(limit - 1)) << QString();
    QTest::newRow("one level deeper")
        << answer_with(arrays(limit))
        << "response is not JSON: values nested deeper than 256 levels";
    QTest::newRow("100,000 levels") << answer_with(arrays(100000))
                                    << "response is not JSON: values nested deeper than 256 levels";
    QTest::newRow("unclosed 500,000 levels")
        << QByteArray(500000, '[') << "response is not JSON: values nested deeper than 256 levels";
}

void TestUpdateAnswer::nesting() {
    QFETCH(QByteArray, body);
    QFETCH(QString, failure);
    const Updater::AnswerReading reading =
        Updater::read_answer(body, "1.2.1", "https://example.invalid/ressources/");
    QCOMPARE(reading.failure, failure);
    QCOMPARE(reading.announcement.has_value(), failure.isEmpty());
    if (reading.announcement) {
        QCOMPARE(reading.announcement->latest_version, QStringLiteral("2.0.0"));
        QCOMPARE(reading.announcement->release_notes, QStringLiteral("notes"));
    }
}

QTEST_GUILESS_MAIN(TestUpdateAnswer)
#include "test_update_answer.moc"
