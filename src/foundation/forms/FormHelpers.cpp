#include "FormHelpers.h"

#include "RecordsetModel.h"
#include "clsCurrentDb.h"

#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSignalBlocker>
#include <QTableView>
#include <algorithm>

namespace {

const char* const TagProperty = "Tag";
const char* const ValidatedFieldClass = "UsrText";

// The validated text field lives in a library that builds on this one, so it is known by its
// class name and its Text property only.
bool isValidatedField(const QWidget* widget) {
    return widget->inherits(ValidatedFieldClass);
}

bool isEmptyRequiredField(const QWidget* widget) {
    if (Tag(widget) != QLatin1String("1"))
        return false;
    if (isValidatedField(widget))
        return widget->property("Text").toString().isEmpty();
    if (const auto* box = qobject_cast<const QLineEdit*>(widget))
        return box->text().isEmpty();
    return false;
}

QWidget* firstEmptyRequiredField(const QObject* parent) {
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget)
            continue;
        if (isEmptyRequiredField(widget))
            return widget;
        // The inner box of a validated field is the field itself, already looked at.
        if (isValidatedField(widget))
            continue;
        if (QWidget* found = firstEmptyRequiredField(widget))
            return found;
    }
    return nullptr;
}

// Identifiers of the program's own tables and columns go into the statement text; a name that
// could end the brackets is refused rather than quoted.
QString bracketed(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char(']')) || name.contains(QLatin1Char('[')))
        throw DbError(QObject::tr("查询"), QObject::tr("名称“%1”不是有效的表名或列名").arg(name));
    return QLatin1Char('[') + name + QLatin1Char(']');
}

QStringList firstColumnTexts(const QString& statement) {
    const auto records = CurrentDb().OpenRecordset(statement);
    QStringList texts;
    texts.reserve(records->RecordCount());
    for (int row = 0; row < records->RecordCount(); ++row)
        texts << records->ValueAt(row, 0).toString();
    return texts;
}

const QString ClassNames = QStringLiteral("Select 班级名称 From tblClass");
const QString SubjectNames = QStringLiteral("Select 科目 From tblSubject");

// A refill is the program's own doing, not the user's choice: the box's signals stay quiet, so a
// window's selection handler does not run once per added item.
void refillCombo(QComboBox* combo, const QString& statement, const QString& firstItem) {
    // Read first: a failing query leaves the box as it was.
    const QStringList texts = firstColumnTexts(statement);
    const QSignalBlocker blocker(combo);
    if (combo->isEditable())
        combo->clearEditText();
    combo->clear();
    if (!firstItem.isEmpty())
        combo->addItem(firstItem);
    combo->addItems(texts);
    if (firstItem.isEmpty()) {
        combo->setCurrentIndex(-1);
        if (combo->isEditable())
            combo->clearEditText();
    } else {
        combo->setCurrentIndex(0);
        if (combo->isEditable())
            combo->setEditText(firstItem);
    }
}

void refillList(QListWidget* list, const QString& statement) {
    const QStringList texts = firstColumnTexts(statement);
    const QSignalBlocker blocker(list);
    list->clearSelection();
    list->clear();
    list->addItems(texts);
}

QMdiSubWindow* enclosingSubWindow(QWidget* window) {
    for (QWidget* widget = window; widget; widget = widget->parentWidget()) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(widget))
            return sub;
    }
    return nullptr;
}

bool fitNow(QWidget* window) {
    QMdiSubWindow* sub = enclosingSubWindow(window);
    QMdiArea* area = sub ? sub->mdiArea() : nullptr;
    if (!area)
        return false;
    sub->move(0, 0);
    sub->resize(area->viewport()->size());
    return true;
}

// A child window fits itself while it is being built, before the main window has put it into
// its area; the fit then waits until the window is first shown there.
class FitWhenShown final : public QObject {
public:
    explicit FitWhenShown(QWidget* window) : QObject(window), m_window(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && event->type() == QEvent::Show && fitNow(m_window)) {
            m_window->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    QWidget* m_window;
};

} // namespace

int ShowMessage(const QString& text, int flags) {
    return CurrentPrompt().showMessage(text, flags);
}

bool CheckRequired(QWidget* window) {
    if (!window)
        return true;
    QWidget* field = firstEmptyRequiredField(window);
    if (!field)
        return true;
    ShowMessage(QObject::tr("必填项,不允许为空!"), MsgInformation);
    field->setFocus(Qt::OtherFocusReason);
    return false;
}

void SetTag(QWidget* field, const QString& tag) {
    field->setProperty(TagProperty, tag);
}

QString Tag(const QWidget* field) {
    return field->property(TagProperty).toString();
}

QVariant LookupField(const QString& table, const QString& column, const QString& conditionColumn,
                     const QVariant& value) {
    const QString statement = QStringLiteral("Select %1 From %2 Where %3 = ?")
                                  .arg(bracketed(column), bracketed(table), bracketed(conditionColumn));
    return QueryScalar(statement, {value});
}

QVariant QueryScalar(const QString& statement, const QVariantList& parameters) {
    const auto records = CurrentDb().OpenRecordset(statement, parameters);
    if (records->RecordCount() == 0 || records->FieldCount() == 0)
        return {};
    return records->ValueAt(0, 0);
}

