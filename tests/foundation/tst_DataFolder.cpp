// The rule that moves the programs' files out of a read-only or installed program folder.

#include "DataFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string s(const QString& text) {
    return text.toStdString();
}

// Gives the permission bits with the set-ID and sticky bits, or -1 when stat() fails, so a missing
// path can't equal an octal mode a test compares with.
int modeOf(const QString& path) {
    struct stat info {};
    return stat(path.toLocal8Bit().constData(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

} // namespace

// Each test gets a temporary folder holding "program" and "home". HOME points into it, so the
// fallback under .local/share never touches the real user's files.
class tst_DataFolder : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Environment as it was before the test; a null array stands for a variable that was not set.
    QByteArray m_home;
    QByteArray m_dataHome;

    QString path(const QString& name) const { return m_dir->filePath(name); }

private slots:
    // The old values are saved before anything is changed. XDG_DATA_HOME is left alone here, so a
    // test that depends on it must set or unset it itself.
    void init() {
        m_home = qgetenv("HOME");
        m_dataHome = qgetenv("XDG_DATA_HOME");
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir().mkpath(path("program")));
        QVERIFY(QDir().mkpath(path("home")));
        qputenv("HOME", path("home").toLocal8Bit());
    }
    void cleanup() {
        // Write permission comes back first, since entries in a read-only folder can't be deleted
        // along with the temporary folder.
        QFile::setPermissions(path("program"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_dir.reset();
        qputenv("HOME", m_home);
        // Null means unset, which differs from set but empty. Writing an empty value back would
        // leave a variable that was not there before.
        if (m_dataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_dataHome);
    }

    // Names relative to the temporary folder; "-" for XDG_DATA_HOME unset.
    void folderFor_data() {
        QTest::addColumn<QString>("programFolder");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("dataHome");
        QTest::addColumn<QString>("expected");
        QTest::newRow("writable folder") << "program" << false << false << "xdg"
                                         << "program/";
        QTest::newRow("writable folder, slashes") << "program//" << false << false << "xdg"
                                                  << "program/";
        QTest::newRow("installed") << "program" << true << false << "xdg"
                                   << "xdg/Quorvane/";
        QTest::newRow("installed, data home missing") << "program" << true << false << "new/data"
                                                      << "new/data/Quorvane/";
        QTest::newRow("installed, no data home") << "program" << true << false << "-"
                                                 << "home/.local/share/Quorvane/";
        QTest::newRow("installed, empty data home") << "program" << true << false << ""
                                                    << "home/.local/share/Quorvane/";
        // An empty or relative value is passed over like an unset one, so all three rows end under
        // home/.local/share.
        QTest::newRow("installed, relative data home") << "program" << true << false << "relative"
                                                       << "home/.local/share/Quorvane/";
        QTest::newRow("read-only folder") << "program" << false << true << "xdg"
                                          << "xdg/Quorvane/";
    }
    void folderFor() {
        QFETCH(QString, programFolder);
        QFETCH(bool, installed);
        QFETCH(bool, readOnly);
        QFETCH(QString, dataHome);
        QFETCH(QString, expected);
        if (readOnly && geteuid() == 0)
            QSKIP("root writes into a read-only folder");
        if (installed) {
            // The marker is an empty file; its presence alone counts. It has to be made before the
            // folder turns read-only.
            QFile marker(path("program/") + InstalledMarkerName);
            QVERIFY(marker.open(QIODevice::WriteOnly));
        }
        if (readOnly)
            QVERIFY(QFile::setPermissions(path("program"), QFile::ReadOwner | QFile::ExeOwner));
        // Names become absolute paths below the temporary folder, except the empty and the
        // relative one, which must reach the code unchanged to test their refusal.
        if (dataHome == "-")
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", dataHome == "relative" || dataHome.isEmpty() ? dataHome.toLocal8Bit()
                                                                                  : path(dataHome).toLocal8Bit());

        const QString folder = QString::fromStdString(DataFolderFor(s(path(programFolder))));
        QCOMPARE(folder, path(expected));
        // The folder must exist on return, even where "new/data" had to be made first.
        QVERIFY(QFileInfo(folder).isDir());
        // The climb from home/.local/share/Quorvane checks Quorvane, share and .local, then stops
        // at home, which init() made with an ordinary mode. From xdg/Quorvane it checks both
        // folders and stops at the temporary one.
        if (!expected.startsWith("program")) {
            // A user's data folder is the user's alone, and so is each folder made on the way.
            for (QDir made(folder); made.path() != path("home") && made.path() != m_dir->path(); made.cdUp())
                QVERIFY2(modeOf(made.path()) == 0700, qPrintable(made.path()));
            // The program folder must hold no more than the marker, so a file left from trying
            // whether it is writable would fail here.
            const QStringList left = QDir(path("program")).entryList(QDir::Files);
            QCOMPARE(left, installed ? QStringList{InstalledMarkerName} : QStringList{});
        }
    }

    // A folder that is there already is used as it is.
    void existingDataFolderKeepsItsMode() {
        QFile marker(path("program/") + InstalledMarkerName);
        QVERIFY(marker.open(QIODevice::WriteOnly));
        QVERIFY(QDir().mkpath(path("xdg/Quorvane")));
        // 0750 differs from the 0700 given to new folders, so a mode reset on an existing folder
        // would show. Setting it outright keeps the umask out of the result.
        QVERIFY(QFile::setPermissions(path("xdg/Quorvane"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                                QFile::ReadGroup | QFile::ExeGroup));
        qputenv("XDG_DATA_HOME", path("xdg").toLocal8Bit());
        QCOMPARE(QString::fromStdString(DataFolderFor(s(path("program")))), path("xdg/Quorvane/"));
        QCOMPARE(modeOf(path("xdg/Quorvane")), 0750);
    }
};

QTEST_GUILESS_MAIN(tst_DataFolder)
#include "tst_DataFolder.moc"
