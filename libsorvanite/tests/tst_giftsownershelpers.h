#ifndef TST_GIFTSOWNERSHELPERS_H
#define TST_GIFTSOWNERSHELPERS_H

// The owner and gift widgets driven as a user drives them: rows selected
// by user id, moved and marked through the widgets' own slots, and the
// lists read back as ids.

#include "tst_editorhelpers.h"
#include <mediamodelfixture.h>

#include "editor/mediumgiftwidget.h"
#include "editor/mediumownerwidget.h"
#include "model/person.h"
#include "model/personsmodel.h"

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QMap>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>

#include <algorithm>

namespace GiftsOwnersTest {

using Ids = QList<unsigned>;
using EditorTest::part;

// Users beside Me (7, logged in as root) and Other (8) of the catalogue.
const unsigned Anna = 20;
const unsigned Bert = 21;
const unsigned Cleo = 22;
const unsigned Dora = 23;
const unsigned Emil = 24;
// The medium whose owners and gifts are edited.
const unsigned Material = 1;

// The whole ownership row of each owner of the medium, to tell a row left
// untouched by a save from one written again.
inline QMap<unsigned, QString> ownershipRows(const MediaTest::Catalogue& cat, unsigned material)
{
    QMap<unsigned, QString> rows;
    QSqlQuery query(cat.db->admin());
    query.exec(QStringLiteral("SELECT * FROM sorvanite_userownmaterials WHERE materialsId=%1").arg(material));
    while (query.next()) {
        QStringList values;
        for (int i = 0; i < query.record().count(); ++i)
            values << query.value(i).toString();
        rows.insert(query.value(QStringLiteral("usersId")).toUInt(), values.join(QLatin1Char('|')));
    }
    return rows;
}

// The gifts of the medium as "donor>presentee", with "*" when the presentee
// received it, sorted.
inline QStringList giftsOf(const MediaTest::Catalogue& cat, unsigned material)
{
    QStringList out;
    QSqlQuery query(cat.db->admin());
    query.exec(QStringLiteral("SELECT donerId, presenteeId, finished > '1000-01-01' FROM sorvanite_gifts "
                              "WHERE materialsId=%1")
                   .arg(material));
    while (query.next())
        out << QStringLiteral("%1>%2%3").arg(query.value(0).toString(), query.value(1).toString(),
                                              query.value(2).toBool() ? QStringLiteral("*") : QString());
    out.sort();
    return out;
}

// The users above in the catalogue: Anna, Bert and Cleo log in (each with a
// login of their own, kept in `logins`), Dora and Emil do not.
inline void addUsers(MediaTest::Catalogue& cat, QMap<unsigned, QString>* logins)
{
    for (auto user : { std::make_pair(Anna, "Anna"), std::make_pair(Bert, "Bert"), std::make_pair(Cleo, "Cleo") }) {
        const QString login = cat.addLoginUser(user.first, QLatin1String(user.second), QString::fromLatin1(user.second).toLower());
        QVERIFY(!login.isEmpty());
        logins->insert(user.first, login);
    }
    QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email) VALUES"
                                        " (23, 'Dora', 'D', '', ''), (24, 'Emil', 'E', '', '')")));
}

inline PersonsModel* personsOf(QTableView* view)
{
    return view ? qobject_cast<PersonsModel*>(view->model()) : nullptr;
}

inline Ids idsOf(QTableView* view)
{
    Ids ids;
    if (PersonsModel* model = personsOf(view))
        for (Person* person : model->personList())
            ids << person->id();
    std::sort(ids.begin(), ids.end());
    return ids;
}

inline Person* personOf(QTableView* view, unsigned id)
{
    if (PersonsModel* model = personsOf(view))
        for (Person* person : model->personList())
            if (person->id() == id)
                return person;
    return nullptr;
}

inline int rowOf(QTableView* view, unsigned id)
{
    PersonsModel* model = personsOf(view);
    return model ? model->personList().indexOf(personOf(view, id)) : -1;
}

// Selects exactly the rows of these users; false when one is not listed.
inline bool selectIds(QTableView* view, const Ids& ids)
{
    if (!view->selectionModel())
        return false;
    view->selectionModel()->clearSelection();
    QItemSelection selection;
    for (unsigned id : ids) {
        const int row = rowOf(view, id);
        if (row < 0)
            return false;
        selection.select(view->model()->index(row, 0), view->model()->index(row, 1));
    }
    view->selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    return true;
}

// "+22,24" or "-22": the users to select and the direction.
inline Ids idsOfAction(const QString& action)
{
    Ids ids;
    for (const QString& id : action.mid(1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        ids << id.toUInt();
    return ids;
}

inline QTableView* view(QWidget* widget, const char* name)
{
    return part<QTableView>(widget, QLatin1String(name));
}

// Moves users of an owner widget: "+ids" to the owners, "-ids" back.
inline bool moveOwners(MediumOwnerWidget* widget, const QString& action)
{
    const bool add = action.startsWith(QLatin1Char('+'));
    if (!selectIds(view(widget, add ? "userView" : "ownerView"), idsOfAction(action)))
        return false;
    return QMetaObject::invokeMethod(widget, add ? "addOwner" : "removeOwner");
}

// Acts on a gift widget: "+ids" adds presentees, "-ids" removes them,
// "!id" marks a gift as given, "box" ticks "Gift only".
inline bool actOnGifts(MediumGiftWidget* widget, const QString& action)
{
    if (action == QLatin1String("box")) {
        widget->findChild<QCheckBox*>(QStringLiteral("giftOnlyEdit"))->setChecked(true);
        return true;
    }
    const QChar kind = action.at(0);
    QTableView* from = view(widget, kind == QLatin1Char('+') ? "usersView" : "presenteesView");
    if (!selectIds(from, idsOfAction(action)))
        return false;
    const char* slot = kind == QLatin1Char('+') ? "addPresentees" : kind == QLatin1Char('-') ? "removePresentees" : "giftGiven";
    return QMetaObject::invokeMethod(widget, slot);
}

}

#endif