void FillClassComboWithAll(QComboBox* combo) {
    refillCombo(combo, ClassNames, QObject::tr("全部班级"));
}

void FillClassCombo(QComboBox* combo) {
    refillCombo(combo, ClassNames, QString());
}

void FillSubjectCombo(QComboBox* combo) {
    refillCombo(combo, SubjectNames, QString());
}

void FillClassList(QListWidget* list) {
    refillList(list, ClassNames);
}

void FillSubjectList(QListWidget* list) {
    refillList(list, SubjectNames);
}

void SetTopmost(QWidget* window, int mode) {
    if (!window || (mode != -1 && mode != -2))
        return;
    const bool topmost = mode == -1;
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == topmost)
        return;
    // Changing a window's flags hides it; it comes back where it was.
    const bool wasVisible = window->isVisible();
    const QRect geometry = window->geometry();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    if (wasVisible) {
        window->setGeometry(geometry);
        window->show();
    }
}

void FitToMainWindow(QWidget* window) {
    if (!window || fitNow(window))
        return;
    // FitWhenShown has no meta-object of its own, so findChild would take any child for it.
    const QObjectList& children = window->children();
    const bool waiting = std::any_of(children.begin(), children.end(),
                                     [](const QObject* child) { return dynamic_cast<const FitWhenShown*>(child); });
    if (!waiting)
        new FitWhenShown(window);
}

void ShowDbError(const DbError& error) {
    ShowMessage(error.userText(), MsgInformation);
}

bool RunGuarded(const std::function<void()>& action) {
    try {
        action();
        return true;
    } catch (const DbError& error) {
        ShowDbError(error);
    } catch (const std::exception& error) {
        ShowMessage(QObject::tr("操作没有完成,程序出现了内部错误:\n%1").arg(QString::fromLocal8Bit(error.what())),
                    MsgInformation);
    } catch (...) {
        ShowMessage(QObject::tr("操作没有完成,程序出现了内部错误。"), MsgInformation);
    }
    return false;
}

RecordsetModel* BindGrid(QTableView* grid, std::shared_ptr<Recordset> records) {
    Recordset* rs = records.get();
    auto* model = new RecordsetModel(nullptr, grid);

    // While the rows change shape the grid moves its own current row about; only the result
    // set's position that follows counts. `following` stops each side echoing the other.
    struct SyncState {
        bool following = false;
        bool reshaping = false;
    };
    auto state = std::make_shared<SyncState>();
    // Connected before the model's own handlers, so the flag is up before the grid reacts.
    if (rs) {
        const auto raise = [state] { state->reshaping = true; };
        QObject::connect(rs, &Recordset::aboutToReset, model, raise);
        QObject::connect(rs, &Recordset::rowInserted, model, raise);
        QObject::connect(rs, &Recordset::rowRemoved, model, raise);
    }
    model->setRecords(records);

    QAbstractItemModel* oldModel = grid->model();
    QItemSelectionModel* oldSelection = grid->selectionModel();
    grid->setModel(model);
    delete oldSelection;
    if (oldModel && oldModel->parent() == grid && qobject_cast<RecordsetModel*>(oldModel))
        oldModel->deleteLater();
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    if (!rs)
        return model;

    QPointer<QTableView> view(grid);
    auto showPosition = [state, view, model, rs] {
        if (!view || view->model() != model || !view->selectionModel())
            return;
        QItemSelectionModel* selection = view->selectionModel();
        const int row = rs->AbsolutePosition();
        state->following = true;
        if (row >= 0 && row < model->rowCount()) {
            if (selection->currentIndex().row() != row || !selection->isRowSelected(row)) {
                const int column =
                    std::clamp(selection->currentIndex().column(), 0, std::max(0, model->columnCount() - 1));
                view->setCurrentIndex(model->index(row, column));
            }
        } else {
            selection->clear();
        }
        state->following = false;
    };

    const auto lower = [state] { state->reshaping = false; };
    QObject::connect(rs, &Recordset::wasReset, model, lower);
    QObject::connect(rs, &Recordset::rowInserted, model, lower);
    QObject::connect(rs, &Recordset::rowRemoved, model, lower);
    QObject::connect(rs, &Recordset::positionChanged, model, [state, showPosition] {
        state->reshaping = false;
        showPosition();
    });
    QObject::connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, model,
                     [state, rs](const QModelIndex& current) {
                         if (state->following || state->reshaping || !current.isValid())
                             return;
                         if (current.row() != rs->AbsolutePosition())
                             RunGuarded([rs, row = current.row()] { rs->Move(row); });
                     });
    showPosition();
    return model;
}

QLabel* PlaceLabel(QWidget* parent, const QString& objectName, const QString& text, int leftTwips, int topTwips) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->adjustSize();
    label->move(Twips(leftTwips), Twips(topTwips));
    return label;
}

QComboBox* PlaceEditableCombo(QWidget* parent, const QString& objectName, const QRect& place) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(objectName);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    // The box's own completer would finish a prefix inline ("超" becoming "超级管理员") and, on
    // Enter, take an item that differs only in case; the checks must see what was typed. The
    // pop-up only offers the items, and an item is taken only when the user picks it there.
    combo->completer()->setCompletionMode(QCompleter::PopupCompletion);
    combo->completer()->setCaseSensitivity(Qt::CaseSensitive);
    combo->setGeometry(place);
    return combo;
}
