#pragma once
// The score query: the rows of one class in one subject in a grid, their statistics, the comment
// of the pair, and the controls of the chart and the print-out that work on the same choice.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTableView;
class Recordset;

class frmViewExam : public QWidget {
    Q_OBJECT
public:
    // What the program plugs in; a hook left empty does nothing. "查看对应图形" runs onShowChart,
    // "打印明细" runs onPrint; a double-click on the grid runs onOpenStudent, which shows the
    // student window (or brings it to the front) for SelectedStudentNo. Each gets the query
    // window, whose window() is the main window when it lives there. A database failure inside
    // onShowChart or onPrint is shown; any failure inside onOpenStudent is passed over.
    using WindowHook = std::function<void(frmViewExam&)>;
    static inline WindowHook onShowChart;
    static inline WindowHook onPrint;
    // "打印预览" beside "打印明细": the same rows and chart on printed pages.
    static inline WindowHook onPreview;
    static inline WindowHook onOpenStudent;

    // Every user level may open the window.
    explicit frmViewExam(QWidget* parent = nullptr);
    ~frmViewExam() override;

    // The class and subject of the query on screen: what the grid, the summary and the comment
    // show, and what the comment, chart and print buttons act on. A subject deselected since
    // (Ctrl+click runs no query) does not change them. "" before the first query.
    QString currentClass() const { return m_queryClass; }
    QString currentSubject() const { return m_querySubject; }
    // The chart range as typed into txtS and txtE.
    QString rangeStartText() const;
    QString rangeEndText() const;
    // The chart kind: 1, 2 or 3 for Opt1 "三维柱形图", Opt2 "三维曲线图", Opt3 "三维饼形图".
    int chartKindOption() const;
    // The OptKind button in force: 0 全班成绩, 1 及格成绩, 2 不及格成绩, 3 全部成绩.
    int gridFilterOption() const;
    // The result set the grid shows (filtered by OptKind); nullptr before the first query.
    std::shared_ptr<Recordset> records() const { return m_records; }
    QTableView* grid() const { return m_dg; }
    // The summary as txtNote shows it, every line ending in CR LF; "" when it is empty.
    QString summaryText() const;

    // The chart and print buttons share one hand-off (settings keys and picture), so one request
    // runs at a time: they are disabled while a button's hook runs. A request that goes on after
    // its hook has returned (the chart viewer) keeps them disabled until `request` is gone.
    void holdChartButtonsWhile(QObject* request);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Form_Load();
    void lstClass_Click(QListWidgetItem* item);
    void lstSubject_Click();
    void runQuery();
    void OptKind_Click();
    void bindRows(std::shared_ptr<Recordset> rows);
    void takeStudentNo();
    void dg_DblClick();
    void isButton3_Click();
    void runChartHook(const WindowHook& hook);
    void setChartButtonsEnabled(bool enabled);

    QScrollArea* m_scroll;
    QListWidget* m_lstClass;
    QListWidget* m_lstSubject;
    QLabel* m_lblClass;
    QTableView* m_dg;
    QPlainTextEdit* m_txtNote;
    QPlainTextEdit* m_txtPy;
    // The comment as the query read it: publishing goes over that text only.
    QString m_shownComment;
    QLineEdit* m_txtS;
    QLineEdit* m_txtE;
    QButtonGroup* m_chartKind;
    QButtonGroup* m_OptKind;
    QPushButton* m_isButton1;
    QPushButton* m_isButton2;
    QPushButton* m_isButton3;
    QPushButton* m_isButton4;
    std::shared_ptr<Recordset> m_records;
    QString m_queryClass;
    QString m_querySubject;
    QPointer<QObject> m_chartHold;
};
