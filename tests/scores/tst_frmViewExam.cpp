/*
 * Checks the score query window: the position of its controls, the summary and grid for a chosen
 * class and subject, the comment stored for that pair, and the hooks that hand over to the
 * student, chart and print windows. init fills a new database with addSchool and opens the window
 * as a level 3 user; tests that publish raise the level first. Most tests start with query, which
 * clicks a class and then a subject, and go on to compare the window with the tables. The hooks,
 * the user level and the selected student are global, so cleanup resets them.
 */
#include "FormHelpers.h"
#include "RecordsetModel.h"
#include "ScriptedPrompt.h"
#include "Session.h"
#include "TestFolder.h"
#include "WidgetDriver.h"
#include "clsCurrentDb.h"
#include "frmViewExam.h"
#include "logic/ScoreFixture.h"

#include <QAbstractTextDocumentLayout>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTextBlock>

namespace {

// The last text gets a line end too, so n texts give n line ends. The full summary has 22 texts
// and therefore 22 line ends.
QString lines(const QStringList& texts) {
    return texts.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

const QString Rule = QStringLiteral("------------------------");

// 一班 数学: the three rows of the main summary; 一班 语文 beside it; 二班 数学 with the mended
// average (59.5 and 60 give 59.75) and a term average of 80; 三班 and 物理 without rows.
void addSchool() {
    // The three numbers are the coursework, examination and term scores. The term score is stored
    // as given and not worked out from the other two, which is how 二班 can have 80 beside an
    // examination score of 59.5. In 一班 数学 the sums are 215, 211.5 and 211.85, which over three
    // students give averages of 71.67, 70.5 and 70.62.
    AddScore("一班", "数学", "S101", 50, 59.5, 56.65);
    AddScore("一班", "数学", "S102", 80, 60, 66);
    AddScore("一班", "数学", "S103", 85, 92, 89.2);
    AddScore("一班", "语文", "S101", 70, 70, 70);
    AddScore("二班", "数学", "S201", 80, 59.5, 80);
    AddScore("二班", "数学", "S202", 80, 60, 80);
    Exec("Insert Into tblClass (班级名称) Values ('三班')");
    Exec("Insert Into tblSubject (科目) Values ('物理')");
}

// tblPy holds two kinds of rows under the same id column: the standard text for a grade, with an
// id such as 中, and the comment of one class and subject, whose id is the two names joined.
QString gradeText(const QString& grade) {
    return Scalar("Select Note From tblPy Where id = ?", {grade}).toString();
}

// Counts rows, so a test can tell a comment that was never created (0) from one that exists with
// an empty text (1), and can notice a duplicate (2).
int pairRows(const QString& key) {
    return Scalar("Select Count(*) From tblPy Where id = ?", {key}).toInt();
}

} // namespace

// One object serves all the tests, so whatever a test changes in the members or in the window
// class's static hooks has to be put back by init or cleanup.
class tst_frmViewExam : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_folder->createDatabase();
        addSchool();
        CurrentUserLevel = QStringLiteral("3");
        SelectedStudentNo.clear();
        m_studentWindowOpened = 0;
        // The hook looks m_window up when it is called, not when it is set. It can therefore be
        // installed before the window exists, and it still fits after a test replaces the window.
        frmViewExam::onOpenStudent = [this](frmViewExam& window) {
            QCOMPARE(&window, m_window.get());
            ++m_studentWindowOpened;
        };
        m_window = std::make_unique<frmViewExam>();
        QVERIFY(ShowActive(m_window.get()));
    }
    void cleanup() {
        m_window.reset();
        // The hooks outlive the window and the test. Several of them capture a test's local list
        // by reference, so one left in place would write to a list that is gone.
        frmViewExam::onOpenStudent = nullptr;
        frmViewExam::onShowChart = nullptr;
        frmViewExam::onPrint = nullptr;
        m_prompt.reset();
        m_folder.reset();
        CurrentUserLevel.clear();
        SelectedStudentNo.clear();
    }

    void controlsInTheirPlaces_data() {
        // For each control the table gives the text it shows and its top left corner in twips. An
        // empty text stands for a control that starts empty or is of a kind whose text is not
        // read, such as the lists and the grid.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QPoint>("topLeft"); // twips
        QTest::newRow("Label1") << "Label1"
                                << "班级信息" << QPoint(240, 120);
        QTest::newRow("lstClass") << "lstClass"
                                  << "" << QPoint(120, 360);
        QTest::newRow("Label2") << "Label2"
                                << "科目信息" << QPoint(1680, 120);
        QTest::newRow("lstSubject") << "lstSubject"
                                    << "" << QPoint(1560, 360);
        QTest::newRow("lblClass") << "lblClass"
                                  << "" << QPoint(3120, 480);
        QTest::newRow("Label3") << "Label3"
                                << "双击显示对应的学生信息" << QPoint(3720, 720);
        QTest::newRow("dg") << "dg"
                            << "" << QPoint(3120, 960);
        QTest::newRow("txtNote") << "txtNote"
                                 << "Note" << QPoint(11280, 600);
        QTest::newRow("Frame1") << "Frame1"
                                << "" << QPoint(3120, 4680);
        QTest::newRow("isButton2") << "isButton2"
                                   << "打印明细" << QPoint(6360, 4800);
        QTest::newRow("lbl") << "lbl"
                             << "输入分数段" << QPoint(1560, 6480);
        QTest::newRow("Label5") << "Label5"
                                << "从" << QPoint(2520, 6480);
        QTest::newRow("txtS") << "txtS"
                              << "0" << QPoint(2880, 6480);
        QTest::newRow("Label4") << "Label4"
                                << "至" << QPoint(2520, 6840);
        QTest::newRow("txtE") << "txtE"
                              << "100" << QPoint(2880, 6840);
        QTest::newRow("Opt1") << "Opt1"
                              << "三维柱形图" << QPoint(120, 6600);
        QTest::newRow("Opt2") << "Opt2"
                              << "三维曲线图" << QPoint(120, 6960);
        QTest::newRow("Opt3") << "Opt3"
                              << "三维饼形图" << QPoint(120, 7320);
        QTest::newRow("isButton1") << "isButton1"
                                   << "查看对应图形" << QPoint(1560, 7200);
        QTest::newRow("isButton3") << "isButton3"
                                   << "发表评议" << QPoint(3360, 7200);
        QTest::newRow("txtPy") << "txtPy"
                               << "py" << QPoint(5160, 6480);
    }
    void controlsInTheirPlaces() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QPoint, topLeft);
        QWidget* control = Child<QWidget>(m_window.get(), name);
        // The expected twips go through the same Twips conversion that the tests use for sizes, so
        // the comparison is made in whole pixels.
        QCOMPARE(control->geometry().topLeft(), QPoint(Twips(topLeft.x()), Twips(topLeft.y())));
        // Each kind of control keeps its text behind a different method, so the casts try them in
        // turn. The radio buttons are covered by QAbstractButton. A list, the grid or Frame1
        // matches none of the casts and leaves the text empty, as its row in the table expects.
        QString shown;
        if (auto* label = qobject_cast<QLabel*>(control))
            shown = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(control))
            shown = button->text();
        else if (auto* edit = qobject_cast<QLineEdit*>(control))
            shown = edit->text();
        else if (auto* box = qobject_cast<QPlainTextEdit*>(control))
            shown = box->toPlainText();
        QCOMPARE(shown, text);
    }

    void startingState() {
        QCOMPARE(m_window->windowTitle(), QStringLiteral("成绩查询"));
        QCOMPARE(Items(list("lstClass")), QStringList({"一班", "二班", "三班"}));
        QCOMPARE(Items(list("lstSubject")), QStringList({"数学", "语文", "物理"}));
        QVERIFY(list("lstClass")->selectedItems().isEmpty());
        QVERIFY(list("lstSubject")->selectedItems().isEmpty());
        // No query has run yet, so there is no recordset at all. That differs from a query that
        // finds nothing, which leaves a recordset with 0 rows.
        QVERIFY(!m_window->records());
        QCOMPARE(grid()->toolTip(), QStringLiteral("双击显示对应的学生数据"));
        QCOMPARE(Child<QTableView>(m_window.get(), "dg")->geometry().size(), QSize(Twips(8055), Twips(3615)));
        QCOMPARE(optionTexts(Child<QGroupBox>(m_window.get(), "Frame1")),
                 QStringList({"全班成绩", "及格成绩", "不及格成绩", "全部成绩"}));
        QVERIFY(Child<QRadioButton>(m_window.get(), "OptKind(0)")->isChecked());
        QVERIFY(Child<QRadioButton>(m_window.get(), "Opt1")->isChecked());
        // The two option groups count differently: the chart kinds start at 1 with Opt1, the grid
        // filters at 0 with OptKind(0).
        QCOMPARE(m_window->chartKindOption(), 1);
        QCOMPARE(m_window->gridFilterOption(), 0);
        QVERIFY(m_prompt->messages.isEmpty());
    }

    void summaryOfTheClassAndSubject_data() {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("summary");
        // Averages are shown with up to 15 significant digits: 215 / 3 becomes 71.6666666666667.
        // The pass mark is 60 and is itself a pass: of the examination scores 59.5, 60 and 92, two
        // pass and one fails.
        QTest::newRow("一班 数学") << "一班"
                                   << "数学"
                                   << lines({"科目为: 数学",
                                             "班级为: 一班",
                                             "考试人数: 3",
                                             Rule,
                                             "平时成绩平均分:71.6666666666667",
                                             "最高分: 85",
                                             "最低分: 50",
                                             "及格人数: 2",
                                             "不及格人数: 1",
                                             Rule,
                                             "考试成绩平均分:70.5",
                                             "最高分: 92",
                                             "最低分: 59.5",
                                             "及格人数: 2",
                                             "不及格人数: 1",
                                             Rule,
                                             "期评成绩平均分:70.6166666666667",
                                             "最高分: 89.2",
                                             "最低分: 56.65",
                                             "及格人数: 2",
                                             "不及格人数: 1",
                                             Rule});
        // 59.5 and 60 are averaged as they are, not as the whole numbers 60 and 60.
        QTest::newRow("二班 数学")
            << "二班"
            << "数学"
            << lines({"科目为: 数学", "班级为: 二班", "考试人数: 2",   Rule, "平时成绩平均分:80",    "最高分: 80",
                      "最低分: 80",   "及格人数: 2",  "不及格人数: 0", Rule, "考试成绩平均分:59.75", "最高分: 60",
                      "最低分: 59.5", "及格人数: 1",  "不及格人数: 1", Rule, "期评成绩平均分:80",    "最高分: 80",
                      "最低分: 80",   "及格人数: 2",  "不及格人数: 0", Rule});
        // Without rows there is nothing to average, and the summary is then an empty text and not
        // a form filled with zeros.
        QTest::newRow("class without rows") << "三班"
                                            << "数学"
                                            << "";
        QTest::newRow("subject without rows") << "一班"
                                              << "物理"
                                              << "";
    }
    void summaryOfTheClassAndSubject() {
        QFETCH(QString, className);
        QFETCH(QString, subject);
        QFETCH(QString, summary);
        query(className, subject);
        QCOMPARE(m_window->summaryText(), summary);
        // Guards the expected text itself: three heading lines, three blocks of five, and four
        // rules make 22. The summary is either complete or empty.
        QCOMPARE(summary.count(QStringLiteral("\r\n")), summary.isEmpty() ? 0 : 22);
        // The summary text carries \r\n, but the edit box gives its lines back separated by \n
        // alone, so the expected text is converted before the two are compared.
        QString shown = summary;
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QCOMPARE(Child<QPlainTextEdit>(m_window.get(), "txtNote")->toPlainText(), shown);
        QCOMPARE(Child<QLabel>(m_window.get(), "lblClass")->text(), className);
        QCOMPARE(m_window->currentClass(), className);
        QCOMPARE(m_window->currentSubject(), subject);
        QVERIFY(m_prompt->messages.isEmpty());
    }

    void gridShowsTheRowsInTheGeneralForm() {
        query("一班", "数学");
        QAbstractItemModel* model = grid()->model();
        QCOMPARE(model->columnCount(), 7);
        QStringList headings;
        for (int column = 0; column < model->columnCount(); ++column)
            headings << model->headerData(column, Qt::Horizontal).toString();
        QCOMPARE(headings, QStringList({"学号", "名字", "科目", "班级名称", "平时成绩", "考试成绩", "期评成绩"}));
        // Scores appear without padding: 50 and not 50.0, while 56.65 keeps both decimals.
        QCOMPARE(gridRows(), QStringList({"S101 学生S101 数学 一班 50 59.5 56.65", "S102 学生S102 数学 一班 80 60 66",
                                          "S103 学生S103 数学 一班 85 92 89.2"}));

        // An empty result replaces the rows of the pair before it but keeps the seven columns, and
        // its recordset exists with a count of 0.
        query("三班", "数学");
        QCOMPARE(grid()->model()->rowCount(), 0);
        QCOMPARE(grid()->model()->columnCount(), 7);
        QCOMPARE(m_window->records()->RecordCount(), 0);
    }

    void classWithoutSubjectQueriesTheEmptySubject() {
        // Clicking a class runs a query at once, with the subject still empty. It matches no rows,
        // so the summary and the comment stay empty, but a recordset is there.
        QVERIFY(ClickItem(list("lstClass"), "一班"));
        QCOMPARE(Child<QLabel>(m_window.get(), "lblClass")->text(), QStringLiteral("一班"));
        QCOMPARE(m_window->summaryText(), QString());
        QCOMPARE(Child<QPlainTextEdit>(m_window.get(), "txtPy")->toPlainText(), QString());
        QVERIFY(m_window->records());
        QCOMPARE(m_window->records()->RecordCount(), 0);
    }

    void everyChoiceRunsTheQueryAgain() {
        query("一班", "数学");
        QVERIFY(m_window->summaryText().contains("考试人数: 3\r\n"));
        // Stored behind the window's back, this fourth row can show up only if the next click
        // really queries again. That click lands on a subject that is already selected, so
        // reacting to a change of selection would not be enough.
        AddScore("一班", "数学", "S104", 90, 90, 90);
        // The same subject clicked again, then reached with the keys.
        QVERIFY(ClickItem(list("lstSubject"), "数学"));
        QVERIFY(m_window->summaryText().contains("考试人数: 4\r\n"));
        list("lstSubject")->setFocus(Qt::OtherFocusReason);
        // Down moves from 数学 to 语文, the next in the list. S101 alone has a score there, hence the
        // count of 1.
        QTest::keyClick(list("lstSubject"), Qt::Key_Down);
        QCOMPARE(m_window->currentSubject(), QStringLiteral("语文"));
        QVERIFY(m_window->summaryText().startsWith("科目为: 语文\r\n班级为: 一班\r\n考试人数: 1\r\n"));
    }

    void firstQueryCreatesTheCommentFromTheGradeRow_data() {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("grade");
        // The term average picks the grade: 70.6 in 一班 gives 中, and exactly 80 in 二班 already gives
        // 良.
        QTest::newRow("average 70.6 is 中") << "一班"
                                            << "中";
        QTest::newRow("average 80 is 良") << "二班"
                                          << "良";
    }
    void firstQueryCreatesTheCommentFromTheGradeRow() {
        QFETCH(QString, className);
        QFETCH(QString, grade);
        const QString key = className + QStringLiteral("数学");
        // The row must be missing first, so that the count of 1 after the query proves the query
        // created it. This happens at level 3 as well: creating the comment from the grade text
        // needs no right to publish.
        QCOMPARE(pairRows(key), 0);
        query(className, "数学");
        QCOMPARE(pairRows(key), 1);
        QCOMPARE(Scalar("Select Note From tblPy Where id = ?", {key}).toString(), gradeText(grade));
        QCOMPARE(pyBox()->toPlainText(), gradeText(grade));
    }

    void publishedCommentIsKept_data() {
        QTest::addColumn<QString>("published");
        QTest::newRow("new text") << "期中后进步明显";
        // An emptied comment is a published one too. If an empty text were taken for a missing
        // comment, the next query would bring the grade text back.
        QTest::newRow("emptied") << "";
    }
    void publishedCommentIsKept() {
        QFETCH(QString, published);
        // The window was opened at level 3, so the higher level takes effect without opening it
        // again.
        CurrentUserLevel = QStringLiteral("2");
        query("二班", "数学");
        TypeInto(pyBox(), published);
        Click(m_window.get(), "isButton3");
        QCOMPARE(m_prompt->messages.size(), 1);
        QCOMPARE(m_prompt->messages[0].text, QStringLiteral("已经更新"));
        QCOMPARE(m_prompt->messages[0].flags, 64);
        QCOMPARE(Scalar("Select Note From tblPy Where id = '二班数学'").toString(), published);

        // Other rows in between, then the pair again: the published text, not created again.
        query("一班", "数学");
        query("二班", "数学");
        QCOMPARE(pyBox()->toPlainText(), published);
        QCOMPARE(pairRows("二班数学"), 1);
    }

    void publishingWithoutAPairRowStoresNothing() {
        CurrentUserLevel = QStringLiteral("2");
        // 三班 has no scores, so the query creates no comment row. Publishing updates an existing
        // row and does not insert one, which is why the user is told and the table stays as it
        // was.
        query("三班", "数学");
        TypeInto(pyBox(), "没有成绩的班级");
        Click(m_window.get(), "isButton3");
        QCOMPARE(m_prompt->messageTexts(), QStringList({"评议没有保存:这个班级和科目还没有评议记录。"
                                                        "评议记录在查询到这个班级和科目的期评成绩时才会建立。"}));
        QCOMPARE(m_prompt->messages[0].flags, 64);
        QCOMPARE(pairRows("三班数学"), 0);
    }

    void publishingNeedsALevelThatMayChangeData_data() {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("stored");
        QTest::newRow("super administrator") << "1"
                                             << "已经更新" << true;
        QTest::newRow("administrator") << "2"
                                       << "已经更新" << true;
        QTest::newRow("viewer only") << "3"
                                     << "权限不足,无法完成此动作!" << false;
    }
    void publishingNeedsALevelThatMayChangeData() {
        QFETCH(QString, level);
        QFETCH(QString, message);
        QFETCH(bool, stored);
        CurrentUserLevel = level;
        query("一班", "数学");
        // The viewer sees the standard comment like the others. After the refusal this same text
        // must still be in the table, so the check below falls back on it.
        QCOMPARE(pyBox()->toPlainText(), gradeText("中"));
        TypeInto(pyBox(), "新评议");
        Click(m_window.get(), "isButton3");
        QCOMPARE(m_prompt->messageTexts(), QStringList({message}));
        QCOMPARE(Scalar("Select Note From tblPy Where id = '一班数学'").toString(),
                 stored ? QStringLiteral("新评议") : gradeText("中"));
    }

    // Ctrl+click takes the subject's selection away and runs no query: the grid still shows the
    // pair, and every button acts on the pair shown.
    void deselectedSubjectLeavesTheShownPair() {
        CurrentUserLevel = QStringLiteral("2");
        query("一班", "数学");
        QStringList seen;
        frmViewExam::onShowChart = [&seen](frmViewExam& window) {
            seen << window.currentClass() + QLatin1Char(' ') + window.currentSubject();
        };
        // A copy of the same function, so both buttons add to the one list, and the list ends up
        // with two equal entries.
        frmViewExam::onPrint = frmViewExam::onShowChart;
        QListWidget* subjects = list("lstSubject");
        // Item 0 is 数学, the subject just queried, so the Ctrl+click removes the selection and does
        // not add another.
        QTest::mouseClick(subjects->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          subjects->visualItemRect(subjects->item(0)).center());
        QVERIFY(subjects->selectedItems().isEmpty());
        QCOMPARE(m_window->records()->RecordCount(), 3);

        TypeInto(pyBox(), "取消选择之后发表");
        Click(m_window.get(), "isButton3");
        QCOMPARE(m_prompt->messageTexts(), QStringList({"已经更新"}));
        QCOMPARE(Scalar("Select Note From tblPy Where id = '一班数学'").toString(), QStringLiteral("取消选择之后发表"));
        // With the subject read from the list, now without a selection, the key would have been 一班
        // alone. No such row may exist, either created or updated.
        QCOMPARE(pairRows("一班"), 0);
        Click(m_window.get(), "isButton1");
        Click(m_window.get(), "isButton2");
        QCOMPARE(seen, QStringList({"一班 数学", "一班 数学"}));
        QCOMPARE(m_window->currentClass(), QStringLiteral("一班"));
        QCOMPARE(m_window->currentSubject(), QStringLiteral("数学"));
    }

    // Every summary line on one line of its own, and a ten-digit 学号 whole in its column.
    void summaryAndStudentNumbersFit() {
        query("一班", "数学");
        auto* note = Child<QPlainTextEdit>(m_window.get(), "txtNote");
        QVERIFY(note->toPlainText().contains("期评成绩平均分:70.6166666666667\n"));
        // The 22 line ends make 23 blocks, because the last one starts an empty block.
        QCOMPARE(note->document()->blockCount(), 23);
        QAbstractTextDocumentLayout* layout = note->document()->documentLayout();
        // A summary line that wrapped would take up at least two text heights, so a block lower
        // than that stands on one line.
        for (QTextBlock block = note->document()->begin(); block.isValid(); block = block.next())
            QVERIFY2(layout->blockBoundingRect(block).height() < 2 * note->fontMetrics().height(),
                     qPrintable(block.text()));
        QCOMPARE(note->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);

        // The long number goes into 二班, where the other two are as short as S201, so the column
        // has to be wide enough for the longest of mixed lengths.
        AddScore("二班", "数学", "2024010101", 90, 90, 90);
        query("二班", "数学");

        const QModelIndexList found = grid()->model()->match(grid()->model()->index(0, 0), Qt::DisplayRole,
                                                             QStringLiteral("2024010101"), 1, Qt::MatchExactly);
        QCOMPARE(found.size(), 1);
        const QModelIndex cell = found.first();
        QStyleOptionViewItem option;
        option.initFrom(grid());
        option.font = grid()->font();
        // sizeHint is the width the delegate wants for this number, margins included; a narrower
        // column would cut it off.
        QVERIFY(grid()->columnWidth(0) >= grid()->itemDelegate()->sizeHint(option, cell).width());
        // All seven columns still side by side, each heading whole.
        int total = 0;
        for (int column = 0; column < 7; ++column) {
            const QString heading = grid()->model()->headerData(column, Qt::Horizontal).toString();
            QVERIFY2(grid()->columnWidth(column) > grid()->fontMetrics().horizontalAdvance(heading),
                     qPrintable(heading));
            total += grid()->columnWidth(column);
        }
        // Together the columns must not exceed the visible width, so widening the first one for
        // long numbers may not push the last out of view.
        QVERIFY(total <= grid()->viewport()->width());
    }

    void classAndSubjectShareTheirJoinedKey() {
        CurrentUserLevel = QStringLiteral("2");
        // 一 with 班数学 and 一班 with 数学 both join to 一班数学, so the two pairs share one comment row. The
        // test holds on to this behaviour.
        AddScore("一", "班数学", "S901", 90, 90, 90);
        // The class and subject were added after init opened its window, so a new window is needed
        // whose lists contain them.
        m_window = std::make_unique<frmViewExam>();
        QVERIFY(ShowActive(m_window.get()));
        query("一", "班数学");
        QCOMPARE(pyBox()->toPlainText(), gradeText("优"));
        TypeInto(pyBox(), "两对共用一条评议");
        Click(m_window.get(), "isButton3");
        // The average of this pair would give 中, but the row already exists under the joined key,
        // so the text published for the other pair appears and no second row is made.
        query("一班", "数学");
        QCOMPARE(pyBox()->toPlainText(), QStringLiteral("两对共用一条评议"));
        QCOMPARE(pairRows("一班数学"), 1);
    }

    // Another workstation publishes while this window shows the comment; a second publish from
    // the same window goes over its own text.
    void publishingOverAChangedCommentIsRefused() {
        CurrentUserLevel = QStringLiteral("2");
        query("二班", "数学");
        TypeInto(pyBox(), "第一次");
        Click(m_window.get(), "isButton3");
        // The first publish changed the stored text, so the window has to take its own text as the
        // new known state. If it kept comparing with the text it first read, this second publish
        // would be refused as someone else's change.
        TypeInto(pyBox(), "第二次");
        Click(m_window.get(), "isButton3");
        QCOMPARE(m_prompt->messageTexts(), QStringList({"已经更新", "已经更新"}));

        // A connection of its own changes the row without this window noticing, as a second
        // workstation would.
        clsCurrentDb otherWorkstation(CurrentDb().DatabasePath());
        otherWorkstation.ExeSql("Update tblPy Set Note = '别人的评议' Where id = '二班数学'");
        // Cleared so that the next comparison sees the refusal alone and not the two successes
        // before it.
        m_prompt->messages.clear();
        TypeInto(pyBox(), "第三次");
        Click(m_window.get(), "isButton3");
        QCOMPARE(m_prompt->messageTexts(), QStringList({"发表评议失败:\n该记录已被其他用户修改,请重新打开后再试"}));
        QCOMPARE(Scalar("Select Note From tblPy Where id = '二班数学'").toString(), QStringLiteral("别人的评议"));

        // Read again, the comment can be published over.
        query("二班", "数学");
        TypeInto(pyBox(), "第三次");
        Click(m_window.get(), "isButton3");
        QCOMPARE(Scalar("Select Note From tblPy Where id = '二班数学'").toString(), QStringLiteral("第三次"));
    }

    void optionsFilterTheGridNotTheSummary_data() {
        QTest::addColumn<int>("option");
        QTest::addColumn<QStringList>("rows");
        // S101 is below 60 in all three 数学 scores, and S102 and S103 reach 60 in all three, so the
        // expected rows are the same whichever score decides. Option 3 drops the subject but keeps
        // the class: S101's 语文 row joins in, and nobody from 二班 does.
        QTest::newRow("全班成绩") << 0 << QStringList({"S101 数学", "S102 数学", "S103 数学"});
        QTest::newRow("及格成绩") << 1 << QStringList({"S102 数学", "S103 数学"});
        QTest::newRow("不及格成绩") << 2 << QStringList({"S101 数学"});
        QTest::newRow("全部成绩") << 3 << QStringList({"S101 数学", "S101 语文", "S102 数学", "S103 数学"});
    }
    void optionsFilterTheGridNotTheSummary() {
        QFETCH(int, option);
        QFETCH(QStringList, rows);
        query("一班", "数学");
        const QString wholeSummary = m_window->summaryText();
        QVERIFY(wholeSummary.contains("考试人数: 3\r\n"));

        QTest::mouseClick(optionButton(option), Qt::LeftButton);
        QCOMPARE(m_window->gridFilterOption(), option);
        QCOMPARE(studentsAndSubjects(), rows);
        QCOMPARE(m_window->records()->RecordCount(), rows.size());

        // A query made while the option holds filters its grid too, and still sums the whole pair.
        query("二班", "数学");
        query("一班", "数学");
        QCOMPARE(studentsAndSubjects(), rows);
        QCOMPARE(m_window->summaryText(), wholeSummary);
    }

    void optionBeforeAnyQueryDoesNothing() {
        QTest::mouseClick(optionButton(2), Qt::LeftButton);
        QVERIFY(!m_window->records());
        // Before the first query the grid may have no model at all, so a missing one counts as 0
        // rows.
        QCOMPARE(grid()->model() ? grid()->model()->rowCount() : 0, 0);
        QVERIFY(m_prompt->messages.isEmpty());
    }

    void doubleClickHandsTheStudentOver() {
        query("一班", "数学");
        // The click lands in the subject column of row 1, yet the number handed over is S102: it
        // comes from the row and not from the cell under the mouse.
        QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {}, cellCentre(1, 2));
        QCOMPARE(SelectedStudentNo, QStringLiteral("S102"));
        QCOMPARE(m_studentWindowOpened, 1);

        // A student window that fails to open is passed over without a message.
        frmViewExam::onOpenStudent = [](frmViewExam&) { throw DbError("打开学生信息", "数据库已锁定"); };
        QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {}, cellCentre(0, 1));
        QCOMPARE(SelectedStudentNo, QStringLiteral("S101"));
        QVERIFY(m_prompt->messages.isEmpty());
        QVERIFY(m_window->isVisible());
    }

    void doubleClickWithoutRowsKeepsTheStudent() {
        SelectedStudentNo = QStringLiteral("S999");
        query("三班", "数学");
        // There is no cell to aim at, so the click goes to a fixed point in the empty grid. The
        // student window still opens, but it finds the student chosen earlier, since there is no
        // row to take another from.
        QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {}, QPoint(20, 40));
        QCOMPARE(SelectedStudentNo, QStringLiteral("S999"));
        QCOMPARE(m_studentWindowOpened, 1);
    }

    void startingAnEditTakesTheStudentOnly() {
        query("一班", "数学");
        // A single click makes the cell current without choosing the student; F2, the key that
        // starts an edit, does that. Neither opens the student window.
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cellCentre(2, 4));
        QCOMPARE(SelectedStudentNo, QString());
        QTest::keyClick(grid(), Qt::Key_F2);
        QCOMPARE(SelectedStudentNo, QStringLiteral("S103"));
        QCOMPARE(m_studentWindowOpened, 0);
        // The rows are changed in score entry, not here.
        QTest::keyClick(grid(), Qt::Key_7);
        QVERIFY(!grid()->viewport()->findChild<QLineEdit*>());
        QCOMPARE(Scalar("Select Count(*) From tblExam Where psRepair = 7").toInt(), 0);
    }

    void chartAndPrintHooksSeeTheChoice() {
        query("一班", "数学");
        // Unset, the buttons do nothing.
        Click(m_window.get(), "isButton1");
        Click(m_window.get(), "isButton2");
        QVERIFY(m_prompt->messages.isEmpty());

        QStringList seen;
        // Builds one hook for each button. The label is copied into the hook, while the list is
        // shared by reference so that both hooks append to it in the order of the clicks.
        const auto record = [&seen](const QString& what) {
            return [&seen, what](frmViewExam& window) {
                seen << QStringLiteral("%1 %2 %3 %4-%5 kind %6 rows %7")
                            .arg(what, window.currentClass(), window.currentSubject(), window.rangeStartText(),
                                 window.rangeEndText())
                            .arg(window.chartKindOption())
                            .arg(window.records()->RecordCount());
            };
        };
        frmViewExam::onShowChart = record("chart");
        frmViewExam::onPrint = record("print");
        // The range is handed on as typed text and does not filter: all 3 rows remain in both
        // entries.
        TypeInto(Child<QLineEdit>(m_window.get(), "txtS"), "50");
        TypeInto(Child<QLineEdit>(m_window.get(), "txtE"), "90");
        QTest::mouseClick(Child<QRadioButton>(m_window.get(), "Opt3"), Qt::LeftButton);
        Click(m_window.get(), "isButton1");
        // The kind is changed between the two clicks, so 3 and then 2 in the results shows that
        // each hook reads the choice of the moment.
        QTest::mouseClick(Child<QRadioButton>(m_window.get(), "Opt2"), Qt::LeftButton);
        Click(m_window.get(), "isButton2");
        QCOMPARE(seen, QStringList({"chart 一班 数学 50-90 kind 3 rows 3", "print 一班 数学 50-90 kind 2 rows 3"}));
    }

    void failingQueryIsShownAndTheWindowStays() {
        query("一班", "数学");
        // The window's query reads this view, so the next click fails after an earlier one
        // succeeded. The summary and recordset of the first pair must be gone then, or old figures
        // would stand beside the newly chosen subject.
        Exec("Drop View qryExam");
        QVERIFY(ClickItem(list("lstSubject"), "语文"));
        QCOMPARE(m_prompt->messages.size(), 1);
        QVERIFY2(m_prompt->messages[0].text.contains("qryExam", Qt::CaseInsensitive),
                 qPrintable(m_prompt->messages[0].text));
        QCOMPARE(m_window->summaryText(), QString());
        QVERIFY(!m_window->records());
        QVERIFY(m_window->isVisible());
    }

