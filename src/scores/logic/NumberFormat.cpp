/*
 * Converts scores between numbers and text and computes the weighted term score. ParseNumberText
 * reads typed input and GeneralNumber writes numbers independently of the user's locale.
 * CheckScoreEntry combines both for a single entry, returning either the finished values or the
 * first field to correct.
 */
#include "NumberFormat.h"

#include <QObject>
#include <array>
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
    // The ratio is the share of coursework: 80 and 90 with 0.3 give 24 + 63 = 87. The range of the
    // ratio is left to the callers.
    return coursework * ratio + exam * (1 - ratio);
}

namespace {

// The blanks a typed number may have around it: ASCII white space only.
bool isBlank(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

} // namespace

// Accepts an optional sign, digits and at most one point; exponents, grouping marks and full-width
// digits give no value. Both .5 and 5. are read, but a sign or point alone is not.
std::optional<double> ParseNumberText(const QString& text) {
    const char16_t* begin = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* end = begin + text.size();
    while (begin != end && isBlank(*begin))
        ++begin;
    while (end != begin && isBlank(end[-1]))
        --end;
    const char16_t* at = begin;
    const bool negative = at != end && *at == u'-';
    if (at != end && (*at == u'+' || *at == u'-'))
        ++at;
    // Up to 15 significant digits over a power of ten up to 10^22 are exact doubles, and one
    // division of exact doubles rounds correctly: the value the general reading gives.
    long long mantissa = 0;
    int significant = 0;
    int decimals = 0;
    int digits = 0;
    bool point = false;
    for (; at != end; ++at) {
        if (*at == u'.' && !point) {
            point = true;
            continue;
        }
        if (!isDigit(*at))
            return std::nullopt;
        ++digits;
        decimals += point ? 1 : 0;
        // Leading zeros are not significant but have already been counted as decimals: 0.05 leaves
        // mantissa 5 with two decimals, and 5 / 100 gives 0.05.
        if (mantissa == 0 && *at == u'0')
            continue;
        // Counting goes on past 15 while the mantissa stops growing, so it cannot overflow, and
        // the count sends long numbers to the general conversion below.
        if (++significant <= 15)
            mantissa = mantissa * 10 + (*at - u'0');
    }
    if (digits == 0)
        return std::nullopt;
    if (significant <= 15 && decimals <= 22) {
        static constexpr std::array<double, 23> powers = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const double value = static_cast<double>(mantissa) / powers[static_cast<std::size_t>(decimals)];
        return negative ? -value : value;
    }
    bool ok = false;
    const double value = QStringView(begin, end - begin).toDouble(&ok);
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

// Fields are checked in the order coursework, exam, ratio, and the first failure is returned with
// its field. Only the ratio has a range check here; full marks are not known to this function.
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
    // `term` keeps the unrounded result, while termText holds the 15-digit form that is tested
    // below.
    entry.term = TermScore(*c, *e, *r);
    entry.termText = GeneralNumber(entry.term);
    // The term score is stored as shown; near the largest number that text no longer reads back.
    if (!std::isfinite(entry.termText.toDouble()))
        return refuse(ScoreEntryField::Coursework, QObject::tr("平时成绩或考试成绩太大,无法计算期评成绩,请重新输入"));
    check.entry = entry;
    return check;
}

QString ScoreValuesText(const ScoreValues& score) {
    // The term comes before the ratio here, unlike in ScoreValues. Passing all four to one arg
    // call fills them in a single pass, so a percent sign in a stored text is not taken for a
    // placeholder.
    return QObject::tr("平时成绩 %1,考试成绩 %2,期评成绩 %3,比率 %4")
        .arg(GeneralValueText(score.coursework), GeneralValueText(score.exam), GeneralValueText(score.term),
             GeneralValueText(score.ratio));
}
