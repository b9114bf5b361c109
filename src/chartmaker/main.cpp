// plotwick: draws the chart that Quorvane asked for in UserDefault.ini and leaves MyChart.gif
// beside itself. No window, no arguments, no questions; isOk = "1" tells Quorvane it is done.

#include "ChartPainter.h"
#include "GifWriter.h"
#include "IniFile.h"
#include "PlotRequest.h"

#include <QApplication>
#include <QFont>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

void makeChart(int& argc, char** argv, const ChartRequest& request, const std::string& picture) {
    // The user's session has a display, but nothing of this program may ever appear on it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never torn down: the program ends with _Exit once the flag is written.
    new QApplication(argc, argv);
    // The chart's own family as the application's font spares resolving the platform's default one.
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
    WriteGif(PaintChart(request), picture);
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::string picture = AppFolder() + "MyChart.gif";
        // A picture left from an earlier run must not pass for this request's chart.
        std::remove(picture.c_str());
        const std::string chartData = ReadIniValue("msTemp");
        const std::string kind = ReadIniValue("msI");
        if (HasChartData(chartData)) {
            if (const auto request = ParseChartRequest(chartData, kind))
                makeChart(argc, argv, *request, picture);
        }
    } catch (const std::exception&) {
        // Nothing is reported; the missing picture tells Quorvane that no chart was made.
    }
    WriteIniValue("isOk", "1");
    // Everything is on disk; tearing down Qt and the font database would only delay the exit.
    std::fflush(nullptr);
    std::_Exit(0);
}
