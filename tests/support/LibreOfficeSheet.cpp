/*
 * Runs soffice as a child process to convert a workbook, and reads cells by converting to CSV in a
 * temporary folder and splitting each line into fields. Success is judged by whether the expected
 * output file exists, not by the exit code. Output of both attempts is collected in the caller's
 * log, which must not be null.
 */
#include "LibreOfficeSheet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

QStringList CsvFields(const QString& line) {
    QStringList fields;
    QString field;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar ch = line[i];
        // This test must come before the plain quote below, which would otherwise end the quoted
        // part: "a""b" yields a"b.
        if (quoted && ch == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
            field += u'"';
            ++i;
        } else if (ch == u'"') {
            quoted = !quoted;
        } else if (!quoted && ch == u',') {
            fields << field;
            field.clear();
        } else {
            field += ch;
        }
    }
    // No comma follows the last field, so it is added here. An empty line therefore gives one
    // empty field, not an empty list.
    fields << field;
    return fields;
}

QString LibreOfficeConvert(const QString& file, const QString& filter, const QString& folder, QString* log) {
    log->clear();
    // LibreOffice's first start on a freshly set-up machine sometimes aborts inside itself; a
    // second start with a new profile is what a person would try.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QTemporaryDir profile;
        QProcess soffice;
        soffice.setProcessChannelMode(QProcess::MergedChannels);
        // A private profile: parallel runs and a user's open LibreOffice do not get in the way.
        soffice.start(QStringLiteral("soffice"),
                      {"-env:UserInstallation=" + QUrl::fromLocalFile(profile.path()).toString(), "--headless",
                       "--norestore", "--convert-to", filter, "--outdir", folder, file});
        // LibreOffice starts slowly on a cold machine.
        if (!soffice.waitForFinished(600000)) {
            // A killed process does not report a normal exit, so a hang on the first attempt leads
            // to the second.
            soffice.kill();
            soffice.waitForFinished();
        }
        *log += QString::fromUtf8(soffice.readAll());
        if (soffice.exitStatus() == QProcess::NormalExit && soffice.exitCode() == 0)
            break;
    }
    // The extension is the part of the filter before its first colon: marks.2.ods with "xls:MS
    // Excel 97" gives marks.2.xls.
    const QString converted = QDir(folder).filePath(QFileInfo(file).completeBaseName() + QLatin1Char('.') +
                                                    filter.section(QLatin1Char(':'), 0, 0));
    return QFileInfo(converted).isFile() ? converted : QString();
}

QList<QStringList> LibreOfficeSheetCells(const QString& workbook, QString* log) {
    QTemporaryDir out;
    QFile csv(
        LibreOfficeConvert(workbook, QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1"), out.path(), log));
    // A failed conversion returned an empty path, which cannot be opened, so it ends here too.
    if (!csv.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> rows;
    for (const QString& line : QString::fromUtf8(csv.readAll()).split(u'\n')) {
        QString trimmed = line;
        if (trimmed.endsWith(u'\r'))
            trimmed.chop(1);
        rows << CsvFields(trimmed);
    }
    // A row of empty fields joins to an empty string. Only the end is trimmed; empty rows between
    // filled ones stay, so row indexes still match the sheet.
    while (!rows.isEmpty() && rows.last().join(QString()).isEmpty())
        rows.removeLast();
    return rows;
}
