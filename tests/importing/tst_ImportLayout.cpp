/*
 * Checks how a header row becomes an import plan, without a window or a database.
 * PlanFromHeaderRow turns a numbered row and the known subject names into column roles and a
 * layout, or into nothing when the row is no header. MissingColumns then weighs such a plan
 * against the options the user chose and returns one message. The last test closes the loop:
 * generated templates are read from disk and must be planned as the layouts they were written for.
 */
#include "ImportLayout.h"
#include "ImportTemplate.h"
#include "RowReader.h"

#include <QTemporaryDir>
#include <QTest>

// The layout travels through QTest's data table inside a QVariant, which needs this declaration
// for addColumn and QFETCH to compile with it.
Q_DECLARE_METATYPE(ImportLayout)

class tst_ImportLayout : public QObject {
    Q_OBJECT
private slots:
    void headerRowFindsLayout_data() {
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<ImportLayout>("layout");
        QTest::addColumn<QStringList>("roles");
        const QStringList subjects = {QStringLiteral("数学"), QStringLiteral("语文(必修)")};
        QTest::newRow("students") << QStringList{"学号", "姓名", "班级"} << ImportLayout::Students
                                  << QStringList{"学号", "姓名", "班级"};
        // Blanks don't hinder a match, even the full-width one (U+3000) inside 学号, and other names
        // such as 名字 lead to the same role. The unknown 备注 keeps its place as a column that is not
        // imported, so roles stay aligned with cells.
        QTest::newRow("students, other names and blanks")
            << QStringList{"名字", " 班级名称 ", "学\u3000号", "备注"} << ImportLayout::Students
            << QStringList{"姓名", "班级", "学号", "不导入"};
        QTest::newRow("long form") << QStringList{"学号", "科目", "平时成绩", "考试成绩", "比例"}
                                   << ImportLayout::LongScores
                                   << QStringList{"学号", "科目", "平时成绩", "考试成绩", "比率"};
        QTest::newRow("long form without subject column")
            << QStringList{"姓名", "班级", "期评成绩"} << ImportLayout::LongScores
            << QStringList{"姓名", "班级", "期评成绩"};
        // The sheet has full-width brackets and the subject list has plain ones, yet they match,
        // and the role shows the name from the list. 音乐 is not in the list, so it is not imported.
        QTest::newRow("wide form, full-width brackets")
            << QStringList{"学号", "数学", "语文（必修）", "音乐"} << ImportLayout::WideScores
            << QStringList{"学号", "科目“数学”的期评成绩", "科目“语文(必修)”的期评成绩", "不导入"};
    }
    void headerRowFindsLayout() {
        QFETCH(QStringList, headers);
        QFETCH(ImportLayout, layout);
        QFETCH(QStringList, roles);
        const auto plan =
            PlanFromHeaderRow(SheetRow{4, headers}, {QStringLiteral("数学"), QStringLiteral("语文(必修)")});
        QVERIFY(plan);
        // Row 4 is passed in without rows before it, so the plan must take the sheet's own number.
        QCOMPARE(plan->headerRow, 4);
        QCOMPARE(plan->layout(), layout);
        QStringList found;
        for (const ColumnRole& role : plan->columns)
            found.append(RoleText(role));
        QCOMPARE(found, roles);
    }

    void rowWithFewerThanTwoKnownHeadersIsNoHeader_data() {
        QTest::addColumn<QStringList>("cells");
        QTest::newRow("title") << QStringList{"2024 年期末成绩"};
        // 学号 alone is one known header and 备注 is none, which is one short of the two needed.
        QTest::newRow("one known header") << QStringList{"学号", "备注"};
        QTest::newRow("data") << QStringList{"S001", "张三", "一班"};
    }
    void rowWithFewerThanTwoKnownHeadersIsNoHeader() {
        QFETCH(QStringList, cells);
        QVERIFY(!PlanFromHeaderRow(SheetRow{1, cells}, {}));
    }

    void missingColumnsAreNamed_data() {
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QString>("subject");
        // A ratio of -1 stands for "none given": the test then leaves options.ratio unset, since 0
        // would be a real value.
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("missing");
        QTest::newRow("students without class")
            << QStringList{"学号", "姓名"} << QString() << -1.0 << QStringLiteral("学生名单需要“姓名”和“班级”两列");
        QTest::newRow("scores without student") << QStringList{"科目", "期评成绩"} << QString() << -1.0
                                                << QStringLiteral("成绩需要“学号”一列,或“姓名”和“班级”两列");
        QTest::newRow("long form without subject") << QStringList{"学号", "期评成绩"} << QString() << -1.0
                                                   << QStringLiteral("文件中没有“科目”一列,请指定一个科目");
        QTest::newRow("long form, subject given")
            << QStringList{"学号", "期评成绩"} << QStringLiteral("数学") << -1.0 << QString();
        QTest::newRow("both scores without ratio")
            << QStringList{"学号", "科目", "平时成绩", "考试成绩"} << QString() << -1.0
            << QStringLiteral("成绩需要“期评成绩”一列,或“平时成绩”、“考试成绩”两列和比率(一列或为全部行指定一个)");
        QTest::newRow("both scores, ratio given")
            << QStringList{"学号", "科目", "平时成绩", "考试成绩"} << QString() << 0.3 << QString();
        // 学 号 counts as 学号 once its blank is ignored, so two columns claim one role. The message
        // quotes both headers as the file spells them.
        QTest::newRow("two number columns") << QStringList{"学号", "姓名", "班级", "学 号"} << QString() << -1.0
                                            << QStringLiteral("“学号”和“学 号”两列都是学号,请只保留一列");
    }
    void missingColumnsAreNamed() {
        QFETCH(QStringList, headers);
        QFETCH(QString, subject);
        QFETCH(double, ratio);
        QFETCH(QString, missing);
        const auto plan = PlanFromHeaderRow(SheetRow{1, headers}, {});
        QVERIFY(plan);
        ImportOptions options;
        options.subject = subject;
        if (ratio >= 0)
            options.ratio = ratio;
        QCOMPARE(MissingColumns(*plan, options), missing);
    }

    void templatesReadBackAsTheirLayouts() {
        QTemporaryDir folder;
        const QStringList subjects = {QStringLiteral("数学"), QStringLiteral("语文")};
        QString error;
        const QStringList written = WriteImportTemplates(folder.path(), subjects, &error);
        QCOMPARE(error, QString());
        QCOMPARE(written.size(), 3);
        // Same order as the paths returned by WriteImportTemplates, because the loop pairs them by
        // index.
        const ImportLayout layouts[] = {ImportLayout::Students, ImportLayout::LongScores, ImportLayout::WideScores};
        for (int i = 0; i < written.size(); ++i) {
            const auto reader = OpenRowReader(written.at(i), 0, &error);
            QVERIFY2(reader, qPrintable(error));
            SheetRow header;
            QVERIFY(reader->next(header));
            const auto plan = PlanFromHeaderRow(header, subjects);
            QVERIFY(plan);
            QCOMPARE(plan->layout(), layouts[i]);
            QVERIFY(!plan->columns.contains(ColumnRole{}));
            SheetRow more;
            // A template holds its header row and nothing else.
            QVERIFY(!reader->next(more));
        }
    }
};

QTEST_GUILESS_MAIN(tst_ImportLayout)
#include "tst_ImportLayout.moc"
