#include "Commands.h"
#include "UpgradeBaseline.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

namespace {

// Whether the command prints pages ("report … --pdf FILE", "report --all … --format pdf", and the
// analysis commands, those across terms too, with "--format pdf").
bool printsPages(int argc, char* argv[]) {
    if (argc < 2)
        return false;
    const char* const printing[] = {"report", "analyse", "ranks", "bands", "trend", "progress"};
    if (std::none_of(std::begin(printing), std::end(printing),
                     [&](const char* command) { return std::strcmp(argv[1], command) == 0; }))
        return false;
    for (int i = 2; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--") == 0)
            return false;
        if (std::strcmp(arg, "--pdf") == 0 || std::strncmp(arg, "--pdf=", 6) == 0 ||
            std::strcmp(arg, "--format=pdf") == 0 ||
            (std::strcmp(arg, "--format") == 0 && i + 1 < argc && std::strcmp(argv[i + 1], "pdf") == 0))
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    // Printed pages need fonts, hence a GUI application, on the offscreen platform: nothing is
    // ever shown, and no display is needed.
    std::unique_ptr<QCoreApplication> app;
    if (printsPages(argc, argv)) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("quorvane-admin"));
    InstallHistoryUpgradeSteps();
    return RunAdmin(QCoreApplication::arguments().mid(1));
}
