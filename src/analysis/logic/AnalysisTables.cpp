/*
 * Turns the results of the score analysis into tables of finished text, and writes such a table as
 * CSV or as padded plain text. QualityTable(), SheetTable() and BandTable() format the figures;
 * CsvText() and PlainText() work on the finished cells and leave out the title. Absent values
 * become empty cells in the small formatting helpers, so the table builders needn't test for them.
 * Cells and headings are matched by position only, so a change to one needs the same change to the
 * other.
 */
#include "AnalysisTables.h"

#include <QObject>
#include <algorithm>

namespace {

QString count(int value) {
    return QString::number(value);
}

QString general(double value) {
    return QString::number(value, 'g', 15);
}

QString rank(const std::optional<int>& value) {
    return value ? QString::number(*value) : QString();
}

// Quotes only where a comma, quote or line break would be misread, and doubles the inner quotes:
// a"b,c becomes "a""b,c".
QString csvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Counts terminal columns, not characters: code units from 0x2E80 up take two, so "班级A" is 5 wide.
int displayWidth(const QString& text) {
    int width = 0;
    for (const QChar ch : text)
        width += ch.unicode() >= 0x2E80 ? 2 : 1;
    return width;
}

// The order must match the 14 headings in QualityTable(). The same function serves the classes and
// the 合计 row.
QStringList qualityCells(const QualityRow& row) {
    return {row.group.name,
            count(row.enrolled),
            count(row.sat),
            TwoDecimals(row.average),
            TwoDecimals(row.highest),
            TwoDecimals(row.lowest),
            TwoDecimals(row.median),
            TwoDecimals(row.deviation),
            Percentage(row.excellentRate),
            Percentage(row.passRate),
            Percentage(row.lowRate),
            Percentage(row.scoreRate),
            Percentage(row.aboveAverage),
            rank(row.rank)};
}

// A closed term's tables say which term they are of.
QString termPrefix(const ScoreSet& set) {
    return set.isCurrent() ? QString() : set.name() + QLatin1Char(' ');
}

// Adds two rows for one group, the counts and then the shares, both with the name first and the
// total last.
void appendBandRows(QList<QStringList>& rows, const BandRow& row) {
    QStringList counts{row.group.name};
    QStringList shares{row.group.name + QObject::tr(" 占比")};
    for (qsizetype band = 0; band < row.counts.size(); ++band) {
        counts << count(row.counts[band]);
        shares << Percentage(row.share(static_cast<int>(band)));
    }
    counts << count(row.total);
    // The total's share is 100% by definition, and empty for a group without scores. The band
    // shares can add up to less, because a score outside the bands counts in the total but in no
    // band.
    shares << Percentage(row.total > 0 ? std::optional<double>(1.0) : std::nullopt);
    rows << counts << shares;
}

} // namespace

QString TwoDecimals(const std::optional<double>& value) {
    return value ? QString::number(*value, 'f', 2) : QString();
}

QString Percentage(const std::optional<double>& value) {
    // Takes a fraction, not a percentage: 2.0 / 3 gives "66.67%".
    return value ? QString::number(*value * 100, 'f', 2) + QLatin1Char('%') : QString();
}

AnalysisTable QualityTable(const SubjectQuality& quality) {
    AnalysisTable table;
    table.title = termPrefix(quality.set) +
                  QObject::tr("%1 学科质量分析(%2)").arg(quality.subject.name, ScoreColumnName(quality.score));
    table.header =
        QStringList{QObject::tr("班级"),   QObject::tr("应考人数"), QObject::tr("实考人数"), QObject::tr("平均分"),
                    QObject::tr("最高分"), QObject::tr("最低分"),   QObject::tr("中位数"),   QObject::tr("标准差"),
                    QObject::tr("优秀率"), QObject::tr("及格率"),   QObject::tr("低分率"),   QObject::tr("得分率"),
                    QObject::tr("超均率"), QObject::tr("名次")};
    for (const QualityRow& row : quality.classes)
        table.rows << qualityCells(row);
    table.rows << qualityCells(quality.total);
    return table;
}

