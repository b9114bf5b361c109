#pragma once
// "科目设置": 满分 and the lines of 优秀, 及格 and 低分 of one subject. A field left empty takes
// its share of 满分, shown greyed in the field.

#include <QWidget>

class QComboBox;
class QLineEdit;

class SubjectRulesDialog : public QWidget {
    Q_OBJECT
public:
    explicit SubjectRulesDialog(QWidget* parent = nullptr);

private:
    void showRules();
    void save();
    int subjectId() const;

    QComboBox* m_subject;
    QLineEdit* m_full;
    QLineEdit* m_excellent;
    QLineEdit* m_pass;
    QLineEdit* m_low;
};
