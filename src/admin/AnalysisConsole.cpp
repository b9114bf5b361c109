/*
 * Carries an analysis command from parsed options to printed or saved output. RunAnalysisReport
 * sets the order: the format is settled first, then the database is opened, the command's callback
 * builds the report, and WriteAnalysisOutput sends it to standard output or a file. Wrong options
 * are reported where they are found and surface as nullopt or nullptr, while unknown names and
 * database failures travel as exceptions and become exit codes in RunAnalysisReport.
 */
#include "AnalysisConsole.h"

#include "AdminDatabase.h"
#include "ExportToExcel.h"
#include "IniFile.h"
#include "clsCurrentDb.h"

#include <QObject>
#include <QSaveFile>
#include <cstdio>

// Failure is the preset result, so only the argument error has to replace it; ExitDone is stored
// once a database is in hand.
std::unique_ptr<clsCurrentDb> OpenAnalysisDatabase(const QString& commandName, const ParsedArguments& parsed,
                                                   int* exitCode) {
    *exitCode = ExitFailed;
    if (parsed.positional.size() > 1) {
        *exitCode = BadArguments(commandName, QObject::tr("参数太多:只能给一个 DATABASE"));
        return nullptr;
    }
    QString error;
    std::unique_ptr<clsCurrentDb> db = OpenSchoolDatabase(parsed.positional.value(0), &error);
    if (!db) {
        Failed(commandName, error);
        return nullptr;
    }
    *exitCode = ExitDone;
    return db;
}

// Blank entries are dropped and names trimmed, with order and duplicates kept: "A, ,B," gives A
// and B. SkipEmptyParts removes the empty tail, but the lone space survives the split and needs
// the second test.
QStringList NameList(const ParsedArguments& parsed, const QString& option) {
    QStringList names;
    for (const QString& name : parsed.values.value(option).split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!name.trimmed().isEmpty())
            names << name.trimmed();
    return names;
}

std::optional<AnalysisFormat> FormatOption(const QString& commandName, const ParsedArguments& parsed) {
    const QString format = parsed.values.value(QStringLiteral("--format"), QStringLiteral("text"));
    if (format == QLatin1String("text"))
        return AnalysisFormat::Text;
    if (format == QLatin1String("csv"))
        return AnalysisFormat::Csv;
    // Both of these formats are refused without --out at this point, before RunAnalysisReport has
    // opened a database. An empty --out counts as missing.
    const bool file = format == QLatin1String("xlsx") || format == QLatin1String("pdf");
    if (file && parsed.values.value(QStringLiteral("--out")).isEmpty()) {
        BadArguments(commandName, QObject::tr("--format %1 需要 --out 文件").arg(format));
        return std::nullopt;
    }
    if (format == QLatin1String("xlsx"))
        return AnalysisFormat::Workbook;
    if (format == QLatin1String("pdf"))
        return AnalysisFormat::Pages;
    BadArguments(commandName, QObject::tr("--format 只能是 text、csv、xlsx 或 pdf"));
    return std::nullopt;
}

int WriteAnalysisOutput(const QString& commandName, const ParsedArguments& parsed, AnalysisFormat format,
                        const AnalysisReport& report) {
    const QString out = parsed.values.value(QStringLiteral("--out"));
    if (format == AnalysisFormat::Workbook || format == AnalysisFormat::Pages) {
        // ExportError has to be caught here, because RunAnalysisReport handles only
        // UnknownNameError and DbError.
        try {
            if (format == AnalysisFormat::Workbook)
                WriteAnalysisWorkbook(report, out);
            else
                WriteAnalysisPdf(report, QString::fromStdString(ReadIniValue("SchoolName")), QDate::currentDate(), out);
        } catch (const ExportError& failure) {
            return Failed(commandName, QObject::tr("没有写入“%1”:%2").arg(out, failure.databaseMessage()));
        }
        // The confirmation goes to standard error, as standard output is kept for the table
        // itself.
        PrintErr(QObject::tr("已写入“%1”").arg(out));
        return ExitDone;
    }
    const QByteArray bytes = (format == AnalysisFormat::Csv ? CsvText(report.table) : PlainText(report.table)).toUtf8();
    if (out.isEmpty()) {
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
        std::fflush(stdout);
        return ExitDone;
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
    // open or a short write leaves an earlier file as it was.
    QSaveFile file(out);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return Failed(commandName, QObject::tr("没有写入“%1”:%2").arg(out, file.errorString()));
    PrintErr(QObject::tr("已写入“%1”").arg(out));
    return ExitDone;
}

std::optional<TieStyle> TiesOption(const QString& commandName, const ParsedArguments& parsed) {
    const QString ties = parsed.values.value(QStringLiteral("--ties"), QStringLiteral("competition"));
    if (ties == QLatin1String("competition"))
        return TieStyle::Competition;
    if (ties == QLatin1String("dense"))
        return TieStyle::Dense;
    BadArguments(commandName, QObject::tr("--ties 只能是 competition 或 dense"));
    return std::nullopt;
}

int UnknownName(const QString& commandName, const UnknownNameError& error) {
    PrintErr(QStringLiteral("quorvane-admin %1: %2").arg(commandName, error.message()));
    return ExitBadArguments;
}

QStringList AnalysisOptions(const QStringList& own) {
    return own + QStringList{QStringLiteral("--term"), QStringLiteral("--format"), QStringLiteral("--out")};
}

ScoreSet TermOption(clsCurrentDb& db, const ParsedArguments& parsed) {
    if (!parsed.has(QStringLiteral("--term")))
        return ScoreSet::Current();
    const QString name = parsed.values.value(QStringLiteral("--term")).trimmed();
    // A --term that is given but blank throws instead of falling back to the current scores, so
    // the command cannot quietly report on a term the user did not mean.
    if (name.isEmpty())
        throw UnknownNameError(QObject::tr("--term 需要学期名称"));
    return ScoreSetNamed(db, name);
}

int RunAnalysisReport(const QString& commandName, const ParsedArguments& parsed,
                      const std::function<AnalysisReport(clsCurrentDb& db)>& makeReport) {
    const auto format = FormatOption(commandName, parsed);
    if (!format)
        return ExitBadArguments;
    int exitCode = ExitDone;
    const auto db = OpenAnalysisDatabase(commandName, parsed, &exitCode);
    if (!db)
        return exitCode;
    try {
        // makeReport runs before WriteAnalysisOutput is entered, so an unknown name or a database
        // failure in it leaves no partial output and an existing --out file untouched.
        return WriteAnalysisOutput(commandName, parsed, *format, makeReport(*db));
    } catch (const UnknownNameError& error) {
        return UnknownName(commandName, error);
    } catch (const DbError& failure) {
        return Failed(commandName, failure.userText());
    }
}
