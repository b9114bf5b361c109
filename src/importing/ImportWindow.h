#pragma once
// The window "数据导入": a file, the layout found in it and what each column means (changeable),
// the dry run's results with a filter, the import itself, the earlier score batches with their undo,
// and empty templates. Reading, the dry run and writing scores run on a thread of their own with a
// session of their own, so the window never freezes.

#include "ImportDryRun.h"

#include <QWidget>
#include <atomic>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableView;
class QTableWidget;
class QThread;
class QTimer;
class ImportResultModel;

class ImportWindow : public QWidget {
    Q_OBJECT
public:
    // Nullptr, after telling the user, for a level that may not change the school's data.
    static QWidget* Create();
    explicit ImportWindow(QWidget* parent = nullptr);
    ~ImportWindow() override;

    // Reads the header of `path` and shows its layout and columns, as choosing the file does.
    void openFile(const QString& path);
    // True while a file is read on the other thread.
    bool isBusy() const { return m_worker != nullptr; }

private:
    void chooseFile();
    void saveTemplates();
    void readPlan();
    void showPlan();
    void startDryRun();
    void showReport();
    void importRows();
    void importStudents();
    void importScores();
    void showBatches();
    void undoBatch();
    void cancel();
    ImportOptions options() const;
    QList<ColumnRole> chosenColumns() const;
    // Runs `work` on the other thread with its own session on the current database, then `done`
    // here.
    void runInBackground(std::function<void(clsCurrentDb&)> work, std::function<void()> done);
    void setBusy(bool busy);

    QLineEdit* m_file;
    QSpinBox* m_sheet;
    QComboBox* m_subject;
    QLineEdit* m_ratio;
    QLabel* m_layout;
    QTableWidget* m_columns;
    QPushButton* m_check;
    QProgressBar* m_progress;
    QLabel* m_counts;
    QComboBox* m_filter;
    QTableView* m_results;
    ImportResultModel* m_model;
    QCheckBox* m_skipErrors;
    QPushButton* m_import;
    QPushButton* m_cancel;
    QComboBox* m_batches;
    QPushButton* m_undo;

    QStringList m_subjects;
    std::optional<ImportPlan> m_plan;
    std::shared_ptr<ImportReport> m_report;
    QString m_failure;
    QThread* m_worker = nullptr;
    QTimer* m_poll;
    std::shared_ptr<std::atomic<int>> m_permille;
    std::shared_ptr<std::atomic<bool>> m_stop;
};
