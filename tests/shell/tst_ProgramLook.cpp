/*
 * Checks the look of the real windows: the mask in password fields, the program icon and the font
 * chosen for Chinese text. main() sets up that look once, before the tests run, and they read it
 * back from forms, dialogs and message boxes. Modal boxes block their caller, so whileModal()
 * inspects them from a timer and closes them. init() supplies a database and a scripted prompt for
 * the forms.
 */
#include "ProgramLook.h"
#include "ScriptedPrompt.h"
#include "Session.h"
#include "TestFolder.h"
#include "WidgetPrompt.h"
#include "dlgNewDatabase.h"
#include "frmLogin.h"
#include "frmUser.h"
#include "mdiFrm.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QTableView>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <functional>
#include <memory>

namespace {

// What a password field shows after "abc" is typed into it.
QString shownAfterTyping(QLineEdit* box) {
    box->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(box, QStringLiteral("abc"));
    // displayText() returns what the field draws, mask characters included, while text() would
    // return abc.
    return box->displayText();
}

// Runs `atBox` on the first modal window that comes up while `open` runs, then closes it.
void whileModal(const std::function<void()>& open, const std::function<void(QWidget*)>& atBox) {
    // The timer has to be set before open(), which doesn't return while the box is up. It fires in
    // the event loop of the box, and closing the box lets open() return.
    QTimer::singleShot(0, [atBox] {
        QWidget* box = QApplication::activeModalWidget();
        QVERIFY(box);
        atBox(box);
        box->close();
    });
    open();
}

} // namespace