private:
    QListWidget* list(const QString& name) const { return Child<QListWidget>(m_window.get(), name); }
    QTableView* grid() const { return Child<QTableView>(m_window.get(), "dg"); }
    QPlainTextEdit* pyBox() const { return Child<QPlainTextEdit>(m_window.get(), "txtPy"); }
    QRadioButton* optionButton(int index) const {
        return Child<QRadioButton>(m_window.get(), QStringLiteral("OptKind(%1)").arg(index));
    }

    static QStringList optionTexts(const QWidget* frame) {
        QStringList texts;
        for (int i = 0; i < 4; ++i)
            texts << Child<QRadioButton>(frame, QStringLiteral("OptKind(%1)").arg(i))->text();
        return texts;
    }

    // The class click already runs a query of its own, on the empty subject if none is selected
    // yet, so the window shows the requested pair only after the second click. A failed check in
    // here ends the helper and not the calling test.
    void query(const QString& className, const QString& subject) {
        QVERIFY(ClickItem(list("lstClass"), className));
        QVERIFY(ClickItem(list("lstSubject"), subject));
    }

    // The position is relative to the viewport, so clicks have to be sent to grid()->viewport()
    // and not to the grid itself.
    QPoint cellCentre(int row, int column) const {
        return grid()->visualRect(grid()->model()->index(row, column)).center();
    }

    // Joins the displayed text of all cells, so the comparison covers the number format and the
    // order of the rows as well as the values.
    QStringList gridRows() const {
        QStringList rows;
        const QAbstractItemModel* model = grid()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < model->columnCount(); ++column)
                cells << model->index(row, column).data().toString();
            rows << cells.join(QLatin1Char(' '));
        }
        return rows;
    }

    // Columns 0 and 2 are the student number and the subject. Sorting makes the result independent
    // of the grid's row order, which the filter tests do not check.
    QStringList studentsAndSubjects() const {
        QStringList rows;
        const QAbstractItemModel* model = grid()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            rows << model->index(row, 0).data().toString() + QLatin1Char(' ') + model->index(row, 2).data().toString();
        rows.sort();
        return rows;
    }

    // The window is declared after the prompt and the folder and so would be destroyed before
    // them, the same order that cleanup follows.
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<frmViewExam> m_window;
    int m_studentWindowOpened = 0;
};

QTEST_MAIN(tst_frmViewExam)
#include "tst_frmViewExam.moc"
