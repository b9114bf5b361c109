// Calls endProgram from inside a nested event loop with the database open; nothing after the
// call may run.
#include "WidgetPrompt.h"
#include "clsCurrentDb.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2)
        return 2;
    WidgetPrompt prompt;
    InstallPrompt(&prompt);
    clsCurrentDb db(QString::fromLocal8Bit(argv[1]));
    if (!db.IsOpen())
        return 3;
    QTimer::singleShot(0, [&] {
        QEventLoop nested;
        QTimer::singleShot(0, [&] {
            db.OpenRecordset(QStringLiteral("Select * From tblUser"));
            std::printf("before\n");
            CurrentPrompt().endProgram();
            std::printf("after\n");
        });
        nested.exec();
        std::printf("after the nested loop\n");
    });
    application.exec();
    std::printf("after the main loop\n");
    return 4;
}