// The look the program sets up in main(): its icon on every window, one password mask character,
// Chinese forms of the Han characters.
class tst_ProgramLook : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_folder->createDatabase();
        CurrentUserLevel = QStringLiteral("1");
    }
    void cleanup() {
        m_prompt.reset();
        m_folder.reset();
        // The level is global and would otherwise outlive the test.
        CurrentUserLevel.clear();
    }

    void everyPasswordFieldShowsOneMaskCharacter_data() {
        QTest::addColumn<QString>("field");
        QTest::newRow("login") << "txtPws";
        QTest::newRow("new user") << "txtPws1(0)";
        QTest::newRow("new user, again") << "txtPws1(1)";
        QTest::newRow("password cell of the user grid") << "PasswordEditor";
        QTest::newRow("new database") << "txtPassword";
        QTest::newRow("new database, again") << "txtPasswordAgain";
        // This is no object name: it matches none of the names tested for and so leads to the last
        // branch.
        QTest::newRow("database server") << "server";
    }
    void everyPasswordFieldShowsOneMaskCharacter() {
        QFETCH(QString, field);
        const QString masked(3, PasswordMaskCharacter);
        // The name is compared whole, since as a prefix it would also match txtPws1(0).
        if (field == QLatin1String("txtPws")) {
            frmLogin login;
            QCOMPARE(shownAfterTyping(login.findChild<QLineEdit*>(field)), masked);
        } else if (field.startsWith(QLatin1String("txtPws1")) || field == QLatin1String("PasswordEditor")) {
            frmUser users;
            users.show();
            auto* grid = users.findChild<QTableView*>(QStringLiteral("dgUser"));
            // The password cell has no editor until editing starts, so findChild() would not find
            // PasswordEditor without this call.
            grid->edit(grid->model()->index(0, 1));
            QCOMPARE(shownAfterTyping(users.findChild<QLineEdit*>(field)), masked);
        } else if (field.startsWith(QLatin1String("txtPassword"))) {
            dlgNewDatabase dialog;
            QCOMPARE(shownAfterTyping(dialog.findChild<QLineEdit*>(field)), masked);
        } else {
            WidgetPrompt prompt;
            QString shown;
            whileModal([&] { prompt.askPassword(QStringLiteral("admin@server:5432/school")); },
                       [&](QWidget* box) { shown = shownAfterTyping(box->findChild<QLineEdit*>()); });
            // The comparison waits until the box is closed, because a failing QCOMPARE inside the
            // lambda would leave only the lambda.
            QCOMPARE(shown, masked);
        }
    }

    // The program's own picture, not the toolkit's logo: the blue frame of its SVG.
    void theIconIsTheProgramsOwn() {
        const QIcon icon = QApplication::windowIcon();
        QVERIFY(!icon.isNull());
        const QImage picture = icon.pixmap(32, 32).toImage();
        // An icon may return a smaller picture than asked for, and the pixel positions below hold
        // only for 32 by 32.
        QCOMPARE(picture.size(), QSize(32, 32));
        const QColor frame = picture.pixelColor(3, 16);
        // Drawing the SVG may shift the colour a little, so each channel may be off by up to 7:
        // red is 0x1f, or 31, and passes from 24 to 38.
        QVERIFY2(qAbs(frame.red() - 0x1f) < 8 && qAbs(frame.green() - 0x5f) < 8 && qAbs(frame.blue() - 0xa8) < 8,
                 qPrintable(frame.name()));
        QCOMPARE(picture.pixelColor(16, 16), QColor(Qt::white));
    }

    void everyWindowShowsTheProgramIcon_data() {
        QTest::addColumn<QString>("window");
        QTest::newRow("login") << "frmLogin";
        QTest::newRow("main window") << "mdiFrm";
        QTest::newRow("task window inside the main window") << "child";
        QTest::newRow("message box") << "message";
    }
    void everyWindowShowsTheProgramIcon() {
        QFETCH(QString, window);
        // Copies of an icon share their cache key, so equal keys mean the same icon without
        // comparing pixels.
        const qint64 program = QApplication::windowIcon().cacheKey();
        // Null icons have equal keys too, so without this check windows with no icon would pass.
        QVERIFY(!QApplication::windowIcon().isNull());
        if (window == QLatin1String("frmLogin")) {
            frmLogin login;
            QCOMPARE(login.windowIcon().cacheKey(), program);
        } else if (window == QLatin1String("mdiFrm") || window == QLatin1String("child")) {
            mdiFrm main;
            // The plain widget sets no icon, so the one its window shows must come from the
            // program.
            QMdiSubWindow* child = main.mdiArea()->addSubWindow(new QWidget);
            QCOMPARE((window == QLatin1String("child") ? child->windowIcon() : main.windowIcon()).cacheKey(), program);
        } else {
            WidgetPrompt prompt;
            qint64 shown = 0;
            whileModal([&] { prompt.showMessage(QStringLiteral("备份成功!"), MsgInformation); },
                       [&](QWidget* box) { shown = box->windowIcon().cacheKey(); });
            QCOMPARE(shown, program);
        }
    }

    // The texts are Simplified Chinese: a Han character is drawn from a Simplified Chinese face,
    // also where the user's language is another (the tests run in the C locale).
    void hanCharactersTakeTheirSimplifiedChineseForms() {
        if (!QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK SC")))
            QSKIP("the Noto CJK fonts of scripts/setup are not installed");
        QTextLayout layout(QStringLiteral("您选择的班级信息重复"), QApplication::font());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        // The glyph runs name the font really used after any fallback, which may differ from the
        // one asked for. They exist only once the layout has a line. Text can be split over
        // several runs, so each is checked: Noto Sans CJK SC passes, Noto Sans CJK JP doesn't.
        const QList<QGlyphRun> runs = layout.glyphRuns();
        QVERIFY(!runs.isEmpty());
        for (const QGlyphRun& run : runs)
            QVERIFY2(run.rawFont().familyName().endsWith(QLatin1String(" SC")), qPrintable(run.rawFont().familyName()));
    }

private:
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
};

// The program's own start-up order: fonts before the application object, the look right after it.
int main(int argc, char* argv[]) {
    // QTEST_MAIN would create the application itself and leave no place for this call ahead of it.
    PrepareProgramFonts();
    QApplication application(argc, argv);
    ApplyProgramLook(application);
    LoadChineseTranslations(application);
    tst_ProgramLook test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ProgramLook.moc"
