/*
 * Composes the texts of a database failure: what() joins operation and message in UTF-8,
 * userText() gives the translated form, and a conflict brings its own message.
 */
#include "DbError.h"

#include <QObject>

DbError::DbError(const QString& operation, const QString& databaseMessage)
    : std::runtime_error((operation + QStringLiteral(": ") + databaseMessage).toStdString()), m_operation(operation),
      m_databaseMessage(databaseMessage) {}

QString DbError::userText() const {
    return QObject::tr("%1失败:\n%2").arg(m_operation, m_databaseMessage);
}

ConflictError::ConflictError(const QString& operation)
    : DbError(operation, QObject::tr("该记录已被其他用户修改,请重新打开后再试")) {}
