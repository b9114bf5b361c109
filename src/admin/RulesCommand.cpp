/*
 * Shows the score lines of a subject and, if any line option is given, changes them first. One
 * table ties each option to its label and its field, and parsing, merging and printing all loop
 * over it. The given values are gathered before the database is opened, then laid over the stored
 * rules, checked as a set and saved.
 */
#include "AnalysisConsole.h"
#include "Commands.h"
#include "ScoreAnalysis.h"
#include "clsCurrentDb.h"

#include <QObject>
#include <cmath>

namespace {

const QString CommandName = QStringLiteral("rules");

struct RuleOption {
    QString option;
    QString name;
    // A pointer to the member, so that the same entry can address the field in both the changes
    // and the stored rules.
    std::optional<double> SubjectRules::*field;
};

// printRules pairs these entries by index with its own array of effective values, so a change of
// order or number must be made in both places.
const RuleOption RuleOptions[] = {
    {QStringLiteral("--full"), QStringLiteral("满分"), &SubjectRules::full},
    {QStringLiteral("--excellent"), QStringLiteral("优秀线"), &SubjectRules::excellent},
    {QStringLiteral("--pass"), QStringLiteral("及格线"), &SubjectRules::pass},
    {QStringLiteral("--low"), QStringLiteral("低分线"), &SubjectRules::low},
};

QString number(double value) {
    // Fifteen significant digits keep what was typed: 0.1 prints as 0.1, where seventeen would
    // show 0.10000000000000001.
    return QString::number(value, 'g', 15);
}

void printRules(const QString& subject, const SubjectRules& rules) {
    const double effective[] = {rules.fullMarks(), rules.excellentLine(), rules.passLine(), rules.lowLine()};
    PrintOut(QObject::tr("科目 %1").arg(subject));
    for (int i = 0; i < 4; ++i) {
        // The effective value is printed either way; the mark tells a stored line from one that is
        // derived.
        const bool set = (rules.*RuleOptions[i].field).has_value();
        PrintOut(QStringLiteral("%1 %2%3").arg(RuleOptions[i].name, number(effective[i]),
                                               set ? QString() : QObject::tr("(默认)")));
    }
}

} // namespace

int RunRules(const QStringList& args) {
    ParsedArguments parsed;
    QStringList options{QStringLiteral("--subject")};
    for (const RuleOption& rule : RuleOptions)
        options << rule.option;
    const QString problem = ParseArguments(args, options, {}, parsed);
    if (!problem.isEmpty())
        return BadArguments(CommandName, problem);
    if (parsed.values.value(QStringLiteral("--subject")).isEmpty())
        return BadArguments(CommandName, QObject::tr("缺少 --subject 科目名称"));
    // An empty value ("--pass=") puts the line back to its share of 满分.
    SubjectRules changes;
    bool changing = false;
    for (const RuleOption& rule : RuleOptions) {
        if (!parsed.values.contains(rule.option))
            continue;
        changing = true;
        const QString text = parsed.values.value(rule.option).trimmed();
        // The field in changes stays empty, and the merge below copies that emptiness over the
        // stored value.
        if (text.isEmpty())
            continue;
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return BadArguments(CommandName, QObject::tr("%1 应是一个数,而不是“%2”").arg(rule.option, text));
        changes.*rule.field = value;
    }

    int exitCode = ExitDone;
    const auto db = OpenAnalysisDatabase(CommandName, parsed, &exitCode);
    if (!db)
        return exitCode;
    try {
        const NamedId subject = SubjectNamed(*db, parsed.values.value(QStringLiteral("--subject")));
        SubjectRules rules = ReadSubjectRules(*db, subject.id);
        if (changing) {
            // Goes by the options given and not by the values, since an empty value is a change
            // too. With --pass=55 alone, the other three keep what was stored.
            for (const RuleOption& rule : RuleOptions)
                if (parsed.values.contains(rule.option))
                    rules.*rule.field = changes.*rule.field;
            // The merged set is checked, not the single values, and a refusal returns before
            // anything is saved.
            const QString refusal = CheckSubjectRules(rules);
            if (!refusal.isEmpty())
                return BadArguments(CommandName, refusal);
            SaveSubjectRules(*db, subject.id, rules);
        }
        printRules(subject.name, rules);
        return ExitDone;
    } catch (const UnknownNameError& error) {
        return UnknownName(CommandName, error);
    } catch (const DbError& failure) {
        return Failed(CommandName, failure.userText());
    }
}
