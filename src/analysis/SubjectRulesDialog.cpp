/*
 * Lets the user edit one subject's full marks and its three score lines. Choosing a subject reads
 * its rules into four text fields, where a rule that isn't set leaves its field empty. Typing in
 * 满分 recomputes the greyed values of the other three fields. Saving goes the other way: the texts
 * fill a fresh SubjectRules, which has to pass CheckSubjectRules() before it reaches the database.
 */
#include "SubjectRulesDialog.h"

#include "FormHelpers.h"
#include "Prompt.h"
#include "ScoreAnalysis.h"
#include "SubjectRules.h"
#include "clsCurrentDb.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

namespace {

// With 15 significant digits a mark such as 59.9 reads as typed, without binary noise like
// 59.899999999999999.
QString number(double value) {
    return QString::number(value, 'g', 15);
}

QString shown(const std::optional<double>& value) {
    return value ? number(*value) : QString();
}

QLineEdit* ruleField(QWidget* parent, const QString& name) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    return field;
}

} // namespace

SubjectRulesDialog::SubjectRulesDialog(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SubjectRulesDialog"));
    setWindowTitle(tr("科目设置"));
    m_subject = new QComboBox(this);
    m_subject->setObjectName(QStringLiteral("cboSubject"));
    m_full = ruleField(this, QStringLiteral("txtFull"));
    m_excellent = ruleField(this, QStringLiteral("txtExcellent"));
    m_pass = ruleField(this, QStringLiteral("txtPass"));
    m_low = ruleField(this, QStringLiteral("txtLow"));
    auto* save = new QPushButton(tr("保存"), this);
    save->setObjectName(QStringLiteral("cmdSave"));
    auto* close = new QPushButton(tr("关闭"), this);
    close->setObjectName(QStringLiteral("cmdClose"));

    auto* form = new QFormLayout;
    form->addRow(tr("科目"), m_subject);
    form->addRow(tr("满分"), m_full);
    form->addRow(tr("优秀线"), m_excellent);
    form->addRow(tr("及格线"), m_pass);
    form->addRow(tr("低分线"), m_low);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    RunGuarded([&] {
        for (const NamedId& subject : AllSubjects(CurrentDb()))
            m_subject->addItem(subject.name, subject.id);
    });
    // Connected only after the subjects are added, so that filling the box doesn't read rules;
    // showRules() at the end of the constructor loads the first subject.
    connect(m_subject, &QComboBox::currentIndexChanged, this, &SubjectRulesDialog::showRules);
    connect(m_full, &QLineEdit::textChanged, this, [this] {
        // The greyed defaults follow the 满分 being typed.
        bool ok = false;
        const double full = m_full->text().toDouble(&ok);
        SubjectRules typed;
        // Text that isn't a positive number leaves `full` unset, so the greyed lines are those of
        // a SubjectRules with nothing set.
        if (ok && full > 0)
            typed.full = full;
        m_excellent->setPlaceholderText(number(typed.excellentLine()));
        m_pass->setPlaceholderText(number(typed.passLine()));
        m_low->setPlaceholderText(number(typed.lowLine()));
    });
    connect(save, &QPushButton::clicked, this, &SubjectRulesDialog::save);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    m_full->setPlaceholderText(QStringLiteral("100"));
    showRules();
}

int SubjectRulesDialog::subjectId() const {
    return m_subject->currentData().toInt();
}

void SubjectRulesDialog::showRules() {
    if (m_subject->currentIndex() < 0)
        return;
    RunGuarded([&] {
        const SubjectRules rules = ReadSubjectRules(CurrentDb(), subjectId());
        m_full->setText(shown(rules.full));
        m_excellent->setText(shown(rules.excellent));
        m_pass->setText(shown(rules.pass));
        m_low->setText(shown(rules.low));
        // setText() sends no signal when the text stays the same. On opening, an empty 满分 stays
        // empty, and without this signal the greyed lines wouldn't appear.
        emit m_full->textChanged(m_full->text());
    });
}

void SubjectRulesDialog::save() {
    if (m_subject->currentIndex() < 0) {
        ShowMessage(tr("请先选择科目"), MsgInformation);
        return;
    }
    SubjectRules rules;
    // Pairing a field with its member lets one loop parse all four; the order here also decides
    // which bad number is reported first.
    const std::pair<QLineEdit*, std::optional<double> SubjectRules::*> fields[] = {
        {m_full, &SubjectRules::full},
        {m_excellent, &SubjectRules::excellent},
        {m_pass, &SubjectRules::pass},
        {m_low, &SubjectRules::low}};
    for (const auto& [field, member] : fields) {
        const QString text = field->text().trimmed();
        // Skipping an empty field leaves its optional unset, which is how a rule goes back to its
        // default.
        if (text.isEmpty())
            continue;
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (!ok || !std::isfinite(value)) {
            ShowMessage(tr("“%1”不是一个数").arg(text), MsgInformation);
            field->setFocus();
            return;
        }
        rules.*member = value;
    }
    // Runs once the whole set is parsed; a non-empty answer stops the save and leaves the fields
    // as typed.
    const QString problem = CheckSubjectRules(rules);
    if (!problem.isEmpty()) {
        ShowMessage(problem, MsgInformation);
        return;
    }
    if (RunGuarded([&] { SaveSubjectRules(CurrentDb(), subjectId(), rules); }))
        ShowMessage(tr("科目“%1”的设置已保存").arg(m_subject->currentText()), MsgInformation);
}
