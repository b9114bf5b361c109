#pragma once
// The main window after a login: the task windows live inside it, one of each at most, and its
// menus open them, back up the database, start a new login, end the program and show the About box.

#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <functional>

class QAction;
class QMdiArea;
class QMdiSubWindow;

class mdiFrm : public QMainWindow {
    Q_OBJECT
public:
    // Creates a task window, without parent; nullptr when the window refuses to open (it has
    // then told the user why).
    using ChildFactory = std::function<QWidget*()>;

    // Makes the menu entry `command` (its object name, see LevelRules.h) open the window that
    // `factory` creates. An empty factory removes the entry's window again. Commands without a
    // window say "此功能尚未完成".
    static void RegisterChildWindow(const QString& command, ChildFactory factory);
    static bool HasChildWindow(const QString& command);

    explicit mdiFrm(QWidget* parent = nullptr);

    // Runs a menu command as its menu entry does.
    void runCommand(const QString& command);
    // The open task window of `command`, or nullptr.
    QWidget* child(const QString& command) const;
    QMdiArea* mdiArea() const { return m_area; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QAction* addCommand(QWidget* menu, const QString& name, const QString& caption);
    void openChild(const QString& command);
    void openRestore();
    void loginAgain();
    void exitProgram();
    void showAbout();

    QMdiArea* m_area;
    QMap<QString, QPointer<QMdiSubWindow>> m_children;
};
