#pragma once
// Score entry: a student's coursework and examination score with their ratio for one subject.
// The window computes the term score and keeps one tblExam row per student and subject.

#include <QWidget>

class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class UsrText;

class frmExam : public QWidget {
    Q_OBJECT
public:
    // The window as the main window's menu opens it: for a level-3 user it shows
    // "权限不足,无法完成此动作!" and returns nullptr; otherwise a new window without parent.
    static frmExam* Open();
    // False, after the refusal message, when the current user may not enter scores.
    static bool MayOpen();

    // The window itself, without the level check.
    explicit frmExam(QWidget* parent = nullptr);
    ~frmExam() override;

protected:
    bool focusNextPrevChild(bool next) override;

private:
    void Form_Load();
    void comClass_Change();
    void lstStudent_Click(QListWidgetItem* item);
    void isButton1_Click();
    void save();

    QComboBox* m_comClass;
    QComboBox* m_comSubject;
    UsrText* m_UsrText1; // coursework score
    UsrText* m_UsrText2; // examination score
    UsrText* m_UsrText3; // term score, computed
    UsrText* m_UsrText4; // ratio
    QLabel* m_lblName;   // the chosen student's name; its tag holds the student number
    QListWidget* m_lstStudent;
    QPushButton* m_isButton1;
    QList<QWidget*> m_tabOrder;
};
