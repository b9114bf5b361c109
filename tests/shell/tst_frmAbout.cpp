/*
 * Checks the program's about box: its texts, its size and layout, the keys that close it, and the
 * button that starts a system information viewer. init swaps in a scripted prompt and a program
 * starter that records paths, so the effects of the button are read from m_prompt and m_started.
 * The viewer tests set PATH to a temporary folder before they build the box and click. cleanup
 * puts PATH back and removes the starter, so that no test sees what another has set.
 */
#include "IniFile.h"
#include "ScriptedPrompt.h"
#include "frmAbout.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

class tst_frmAbout : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_prompt = std::make_unique<ScriptedPrompt>();
        // PATH belongs to the whole process, so its value is kept here for cleanup; otherwise the
        // folder of one test would still be searched in the next.
        m_path = qgetenv("PATH");
        m_started.clear();
        // m_starterWorks is read when the starter is called, not now, so a test can still change
        // it after init.
        SetProgramStarter([this](const std::string& path) {
            m_started << QString::fromStdString(path);
            return m_starterWorks;
        });
        m_starterWorks = true;
    }
    void cleanup() {
        qputenv("PATH", m_path);
        // The starter holds this, so it must not stay registered once the test object is gone.
        SetProgramStarter(nullptr);
        m_prompt.reset();
    }

    void textsAndSize() {
        frmAbout box;
        QCOMPARE(box.windowTitle(), QStringLiteral("关于 Quorvane"));
        QCOMPARE(label(box, "lblTitle"), QStringLiteral("Quorvane"));
        QCOMPARE(label(box, "lblVersion"), QStringLiteral("版本 1.0.0"));
        const QStringList description = label(box, "lblDescription").split(QLatin1Char('\n'));
        QCOMPARE(description.size(), 2);
        QCOMPARE(description.first(), QStringLiteral("应用程序描述:"));
        QCOMPARE(
            label(box, "lblDisclaimer").split(QLatin1Char('\n')),
            QStringList({"警告: ...",
                         "系统出问题,请联系作者,请定期做好数据的备份工作,防止意外发生,由于误操作导致的数据丢失等一切"
                         "后果,作者概不负责!",
                         "系统将继续完善升级,根据用户需要达到最方便的使用功能!", "系统的详细操作请查看 帮助演示"}));
        QCOMPARE(button(box, "cmdOK")->text(), QStringLiteral("确定"));
        QCOMPARE(button(box, "cmdSysInfo")->text(), QStringLiteral("系统信息(&S)..."));
        QCOMPARE(box.size(), QSize(364, 228));
        QVERIFY(box.findChild<QWidget*>(QStringLiteral("Line1(0)")));
        QVERIFY(box.findChild<QWidget*>(QStringLiteral("Line1(1)")));
        // Every label lies inside the box and clear of the buttons.
        const QRect inner(QPoint(0, 0), box.size());
        for (const char* name : {"lblTitle", "lblVersion", "lblDescription", "lblDisclaimer"}) {
            const QRect place = box.findChild<QLabel*>(QLatin1String(name))->geometry();
            QVERIFY2(inner.contains(place), name);
            QVERIFY2(!place.intersects(button(box, "cmdOK")->geometry()), name);
            QVERIFY2(!place.intersects(button(box, "cmdSysInfo")->geometry()), name);
        }
    }

    void enterAndEscapeClose_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result");
        QTest::newRow("enter") << int(Qt::Key_Return) << int(QDialog::Accepted);
        QTest::newRow("escape") << int(Qt::Key_Escape) << int(QDialog::Rejected);
    }
    void enterAndEscapeClose() {
        QFETCH(int, key);
        QFETCH(int, result);
        frmAbout box;
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTest::keyClick(&box, Qt::Key(key));
        QVERIFY(!box.isVisible());
        QCOMPARE(box.result(), result);
        QVERIFY(m_started.isEmpty());
    }

    void systemInformationWithoutViewer() {
        QTemporaryDir empty;
        // An empty folder is the whole search path here, so there is no viewer to find, and the
        // click must end in the message without a call to the starter.
        qputenv("PATH", QFile::encodeName(empty.path()));
        frmAbout box;
        QTest::mouseClick(button(box, "cmdSysInfo"), Qt::LeftButton);
        QVERIFY(m_started.isEmpty());
        QCOMPARE(m_prompt->messages.size(), 1);
        QCOMPARE(m_prompt->messages.first().text, QStringLiteral("此时系统信息不可用"));
        QCOMPARE(m_prompt->messages.first().flags, 0);
    }

    void systemInformationViewerOnPath_data() {
        QTest::addColumn<bool>("starts");
        QTest::newRow("started") << true;
        QTest::newRow("fails to start") << false;
    }
    void systemInformationViewerOnPath() {
        QFETCH(bool, starts);
        QTemporaryDir bin;
        const QString viewer = bin.filePath(QStringLiteral("gnome-system-monitor"));
        QFile file(viewer);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        // QFile creates the file without execute permission; it is added here to make the file a
        // program that a search of PATH can accept.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("PATH", QFile::encodeName(bin.path()));
        m_starterWorks = starts;
        frmAbout box;
        QTest::mouseClick(button(box, "cmdSysInfo"), Qt::LeftButton);
        // The starter records the path before it returns its answer, so the full path is expected
        // in both rows. The rows differ in the message that follows a failed start.
        QCOMPARE(m_started, QStringList{viewer});
        if (starts)
            QVERIFY(m_prompt->messages.isEmpty());
        else
            QCOMPARE(m_prompt->messageTexts(), QStringList{QStringLiteral("此时系统信息不可用")});
    }

private:
    static QString label(const frmAbout& box, const char* name) {
        const auto* found = box.findChild<QLabel*>(QLatin1String(name));
        // A missing label yields a readable placeholder, so the comparison fails and shows the
        // name instead of reading through a null pointer.
        return found ? found->text() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
    }
    static QPushButton* button(const frmAbout& box, const char* name) {
        return box.findChild<QPushButton*>(QLatin1String(name));
    }

    std::unique_ptr<ScriptedPrompt> m_prompt;
    QByteArray m_path;
    QStringList m_started;
    bool m_starterWorks = true;
};

QTEST_MAIN(tst_frmAbout)
#include "tst_frmAbout.moc"
