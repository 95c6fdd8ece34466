#include "editgenres.h"
#include "detailswidgetnamedesc.h"
#include "namedesccatalogue_p.h"

#include "vpushbutton.h"

#include <QListView>
#include <QSortFilterProxyModel>
#include <QSqlQueryModel>
#include <QSqlRecord>

EditGenres::EditGenres(QWidget* parent, Qt::WindowFlags f)
    : EditDialog(parent, f)
{
    init(QString());
}

EditGenres::EditGenres(QString name, QWidget* parent, Qt::WindowFlags f)
    : EditDialog(parent, f)
{
    init(name);
}

EditGenres::~EditGenres()
{
    // Closing writes the splitter state.
    close();
    delete proxyModel;
    proxyModel = nullptr;
    sourceModel = nullptr;
    delete queryModel;
}

void EditGenres::init(QString preset)
{
    setObjectName(QStringLiteral("editGenres"));
    setWindowTitle(tr("Add / Edit Genres"));
    listCaption = tr("Existing Genres");
    queryModel = new QSqlQueryModel(this);
    sourceModel = queryModel;
    pane = new DetailsWidgetNameDesc(this);
    QListView* list = new QListView(this);
    filterColumn = NameDescCatalogue::load(queryModel, pane, QStringLiteral("SELECT * FROM sorvanite_genres"));
    setupUi(list, pane, preset);
    list->setModelColumn(filterColumn);
    noSelectionText = tr("Please select a genres or press %1 to abort").arg(cancelButton->text());
}

unsigned int EditGenres::selectedId() const
{
    return selectedField(queryModel, QStringLiteral("id")).toUInt();
}

QString EditGenres::selectedName() const
{
    return selectedField(queryModel, QStringLiteral("name")).toString();
}

void EditGenres::store()
{
    const QString name = pane->name();
    if (name.isEmpty()) {
        emit error(tr("An empty name is not allowed!"));
        return;
    }
    QString lastQuery;
    QString dbError;
    switch (NameDescCatalogue::store(queryModel, currentIndex,
                                     QStringLiteral("UPDATE sorvanite_genres SET name=:name, description=:description WHERE id=:id"),
                                     QStringLiteral("INSERT INTO sorvanite_genres (name, description) VALUES(:name, :description)"),
                                     name, pane->description(), lastQuery, dbError)) {
    case NameDescCatalogue::Result::NoConnection:
        emit error(tr("Could not connect to database"));
        return;
    case NameDescCatalogue::Result::Failed:
        emit error(tr("Could not add or update genres %1\nQuery: %2\nError: %3").arg(name, lastQuery, dbError));
        return;
    case NameDescCatalogue::Result::Stored:
        break;
    }
    postStore(name);
}
