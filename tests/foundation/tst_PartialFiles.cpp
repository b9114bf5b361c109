/*
 * Checks which leftovers of interrupted copies RemoveStaleLeftovers deletes. Each row makes one
 * file of a given age, may hold a PartialFileLock on it or on another file, and compares both the
 * returned names and the disk. A file goes only if its whole name fits the pattern, it is old
 * enough and no writer holds its copy.
 */
#include "PartialFiles.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// The expression has no anchors, so it also finds a match inside "mycopy.00af.tmp" and
// "copy.00af.tmp.bak". The rows with these names require the whole name to match.
const QRegularExpression Pattern(QStringLiteral(R"(copy\.[0-9a-f]{4}\.tmp(-journal)?)"));

void makeFile(const QString& path, qint64 ageSeconds) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("partial");
    // Buffered data written after setFileTime would set the modification time back to now, and the
    // file would not look old.
    file.flush();
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
}

} // namespace

class tst_PartialFiles : public QObject {
    Q_OBJECT
private slots:
    void onlyAbandonedFilesOfThePatternGo_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<QString>("locked"); // the file whose lock a live writer holds, "" for none
        QTest::addColumn<bool>("removed");
        const int old = StaleAfterSeconds + 60;
        QTest::newRow("abandoned") << "copy.00af.tmp" << old << "" << true;
        QTest::newRow("abandoned journal") << "copy.00af.tmp-journal" << old << "" << true;
        QTest::newRow("written just now, no lock") << "copy.00af.tmp" << 5 << "" << false;
        QTest::newRow("old but locked") << "copy.00af.tmp" << old << "copy.00af.tmp" << false;
        QTest::newRow("journal of a locked copy") << "copy.00af.tmp-journal" << old << "copy.00af.tmp" << false;
        QTest::newRow("journal of another copy locked") << "copy.00af.tmp-journal" << old << "copy.1234.tmp" << true;
        QTest::newRow("another program's file") << "copy.00af.tmp.bak" << old << "" << false;
        QTest::newRow("part of a longer name") << "mycopy.00af.tmp" << old << "" << false;
    }
    void onlyAbandonedFilesOfThePatternGo() {
        QFETCH(QString, name);
        QFETCH(int, ageSeconds);
        QFETCH(QString, locked);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        makeFile(dir.filePath(name), ageSeconds);
        std::unique_ptr<PartialFileLock> writer;
        if (!locked.isEmpty()) {
            // When the locked file is the tested file itself, it must keep its old age; making it
            // again would leave it 1 second old and hide the effect of the lock.
            if (!QFile::exists(dir.filePath(locked)))
                makeFile(dir.filePath(locked), 1);
            writer = std::make_unique<PartialFileLock>(dir.filePath(locked));
            QVERIFY(writer->isLocked());
        }
        const QStringList gone = RemoveStaleLeftovers(dir.path(), Pattern);
        QCOMPARE(gone, removed ? QStringList{name} : QStringList{});
        QCOMPARE(QFile::exists(dir.filePath(name)), !removed);
    }
};

QTEST_GUILESS_MAIN(tst_PartialFiles)
#include "tst_PartialFiles.moc"
