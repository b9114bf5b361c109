#pragma once
// quorvane-admin run as a program, as a user runs it. Header only: the tool's folder comes from
// the test's own build settings (QUORVANE_BIN_DIR).

#include <QProcess>
#include <QStringList>

struct AdminRun {
    int exitCode = -1; // -1 when the tool did not start, crashed or hung
    QByteArray out;
    QString err;
};

inline AdminRun RunAdminTool(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral(QUORVANE_BIN_DIR "/quorvane-admin"), args);
    AdminRun result;
    if (!process.waitForStarted(30000))
        return result;
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = QString::fromUtf8(process.readAllStandardError());
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}
