/*
 * Checks two plain functions against tables of cases: one turns a level name into its number,
 * giving 0 for text that is not exactly one of the three names, the other decides from a user's
 * level and the count of super administrators whether that user may be deleted. QtTest runs a
 * check once for each row that the _data slot of the same name adds.
 */
#include "UserLevels.h"

#include <QTest>

class tst_UserLevels : public QObject {
    Q_OBJECT
private slots:
    void levelFromText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("level");
        QTest::newRow("super administrator") << "超级管理员" << 1;
        QTest::newRow("administrator, typed") << "管理员" << 2;
        QTest::newRow("ordinary user") << "普通用户" << 3;
        QTest::newRow("first two characters of 管理员") << "管理" << 0;
        QTest::newRow("longer than a name") << "超级管理员 " << 0;
        QTest::newRow("leading space") << " 管理员" << 0;
        QTest::newRow("a digit") << "1" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void levelFromText() {
        QFETCH(QString, text);
        QFETCH(int, level);
        QCOMPARE(UserLevelFromText(text), level);
    }

    void deletionRule_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("superAdministrators");
        QTest::addColumn<bool>("mayDelete");
        // The count matters only for level 1: with 1 counted the answer is no, with 2 it is yes,
        // while levels 2 and 3 pass even beside a count of 1 or 0.
        QTest::newRow("the only super administrator") << 1 << 1 << false;
        QTest::newRow("one of two super administrators") << 1 << 2 << true;
        QTest::newRow("administrator beside one super administrator") << 2 << 1 << true;
        QTest::newRow("ordinary user beside one super administrator") << 3 << 1 << true;
        QTest::newRow("ordinary user, no super administrator counted") << 3 << 0 << true;
    }
    void deletionRule() {
        QFETCH(int, level);
        QFETCH(int, superAdministrators);
        QFETCH(bool, mayDelete);
        QCOMPARE(MayDeleteUser(level, superAdministrators), mayDelete);
    }
};

// Creates no application object, as these checks need neither widgets nor an event loop.
QTEST_APPLESS_MAIN(tst_UserLevels)
#include "tst_UserLevels.moc"
