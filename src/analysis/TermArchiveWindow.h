#pragma once
// "学期归档": the closed terms (name, when, by whom, rows), closing the current scores into a new
// term (with 清空本学期成绩 on request), renaming and deleting a term. The work runs on a
// connection of its own off the window's thread, with its progress shown.

#include "TermArchive.h"

#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

class clsCurrentDb;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTableView;
class QThread;
class QTimer;

class TermArchiveWindow : public QWidget {
    Q_OBJECT
public:
    explicit TermArchiveWindow(QWidget* parent = nullptr);
    ~TermArchiveWindow() override;
    bool isBusy() const { return m_worker != nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showTerms(const QList<TermInfo>& terms, const TermSummary& summary);
    // Reads the terms and the summary afresh, off this thread.
    void refresh();
    // The selected term's ID, name and rows; false (after saying so) when none is selected.
    bool selectedTerm(int& id, QString& name, int& rows) const;
    void archive();
    void rename();
    void remove();
    void setBusy(bool busy);
    // Runs `work` on its own connection off this thread, reads the terms and the summary there
    // afresh, and then shows them here with the message the work gave (none when empty).
    void runInBackground(std::function<QString(clsCurrentDb&)> work);

    QTableView* m_grid;
    QStandardItemModel* m_terms;
    QLineEdit* m_name;
    QLabel* m_summary;
    QCheckBox* m_clear;
    QPushButton* m_archive;
    QPushButton* m_rename;
    QPushButton* m_delete;
    QPushButton* m_close;
    QProgressBar* m_progress;
    QLabel* m_status;
    QTimer* m_poll;
    QThread* m_worker = nullptr;
    std::shared_ptr<std::atomic<int>> m_permille = std::make_shared<std::atomic<int>>(0);
};
