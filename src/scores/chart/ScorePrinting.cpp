#include "ScorePrinting.h"

#include "ChartHandOff.h"
#include "FormHelpers.h"
#include "Recordset.h"
#include "ScoreReport.h"
#include "ScoreSheetPages.h"
#include "clsCurrentDb.h"
#include "frmChart.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QScreen>
#include <QTimer>
#include <optional>

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("ScorePrinting", text);
}

// How a started spreadsheet opener ends: xdg-open exits non-zero when it has no program for
// the workbook, and the user must then learn where the file is. Watched without blocking.
class WorkbookOpenWatch final : public QObject {
public:
    WorkbookOpenWatch(std::shared_ptr<ProgramRun> run, QString path)
        : QObject(QCoreApplication::instance()), m_run(std::move(run)), m_path(std::move(path)) {
        m_timer.setInterval(100);
        connect(&m_timer, &QTimer::timeout, this, &WorkbookOpenWatch::poll);
        m_timer.start();
    }

private:
    void poll() {
        if (!m_run->hasEnded())
            return;
        m_timer.stop();
        deleteLater();
        if (m_run->exitStatus() != 0)
            ShowMessage(WorkbookNotOpenedMessage(m_path), MsgInformation);
    }

    std::shared_ptr<ProgramRun> m_run;
    QString m_path;
    QTimer m_timer;
};

bool openWorkbook(const QString& path) {
    const std::shared_ptr<ProgramRun> run = StartProgram("xdg-open", {QFile::encodeName(path).toStdString()});
    if (!run)
        return false;
    new WorkbookOpenWatch(run, path);
    return true;
}

// "全部成绩" prints every subject of the class: the print-out is named after that, not the pair.
QString printedSubject(const ScoreSheetSource& source) {
    return source.allSubjects ? tr("全部科目") : source.subjectName;
}

// The nested event loops of a wait must not start a second print-out from the same window.
bool g_printing = false;

class PrintingFlag {
public:
    PrintingFlag() { g_printing = true; }
    ~PrintingFlag() { g_printing = false; }
    PrintingFlag(const PrintingFlag&) = delete;
    PrintingFlag& operator=(const PrintingFlag&) = delete;
};

std::optional<ChartRequest> chartRequest(const ScoreSheetSource& source) {
    if (source.className.isEmpty() || source.subjectName.isEmpty()) {
        ShowMessage(tr("请先选择班级和科目。"));
        return std::nullopt;
    }
    std::optional<ChartRequest> request;
    RunGuarded([&] {
        request = PutCharInfo(CurrentDb(), source.className, source.subjectName, source.startText, source.endText,
                              source.kindOption);
    });
    if (!request)
        return std::nullopt;
    if (const QString problem = ChartRequestProblem(*request, source.startText, source.endText); !problem.isEmpty()) {
        ShowMessage(problem);
        return std::nullopt;
    }
    return request;
}

// A box owned by the window, which may be closed while the box's events run; the box then goes
// with it and must not be deleted a second time.
QPointer<QProgressDialog> progressBox(const QString& text, const QString& cancelText, int maximum, QWidget* window) {
    QPointer<QProgressDialog> box = new QProgressDialog(text, cancelText, 0, maximum, window);
    box->setWindowTitle(AppTitle());
    box->setWindowModality(Qt::ApplicationModal);
    return box;
}

// The hand-off behind a small modal box, so nothing else is started meanwhile; the box offers to
// give up the wait.
ChartOutcome waitForChart(QWidget* window, const ChartRequest& request) {
    ChartHandOff handOff;
    const QPointer<QProgressDialog> waiting = progressBox(tr("正在生成图形,请稍候…"), tr("取消"), 0, window);
    waiting->setObjectName(QStringLiteral("dlgChartWait"));
    waiting->setMinimumDuration(400);
    waiting->setAutoClose(false);
    waiting->setAutoReset(false);
    QObject::connect(waiting, &QProgressDialog::canceled, &handOff, &ChartHandOff::cancel);
    QObject::connect(&handOff, &ChartHandOff::queued, waiting, [waiting] {
        waiting->setLabelText(tr("另一个图形请求正在进行,正在等待它结束…"));
        waiting->show();
    });
    waiting->setValue(0);
    const ChartOutcome outcome = handOff.run(request.msTemp, request.msI);
    delete waiting.data();
    return outcome;
}

