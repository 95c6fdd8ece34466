#ifndef NAMEDESCCATALOGUE_P_H
#define NAMEDESCCATALOGUE_P_H

#include <QModelIndex>
#include <QString>

class DetailsWidgetNameDesc;
class QSqlQueryModel;

// What the genre and role editors share: catalogues of rows with a name and
// a description.
namespace NameDescCatalogue {

// Loads the list into the model and sets the pane up on it; returns the
// column of "name", -1 when the database could not be reached.
int load(QSqlQueryModel* model, DetailsWidgetNameDesc* pane, const QString& listQuery);

enum class Result { Stored, NoConnection, Failed };

// UPDATE of the model's row at `current` when that index is valid, else
// INSERT; the model is reloaded after a successful write. On failure
// lastQuery and dbError tell the statement and the database's text.
Result store(QSqlQueryModel* model, const QModelIndex& current, const QString& update, const QString& insert,
             const QString& name, const QString& description, QString& lastQuery, QString& dbError);

}

#endif
