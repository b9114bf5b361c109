#include "ImportLayout.h"

#include "RowReader.h"

#include <QObject>

namespace {

struct KnownHeader {
    const char* text;
    ColumnMeaning meaning;
};

const KnownHeader KnownHeaders[] = {
    {"学号", ColumnMeaning::StudentNumber},  {"姓名", ColumnMeaning::StudentName},
    {"名字", ColumnMeaning::StudentName},    {"班级", ColumnMeaning::ClassName},
    {"班级名称", ColumnMeaning::ClassName},  {"科目", ColumnMeaning::Subject},
    {"平时成绩", ColumnMeaning::Coursework}, {"考试成绩", ColumnMeaning::Exam},
    {"比率", ColumnMeaning::Ratio},          {"比例", ColumnMeaning::Ratio},
    {"期评成绩", ColumnMeaning::Term},
};

bool isScoreMeaning(ColumnMeaning meaning) {
    return meaning == ColumnMeaning::Subject || meaning == ColumnMeaning::Coursework ||
           meaning == ColumnMeaning::Exam || meaning == ColumnMeaning::Ratio || meaning == ColumnMeaning::Term;
}

QString meaningText(ColumnMeaning meaning) {
    for (const KnownHeader& known : KnownHeaders)
        if (known.meaning == meaning)
            return QString::fromUtf8(known.text);
    return QObject::tr("不导入");
}

} // namespace

ImportLayout ImportPlan::layout() const {
    bool wide = false;
    for (const ColumnRole& role : columns) {
        if (isScoreMeaning(role.meaning))
            return ImportLayout::LongScores;
        wide = wide || role.meaning == ColumnMeaning::SubjectTerm;
    }
    return wide ? ImportLayout::WideScores : ImportLayout::Students;
}

int ImportPlan::columnOf(ColumnMeaning meaning) const {
    for (int i = 0; i < columns.size(); ++i)
        if (columns.at(i).meaning == meaning)
            return i;
    return -1;
}

QString NormalizedHeader(const QString& header) {
    QString text;
    for (const QChar c : header) {
        if (c.isSpace())
            continue;
        if (c == QChar(0xFF08))
            text += QLatin1Char('(');
        else if (c == QChar(0xFF09))
            text += QLatin1Char(')');
        else
            text += c;
    }
    return text;
}

ColumnRole RoleOfHeader(const QString& header, const QStringList& subjects) {
    const QString normalized = NormalizedHeader(header);
    if (normalized.isEmpty())
        return {};
    for (const KnownHeader& known : KnownHeaders)
        if (normalized == QString::fromUtf8(known.text))
            return {known.meaning, {}};
    for (const QString& subject : subjects)
        if (NormalizedHeader(subject).compare(normalized, Qt::CaseInsensitive) == 0)
            return {ColumnMeaning::SubjectTerm, subject};
    return {};
}

std::optional<ImportPlan> PlanFromHeaderRow(const SheetRow& row, const QStringList& subjects) {
    ImportPlan plan;
    plan.headerRow = row.number;
    plan.headers = row.cells;
    int known = 0;
    for (const QString& header : row.cells) {
        plan.columns.append(RoleOfHeader(header, subjects));
        if (plan.columns.last().meaning != ColumnMeaning::Ignored)
            ++known;
    }
    if (known < 2)
        return std::nullopt;
    return plan;
}

QString MissingColumns(const ImportPlan& plan, const ImportOptions& options) {
    for (int i = 0; i < plan.columns.size(); ++i)
        for (int j = i + 1; j < plan.columns.size(); ++j)
            if (plan.columns.at(i).meaning != ColumnMeaning::Ignored && plan.columns.at(i) == plan.columns.at(j))
                return QObject::tr("“%1”和“%2”两列都是%3,请只保留一列")
                    .arg(plan.headers.value(i), plan.headers.value(j), RoleText(plan.columns.at(i)));
    const auto has = [&](ColumnMeaning meaning) { return plan.columnOf(meaning) >= 0; };
    const bool byNumber = has(ColumnMeaning::StudentNumber);
    const bool byNameAndClass = has(ColumnMeaning::StudentName) && has(ColumnMeaning::ClassName);
    switch (plan.layout()) {
    case ImportLayout::Students:
        if (!byNameAndClass)
            return QObject::tr("学生名单需要“姓名”和“班级”两列");
        return {};
    case ImportLayout::LongScores:
        if (!byNumber && !byNameAndClass)
            return QObject::tr("成绩需要“学号”一列,或“姓名”和“班级”两列");
        if (!has(ColumnMeaning::Subject) && options.subject.isEmpty())
            return QObject::tr("文件中没有“科目”一列,请指定一个科目");
        if (!has(ColumnMeaning::Term) && !(has(ColumnMeaning::Coursework) && has(ColumnMeaning::Exam) &&
                                           (has(ColumnMeaning::Ratio) || options.ratio)))
            return QObject::tr("成绩需要“期评成绩”一列,或“平时成绩”、“考试成绩”两列和比率(一列或为全部行指定一个)");
        return {};
    case ImportLayout::WideScores:
        if (!byNumber && !byNameAndClass)
            return QObject::tr("成绩需要“学号”一列,或“姓名”和“班级”两列");
        return {};
    }
    return {};
}

QList<ColumnRole> ChoosableRoles(const QString& header, const QStringList& subjects) {
    QList<ColumnRole> roles = {ColumnRole{}};
    for (const KnownHeader& known : KnownHeaders)
        if (roles.last().meaning != known.meaning)
            roles.append({known.meaning, {}});
    for (const QString& subject : subjects)
        roles.append({ColumnMeaning::SubjectTerm, subject});
    const QString name = CellText(header);
    if (!name.isEmpty() && RoleOfHeader(name, subjects).meaning == ColumnMeaning::Ignored)
        roles.append({ColumnMeaning::SubjectTerm, name});
    return roles;
}

QString RoleText(const ColumnRole& role) {
    if (role.meaning == ColumnMeaning::SubjectTerm)
        return QObject::tr("科目“%1”的期评成绩").arg(role.subject);
    return meaningText(role.meaning);
}

QString LayoutText(ImportLayout layout) {
    switch (layout) {
    case ImportLayout::Students:
        return QObject::tr("学生名单");
    case ImportLayout::LongScores:
        return QObject::tr("成绩(每行一个科目)");
    case ImportLayout::WideScores:
        return QObject::tr("成绩(每列一个科目)");
    }
    return {};
}
