#include "NumberFormat.h"

#include <QObject>
#include <QRegularExpression>
#include <cmath>

QString GeneralNumber(double value) {
    if (value == 0)
        return QStringLiteral("0"); // also for -0
    // QString::number ignores the user's locale, so the point stays a point.
    QString text = QString::number(value, 'g', 15);
    text.replace(QLatin1Char('e'), QLatin1Char('E'));
    return text;
}

QString GeneralValueText(const QVariant& value) {
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return GeneralNumber(value.toDouble());
    default:
        return value.toString();
    }
}

double TermScore(double coursework, double exam, double ratio) {
    return coursework * ratio + exam * (1 - ratio);
}

std::optional<double> ParseNumberText(const QString& text) {
    static const QRegularExpression plainNumber(QStringLiteral(R"(^\s*[+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)\s*$)"));
    if (!plainNumber.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

namespace {

ScoreEntryCheck refuse(ScoreEntryField field, const QString& message) {
    ScoreEntryCheck check;
    check.field = field;
    check.message = message;
    return check;
}

QString notANumber(const QString& label, const QString& text) {
    if (text.trimmed().isEmpty())
        return QObject::tr("请输入%1").arg(label);
    return QObject::tr("%1“%2”不是一个数字,请重新输入").arg(label, text.trimmed());
}

} // namespace

ScoreEntryCheck CheckScoreEntry(const QString& coursework, const QString& exam, const QString& ratio) {
    const auto c = ParseNumberText(coursework);
    if (!c)
        return refuse(ScoreEntryField::Coursework, notANumber(QObject::tr("平时成绩"), coursework));
    const auto e = ParseNumberText(exam);
    if (!e)
        return refuse(ScoreEntryField::Exam, notANumber(QObject::tr("考试成绩"), exam));
    const auto r = ParseNumberText(ratio);
    if (!r)
        return refuse(ScoreEntryField::Ratio, notANumber(QObject::tr("比率"), ratio));
    if (*r < 0 || *r > 1)
        return refuse(ScoreEntryField::Ratio, QObject::tr("比率必须是0到1之间的小数(例如30%请输入0.3),请重新输入"));
    ScoreEntryCheck check;
    ScoreEntry entry;
    entry.coursework = *c;
    entry.exam = *e;
    entry.ratio = *r;
    entry.term = TermScore(*c, *e, *r);
    entry.termText = GeneralNumber(entry.term);
    // The term score is stored as shown; near the largest number that text no longer reads back.
    if (!std::isfinite(entry.termText.toDouble()))
        return refuse(ScoreEntryField::Coursework, QObject::tr("平时成绩或考试成绩太大,无法计算期评成绩,请重新输入"));
    check.entry = entry;
    return check;
}

QString ScoreValuesText(const ScoreValues& score) {
    return QObject::tr("平时成绩 %1,考试成绩 %2,期评成绩 %3,比率 %4")
        .arg(GeneralValueText(score.coursework), GeneralValueText(score.exam), GeneralValueText(score.term),
             GeneralValueText(score.ratio));
}