AnalysisTable SheetTable(const ClassSheet& sheet) {
    AnalysisTable table;
    table.title = termPrefix(sheet.set) + QObject::tr("%1 班级成绩单(期评成绩)").arg(sheet.schoolClass.name);
    // The header grows with the subjects, so the cells of a student must follow the same order:
    // number, name, the subjects, then total and two ranks.
    table.header = QStringList{QObject::tr("学号"), QObject::tr("名字")};
    for (const NamedId& subject : sheet.subjects)
        table.header << subject.name;
    table.header << QObject::tr("总分") << QObject::tr("班名次") << QObject::tr("年级名次");
    const QString missing = QObject::tr("缺考");
    for (const StudentRanks& student : sheet.students) {
        QStringList cells{student.number, student.name};
        for (const auto& score : student.scores)
            cells << TwoDecimals(score);
        cells << TwoDecimals(student.total);
        // Both rank cells carry the word, so the row keeps its length; the total before them is
        // empty because TotalRanking gives none for an incomplete student.
        if (student.missing())
            cells << missing << missing;
        else
            cells << rank(student.classRank) << rank(student.gradeRank);
        table.rows << cells;
    }
    return table;
}

AnalysisTable BandTable(const BandCounts& counts) {
    AnalysisTable table;
    table.title = termPrefix(counts.set) + QObject::tr("%1 分数段统计").arg(counts.subject.name);
    table.header = QStringList{QObject::tr("班级")};
    for (const ScoreBand& band : counts.bands)
        table.header << band.label;
    table.header << QObject::tr("合计");
    for (const BandRow& row : counts.classes)
        appendBandRows(table.rows, row);
    appendBandRows(table.rows, counts.total);
    return table;
}

QString CsvText(const AnalysisTable& table) {
    QString text;
    // The header is put in front as an ordinary line, so it gets the same quoting as the rows.
    for (const QStringList& line : QList<QStringList>{table.header} + table.rows) {
        QStringList fields;
        for (const QString& cell : line)
            fields << csvField(cell);
        text += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return text;
}

// Works in two passes, because the width of a column is known only after its longest cell, the
// heading included, has been seen.
QString PlainText(const AnalysisTable& table) {
    const QList<QStringList> lines = QList<QStringList>{table.header} + table.rows;
    QList<int> widths;
    for (const QStringList& line : lines)
        for (qsizetype column = 0; column < line.size(); ++column) {
            // The list of widths grows with the longest line, so lines of different lengths are
            // allowed.
            if (widths.size() <= column)
                widths.append(0);
            widths[column] = std::max(widths[column], displayWidth(line[column]));
        }
    QString text;
    for (const QStringList& line : lines) {
        QString out;
        for (qsizetype column = 0; column < line.size(); ++column) {
            if (column > 0)
                out += QStringLiteral("  ");
            // Pads by display width. In a column 4 wide, "名字" gets no spaces and "Tom" gets one;
            // padding by character count would put Chinese text out of line.
            out += line[column] + QString(widths[column] - displayWidth(line[column]), QLatin1Char(' '));
        }
        // Trimming removes the padding after the last column.
        text += out.trimmed() + QLatin1Char('\n');
    }
    return text;
}

QStringList DefinitionNotes(const std::optional<SubjectRules>& rules) {
    QStringList notes;
    // Shows the lines in effect, so a rule that isn't set appears with its default value.
    if (rules)
        notes << QObject::tr("满分 %1,优秀线 %2,及格线 %3,低分线 %4。")
                     .arg(general(rules->fullMarks()), general(rules->excellentLine()), general(rules->passLine()),
                          general(rules->lowLine()));
    notes << QObject::tr("应考人数为班级的学生数,实考人数为有成绩的学生数;平均分、最高分、最低分、中位数、"
                         "标准差(样本标准差,n − 1)都按实考成绩计算。")
          << QObject::tr("优秀率、及格率为成绩不低于优秀线、及格线的人数占实考人数的比例,低分率为低于低分线的"
                         "比例;得分率 = 平均分 / 满分。")
          << QObject::tr("合计为所选全部班级的学生;超均率 = (班级平均分 − 合计平均分) / 合计平均分;名次按平均分排列。")
          << QObject::tr("总分为所选科目期评成绩之和,缺少任一科成绩者记“缺考”,不排名次;同分同名次。")
          << QObject::tr("分数段为 [a, a + 段宽),最高一段含满分。");
    return notes;
}
