#pragma once
// The analysis as tables of texts: what the admin tool prints, the window's grids show and the
// print-outs hold, so that all of them read the same. Numbers have 2 decimals, rates are
// percentages with 2 decimals ("66.67%"), and a cell is empty where its number is undefined.

#include "ScoreAnalysis.h"

#include <QList>
#include <QStringList>

struct AnalysisTable {
    QString title; // e.g. "数学 学科质量分析(期评成绩)"; a closed term's name first
    QStringList header;
    QList<QStringList> rows;
};

QString TwoDecimals(const std::optional<double>& value);
QString Percentage(const std::optional<double>& value);

// 班级, 应考人数, …, 名次: one row per class, then 合计.
AnalysisTable QualityTable(const SubjectQuality& quality);
// 学号, 名字, the subjects, 总分, 班名次, 年级名次; "缺考" for the ranks of a student missing a score.
AnalysisTable SheetTable(const ClassSheet& sheet);
// 班级, the bands, 合计: the counts of each class and of the group, each followed by its shares.
AnalysisTable BandTable(const BandCounts& counts);

// RFC 4180 lines ending in "\n", header first.
QString CsvText(const AnalysisTable& table);
// Columns padded to line up on a terminal (a Chinese character takes two columns).
QString PlainText(const AnalysisTable& table);

// The definitions behind the numbers, one per line, for the footnote of a print-out; the first
// names the subject's rules when there are some.
QStringList DefinitionNotes(const std::optional<SubjectRules>& rules);
