#pragma once
// 成绩快速录入: the scores of a whole class in one subject, typed or pasted into one grid and saved
// together with their history lines.

#include <QVariant>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ScoreGridView;
class ScoreSheetModel;

class frmQuickExam : public QWidget {
    Q_OBJECT
public:
    // The window as the main window's menu opens it: for a level-3 user it shows
    // "权限不足,无法完成此动作!" and returns nullptr.
    static frmQuickExam* Open();

    explicit frmQuickExam(QWidget* parent = nullptr);
    ~frmQuickExam() override;

    // Saves every changed row; false when nothing was saved because of a bad cell, a row changed
    // meanwhile or the database.
    bool save();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Asks "是否保存修改?" when there are changes; false when the user chose 取消 or the save failed.
    bool mayLeave();
    void choosePair();
    void loadSheet();
    void ratioEdited();
    void showStatus();

    QComboBox* m_comClass;
    QComboBox* m_comSubject;
    QLineEdit* m_txtRatio;
    QPushButton* m_cmdSave;
    QLabel* m_lblStatus;
    ScoreGridView* m_grid;
    ScoreSheetModel* m_model;
    // The pair the grid shows, so that a change of either box can be taken back.
    int m_classIndex = -1;
    int m_subjectIndex = -1;
    QVariant m_classId;
    QVariant m_subjectId;
};
