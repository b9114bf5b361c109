#pragma once
// "数据恢复": the backups beside the database with their time, size and counts, and the restore
// of a chosen one. The main window closes its other windows before it opens this one.

#include <QDialog>
#include <QVector>

#include "Restore.h"

class QTableWidget;

class frmRestore : public QDialog {
    Q_OBJECT
public:
    explicit frmRestore(QWidget* parent = nullptr);

    void refresh();
    // Asks, then replaces the shared database with `backupPath` and reopens it; tells the user how
    // it went. True when the database was replaced.
    bool restoreFrom(const QString& backupPath);

private:
    void restoreSelected();
    void chooseFile();

    QTableWidget* m_lstBackups;
    QVector<BackupInfo> m_backups;
};