// Rows and chart for a print-out; nullopt when a message has said why there is none. The picture
// stays, and the hand-off is held, until the outcome goes.
std::optional<ChartOutcome> printChart(QWidget* window, const ScoreSheetSource& source, const QString& nothingDone) {
    if (!source.rows) {
        ShowMessage(tr("请先选择班级和科目查询成绩,然后再打印。"));
        return std::nullopt;
    }
    if (source.rows->RecordCount() == 0) {
        ShowMessage(tr("没有可以打印的成绩记录。"));
        return std::nullopt;
    }
    const std::optional<ChartRequest> request = chartRequest(source);
    if (!request)
        return std::nullopt;
    const QPointer<QWidget> alive(window);
    const ChartOutcome outcome = waitForChart(window, *request);
    if (window && !alive)
        return std::nullopt;
    if (!outcome.ok()) {
        ShowMessage(outcome.failure + QLatin1Char('\n') + nothingDone);
        return std::nullopt;
    }
    return outcome;
}

} // namespace

frmChart* ShowChart(QWidget* queryWindow, const ScoreSheetSource& source) {
    const std::optional<ChartRequest> request = chartRequest(source);
    if (!request)
        return nullptr;
    auto* viewer = new frmChart(queryWindow);
    viewer->show();
    viewer->request(request->msTemp, request->msI);
    return viewer;
}

QString PrintScoreDetails(QWidget* queryWindow, const ScoreSheetSource& source) {
    if (g_printing)
        return {};
    const PrintingFlag printing;
    const std::optional<ChartOutcome> outcome = printChart(queryWindow, source, tr("成绩单没有导出。"));
    if (!outcome)
        return {};

    const QPointer<QProgressDialog> progress =
        progressBox(tr("正在导出成绩…"), QString(), source.rows->RecordCount(), queryWindow);
    progress->setObjectName(QStringLiteral("dlgExportProgress"));
    progress->setCancelButton(nullptr);
    progress->setMinimumDuration(500);
    progress->setValue(0);
    QString workbook;
    RunGuarded([&] {
        workbook = ExportToExcel(*source.rows, outcome->picturePath, source.className, printedSubject(source),
                                 openWorkbook, [&](int done, int total) {
                                     if (!progress)
                                         return;
                                     progress->setMaximum(total);
                                     progress->setValue(done);
                                 });
    });
    delete progress.data();
    return workbook;
}

bool PreviewScoreSheet(QWidget* queryWindow, const ScoreSheetSource& source) {
    if (g_printing)
        return false;
    const PrintingFlag printing;
    QImage picture;
    {
        const std::optional<ChartOutcome> outcome = printChart(queryWindow, source, tr("无法打印预览。"));
        if (!outcome)
            return false;
        picture = QImage(outcome->picturePath);
    }

    const std::shared_ptr<Recordset> rows = source.rows;
    const ScoreSheetHeader header{source.className, printedSubject(source), CurrentPrompt().now().date()};
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                      QPageLayout::Millimeter));
    printer.setDocName(tr("%1 %2 成绩单").arg(header.className, header.subjectName));
    QPrintPreviewDialog preview(&printer, queryWindow);
    preview.setObjectName(QStringLiteral("dlgPrintPreview"));
    preview.setWindowTitle(tr("打印预览"));
    // Big enough to read a page; the dialog's own default is a small window.
    if (const QScreen* screen = queryWindow ? queryWindow->screen() : QGuiApplication::primaryScreen())
        preview.resize(QSize(900, 1000).boundedTo(screen->availableSize() * 9 / 10));
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&](QPrinter* target) {
        QPainter painter(target);
        PaintScoreSheet(painter, *rows, picture, header);
    });
    preview.exec();
    return true;
}
