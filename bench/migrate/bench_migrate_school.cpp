// Makes (or finds) the generated school of CLASSES classes of 50 students and 10 subjects and
// prints its path as the last line. Usage: bench_migrate_school DATA_FOLDER CLASSES

#include "SchoolGenerator.h"

#include "DbError.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = false;
    SchoolSize size;
    size.classes = args.value(2).toInt(&ok);
    if (args.size() != 3 || !ok || size.classes < 1) {
        std::fprintf(stderr, "usage: bench_migrate_school DATA_FOLDER CLASSES\n");
        return 2;
    }
    try {
        std::printf("%s\n", qPrintable(SchoolDatabase(args[1], size)));
    } catch (const DbError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.userText()));
        return 1;
    }
    return 0;
}
