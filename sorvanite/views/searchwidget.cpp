// The search dock's search: the form's fields become conditions, the type a
// model of media, which the result table shows while it loads the cascade
// (own media -> other users' media -> search plug-ins, see MediaModel::load)
// on the dock's query thread.

#include "views/searchwidget.h"

#include "min/minvalidator.h"
#include "model/mediamodel.h"
#include "model/mediaplugin.h"
#include "model/searchconditions.h"
#include "model/searchdetailswidget.h"
#include "model/searchplugin.h"
#include "model/sqlconstraint.h"
#include "views/resultsummary.h"
#include "views/shoppingcart.h"

#include <vconnectionscope.h>
#include <vobject.h>
#include <vquerythread.h>
#include <vsqldatabase.h>

#include <QAction>
#include <QCompleter>
#include <QDockWidget>
#include <QSettings>
#include <QShortcut>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>

namespace {

// Turns the fields of the search form into SQL conditions with bound values and passes them to a
// freshly made media model that the result table shows. init() has to run before the first search:
// it docks the widget, fills the lists from the database and finds the current user, without whom
// search() returns at once. search() collects the conditions, makes the model, shows it, only then
// loads it, and finally stores the choices that init() restores next time. The models share one
// query thread, which the constructor starts and the destructor stops. When a model reports
// changed data, the genre and manufacturer lists are queried again.
const QString SettingsGroup = QStringLiteral("SearchWidgetDefault");
// The type and the search area are stored as the texts shown in the lists, the focus as a field's
// object name. Renaming a list entry, translating it differently or renaming a field therefore
// makes the stored choice unknown to init().
const QString TypeKey = QStringLiteral("materialType");
const QString OrderKey = QStringLiteral("order");
const QString FocusKey = QStringLiteral("focused");

// The rows of the "Search Area" list as the form lays them out; the users
// sharing the catalogue follow them.
enum AreaRow { DefaultOrderRow = 0, EverywhereRow = 1, LocalRow = 2, OwnRow = 3 };

// The rows of the "Status" list as the form lays them out.
enum StatusRow {
    AnyStatusRow = 0,
    WishesRow = 1,
    WishesAndGiftsRow = 2,
    LiteratureRow = 3,
    VirtualMediaRow = 4,
    OwnedMediaRow = 5
};

// The values must come in the order of the question marks in the text, one for each, since they
// are bound by position. What the user typed goes into the values and stays out of the SQL text.
SqlConstraint condition(const QString& text, const QList<QVariant>& values)
{
    SqlConstraint result;
    result.setConstraint(text);
    for (const QVariant& value : values)
        result.addBindValue(value);
    return result;
}

// The completion list of a catalogue, searched by the exact name: its id
// when found, else a part of the name.
SqlConstraint catalogueCondition(QSqlQueryModel* model, const QString& text, const QString& idColumn,
                                 const QString& nameColumn)
{
    // The columns are looked up by name, so the order of the fields in the SELECT does not matter,
    // but both have to be called id and name there.
    const int nameField = model->record().indexOf(QStringLiteral("name"));
    const int idField = model->record().indexOf(QStringLiteral("id"));
    for (int row = 0; row < model->rowCount(); ++row) {
        // The comparison is exact and case-sensitive, although the completer offers names
        // regardless of case. With a row 7 named "Jazz", typing "Jazz" gives genresId=? with 7,
        // while "jazz" falls through to genresName LIKE ?.
        if (model->data(model->index(row, nameField)).toString() == text)
            return condition(idColumn + QStringLiteral("=?"),
                             { model->data(model->index(row, idField)).toUInt() });
    }
    return condition(nameColumn + QStringLiteral(" LIKE ?"), { SearchConditions::containing(text) });
}

}

SearchWidget::SearchWidget(QWidget* parent, Qt::WindowFlags flags)
    : VWidget(parent, flags)
{
    barcodeShortcut = new QShortcut(QKeySequence(tr("Ctrl+b")), this, SLOT(showBarcodeWidget()), nullptr,
                                    Qt::WindowShortcut);

    queryThread = new VQueryThread(this);
    // Connected before start(), so that the signal cannot be missed. It is emitted in the new
    // thread while this widget lives in the GUI thread, so the slot is queued and runs in the GUI
    // thread's event loop.
    connect(queryThread, &QThread::started, this, &SearchWidget::setupQueryThread);
    queryThread->start(QThread::InheritPriority);

    setObjectName(QStringLiteral("SearchWidget"));
    setupUi(this);
    searchButton->setIcon(QStringLiteral("edit-find"), QStringLiteral(":/icons/filefind.png"));

    connect(searchButton, &QPushButton::clicked, this, &SearchWidget::search);
    for (QLineEdit* edit : { titleEdit, personEdit, eanEdit, genreEdit, manuEdit, keywordEdit })
        connect(edit, &QLineEdit::returnPressed, this, &SearchWidget::search);
}

SearchWidget::~SearchWidget()
{
    // A running statement is aborted, and the thread is never deleted while
    // it runs, however long the abort takes.
    queryThread->cancelQuery();
    // quit() only asks the event loop to end; wait() blocks until the thread has really finished,
    // which deleting it requires. Without the cancel before, the wait would last as long as the
    // running statement.
    queryThread->quit();
    queryThread->wait();
    // The last model lives on in the result table, which owns it; it must
    // neither go with the dock nor keep naming the thread.
    if (lastModel) {
        lastModel->setThread(nullptr);
        // The generic model is created with this widget as parent and would be destroyed with it;
        // a plug-in may have given its model another parent, which is left alone. The call is
        // qualified because parent(QModelIndex) of the item models hides QObject::parent().
        if (lastModel->QObject::parent() == this)
            lastModel->setParent(nullptr);
    }
    delete queryThread;
    queryThread = nullptr;
}

// The signals for the menu action and the dock are emitted in here, so whoever handles them must
// be connected before the call. If the database cannot be opened, the dock still appears, but
// currentUserId stays 0 and genresModel null, and search() does nothing.
void SearchWidget::init(QList<MediaPlugin*> newMediaPlugins, QList<SearchPlugin*> newSearchPlugins,
                        ShoppingCart* newCart)
{
    cart = newCart;
    // With the Ignored policy the size hints no longer count, so a long list entry does not force
    // a minimum width on the dock.
    for (QWidget* field : std::initializer_list<QWidget*>{ typeEdit, genreEdit, manuEdit, userEdit })
        field->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    mediaPlugins = newMediaPlugins;
    searchPlugins.clear();
    // Guarded pointers turn null when a plug-in is deleted, which lets loadResults() leave it out.
    for (SearchPlugin* plugin : qAsConst(newSearchPlugins))
        searchPlugins.append(QPointer<SearchPlugin>(plugin));

    auto* dock = new QDockWidget(tr("Search"));
    // QMainWindow identifies docks by their object name when it saves and restores its layout;
    // changing the name loses the stored position.
    dock->setObjectName(QStringLiteral("searchDockWidget"));
    dock->setWidget(this);
    auto* action = new QAction(tr("Search"), this);
    emit addAction(action, QStringLiteral("viewMenu"), QString());
    action->setCheckable(true);
    connect(dock, &QDockWidget::visibilityChanged, action, &QAction::setChecked);
    connect(action, &QAction::triggered, dock, &QDockWidget::setVisible);
    emit addNewDockWidget(dock, Qt::LeftDockWidgetArea);

    QSettings settings;
    settings.beginGroup(SettingsGroup);
    const QString rememberedType = settings.value(TypeKey).toString();
    const QString rememberedOrder = settings.value(OrderKey).toString();
    const QString rememberedFocus = settings.value(FocusKey).toString();
    settings.endGroup();

    VConnectionScope connection;
    if (connection.isOpen()) {
        QSqlDatabase db = connection.db();
        QSqlQuery query(db);

        if (query.exec(QStringLiteral("SELECT id, name FROM ") + QStringLiteral("sorvanite")
                       + QStringLiteral("_materialtypes"))) {
            while (query.next()) {
                const QString key = query.value(QStringLiteral("name")).toString();
                // The key from the database is offered to each plug-in, and an answer counts only
                // if it has two parts with a non-empty first one. That first part becomes the
                // visible text and the database id the entry's data; types no plug-in translates
                // stay out of the list.
                for (MediaPlugin* plugin : qAsConst(mediaPlugins)) {
                    const QStringList names = plugin->translateMaterialType(key);
                    if (names.size() == 2 && !names.first().isEmpty())
                        typeEdit->addItem(names.first(), query.value(QStringLiteral("id")));
                }
            }
        }

        genresModel = new QSqlQueryModel(this);
        // Being in this list is what makes reloadForeignKeys() run the model's query again.
        foreignKeyModels.append(genresModel);
        genresModel->setQuery(QStringLiteral("SELECT id, name FROM ") + QStringLiteral("sorvanite")
                                  + QStringLiteral("_genres ORDER BY name"),
                              db);
        manufacturersModel = new QSqlQueryModel(this);
        foreignKeyModels.append(manufacturersModel);
        manufacturersModel->setQuery(QStringLiteral("SELECT id, name FROM ") + QStringLiteral("sorvanite")
                                         + QStringLiteral("_manufacturers ORDER BY name"),
                                     db);
        const QList<QPair<QSqlQueryModel*, QLineEdit*>> completions = { { genresModel, genreEdit },
                                                                       { manufacturersModel, manuEdit } };
        for (const auto& completion : completions) {
            auto* completer = new QCompleter(completion.first, this);
            completer->setCaseSensitivity(Qt::CaseInsensitive);
            // This promise lets the completer use a binary search instead of reading all rows. It
            // rests on the ORDER BY name of both queries; without that sorting, matches would be
            // missed.
            completer->setModelSorting(QCompleter::CaseInsensitivelySortedModel);
            completer->setCompletionColumn(completion.first->record().indexOf(QStringLiteral("name")));
            completion.second->setCompleter(completer);
        }

        // The login is compared here rather than put into a statement.
        const QString login = db.userName();
        if (query.exec(QStringLiteral("SELECT id, name, givenName, userName FROM ") + QStringLiteral("sorvanite")
                       + QStringLiteral("_users"))) {
            while (query.next()) {
                const int id = query.value(QStringLiteral("id")).toInt();
                if (query.value(QStringLiteral("userName")).toString() == login) {
                    // The first row with the login decides who the current user is. Such rows
                    // never enter the list of other users, because the "own media" row already
                    // stands for them.
                    if (currentUserId == 0)
                        currentUserId = query.value(QStringLiteral("id")).toUInt();
                    continue;
                }
                const QString label = QStringLiteral("%1, %2").arg(query.value(QStringLiteral("name")).toString(),
                                                                   query.value(QStringLiteral("givenName")).toString());
                // The list entry carries only the label, for example "Doe, Jane"; searchedUser()
                // finds the id again by comparing the label with this map.
                users.insert(id, label);
                userEdit->addItem(label);
            }
        }

        // If the remembered user is gone, findText() returns -1 and nothing is selected.
        // searchedUser() then finds no matching label, as each contains at least ", ", and stays
        // with the default order.
        if (!rememberedOrder.isEmpty())
            userEdit->setCurrentIndex(userEdit->findText(rememberedOrder, Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
    connection.release();

    // Only now, so that filling the list shows no page.
    connect(typeEdit, SIGNAL(currentIndexChanged(QString)), this, SLOT(typeChanged(QString)));
    // An unknown or empty remembered type gives -1 and falls back to the first entry. The signal
    // is emitted only when the index really changes, so typeChanged() does not run if that entry
    // is already current.
    const int type = typeEdit->findText(rememberedType, Qt::MatchExactly | Qt::MatchCaseSensitive);
    typeEdit->setCurrentIndex(type >= 0 ? type : 0);

    for (QLineEdit* field : { titleEdit, personEdit, eanEdit }) {
        if (!rememberedFocus.isEmpty() && field->objectName() == rememberedFocus)
            field->setFocus(Qt::OtherFocusReason);
    }
}

// Swaps the details page for the one of the chosen type. The text is the translated name; the
// first plug-in that can turn it back into a key and supports that key decides, even if it has no
// page to offer. The stack then stays without a new page.
void SearchWidget::typeChanged(QString text)
{
    // A page taken out stays a child of the stack until the dock goes.
    if (QWidget* current = stackedWidget->currentWidget()) {
        // Should a plug-in hand out the same page again later, it would otherwise be connected
        // twice and one request would start two searches.
        disconnect(current, nullptr, this, nullptr);
        stackedWidget->removeWidget(current);
        current->hide();
    }
    for (MediaPlugin* plugin : qAsConst(mediaPlugins)) {
        const QString key = plugin->untranslateMaterialType(text);
        if (key.isEmpty() || !plugin->isSupportedMaterialType(key))
            continue;
        if (SearchDetailsWidget* page = plugin->searchWidget(key)) {
            page->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
            stackedWidget->addWidget(page);
            connect(page, &SearchDetailsWidget::startSearch, this, &SearchWidget::search);
        }
        break;
    }
}

void SearchWidget::search()
{
    // Both are set by init() once the database could be read; the conditions below rely on them.
    if (currentUserId == 0 || !genresModel)
        return;

    QList<SqlConstraint> conditions;
    // Only title, person and number are noted here, as these are the fields whose focus init()
    // restores.
    QList<QWidget*> usedFields;
    if (!titleEdit->text().isEmpty()) {
        conditions.append(condition(QStringLiteral("title LIKE ?"), { SearchConditions::containing(titleEdit->text()) }));
        usedFields.append(titleEdit);
    }
    if (!personEdit->text().isEmpty()) {
        conditions.append(personsCondition());
        usedFields.append(personEdit);
    }
    if (!eanEdit->text().isEmpty()) {
        conditions.append(numberCondition());
        usedFields.append(eanEdit);
    }
    if (!genreEdit->text().isEmpty())
        conditions.append(catalogueCondition(genresModel, genreEdit->text(), QStringLiteral("genresId"),
                                             QStringLiteral("genresName")));
    if (!manuEdit->text().isEmpty())
        conditions.append(catalogueCondition(manufacturersModel, manuEdit->text(), QStringLiteral("manufacturersId"),
                                             QStringLiteral("manufacturersName")));
    if (!keywordEdit->text().isEmpty())
        conditions.append(keywordsCondition());
    // The area is needed twice, for the status condition and for load(), and both must get the
    // same value.
    const int user = searchedUser();
    appendStatusCondition(conditions, user);

    // Without a model the earlier result stays in the table and nothing is remembered;
    // newResultModel() has already reported the error.
    MediaModel* model = newResultModel();
    if (!model)
        return;
    // Showing comes before loading, because showResults() connects the model's messages. An error
    // raised during load() would otherwise reach nobody.
    showResults(model);
    loadResults(model, conditions, user);
    rememberSearch(usedFields);
}

// Persons separated by ";", each a name or "name, given name".
SqlConstraint SearchWidget::personsCondition() const
{
    QStringList personTexts;
    QList<QVariant> values;
    // "Doe, Jane; Smith" gives two parts. The first has two pieces and asks for name AND given
    // name, the second has one and asks for name OR given name. Each form has two placeholders, so
    // a single name is bound twice and the values are Doe, Jane, Smith, Smith. A part with more
    // than one comma is skipped; if none is left, an empty constraint is returned.
    for (const QString& part : personEdit->text().split(QLatin1Char(';'))) {
        const QStringList pieces = part.split(QLatin1Char(','));
        QString personText;
        if (pieces.size() == 1)
            personText = QStringLiteral("name LIKE ? OR givenName LIKE ?");
        else if (pieces.size() == 2)
            personText = QStringLiteral("name LIKE ? AND givenName LIKE ?");
        else
            continue;
        personTexts.append(QStringLiteral("id IN(SELECT materialsId FROM sorvanite_materialhaspersons WHERE   "
                                          "materialPersonsId IN(SELECT id FROM sorvanite_materialpersons WHERE ")
                           + personText + QStringLiteral("))"));
        if (pieces.size() == 1)
            values << SearchConditions::containing(pieces.first().trimmed()) << SearchConditions::containing(pieces.first().trimmed());
        else
            values << SearchConditions::containing(pieces.at(0).trimmed()) << SearchConditions::containing(pieces.at(1).trimmed());
    }
    // The model joins its conditions with AND: the persons stay one term.
    SqlConstraint persons;
    if (!personTexts.isEmpty())
        persons = condition(QLatin1Char('(') + personTexts.join(QStringLiteral(" OR ")) + QLatin1Char(')'), values);
    return persons;
}

// The number as typed and as converted to the other number types; a wrong
// check digit is told, as it would find nothing.
SqlConstraint SearchWidget::numberCondition()
{
    // Created at the first number search and kept for the later ones; as a child it goes with the
    // widget.
    if (!minValidator)
        minValidator = new MINValidator(this);
    QString min = eanEdit->text();
    const QString expected = minValidator->expectedCheck(min);
    // Only a message: the search goes on with the number as typed.
    if (!expected.isEmpty())
        emit information(tr("The check digit of %1 is wrong; it would be %2.").arg(min, expected));
    QString type = minValidator->type(min);
    if (!type.isEmpty()) {
        min = minValidator->strip(min, type);
    } else {
        // The type is not certain, so the candidates are tried in turn and the first one that
        // leaves something after stripping wins. If none does, the number stays as typed and the
        // type empty.
        for (const QString& candidate : minValidator->possibleTypes(min)) {
            const QString stripped = minValidator->strip(min, candidate);
            if (!stripped.isEmpty()) {
                min = stripped;
                type = candidate;
                break;
            }
        }
    }
    QStringList numbers = { min };
    for (const QString& target : minValidator->supportedTypes()) {
        // Each conversion starts from the first number, not from one converted before, because
        // type describes only that one.
        const QString converted = minValidator->convert(numbers.first(), target, type);
        if (!converted.isEmpty())
            numbers.append(converted);
    }
    QStringList tests;
    QList<QVariant> values;
    // Texts and values grow together, one placeholder for each number. Two successful conversions
    // make three numbers and thus "min LIKE ? OR min LIKE ? OR min LIKE ?", so a medium is found
    // under whichever form was stored.
    for (const QString& number : qAsConst(numbers)) {
        tests.append(QStringLiteral("min LIKE ?"));
        values.append(SearchConditions::containing(number));
    }
    return condition(QStringLiteral("id IN(SELECT DISTINCT materialsId FROM ") + QStringLiteral("sorvanite")
                         + QStringLiteral("_%1 WHERE %2 ORDER BY materialsId)")
                               .arg(SearchConditions::Mins, tests.join(QStringLiteral(" OR "))),
                     values);
}

SqlConstraint SearchWidget::keywordsCondition() const
{
    QStringList tests;
    QList<QVariant> values;
    // Every word a whole keyword; the shop knows this condition by the view's name.
    for (const QString& word : keywordEdit->text().split(QLatin1Char(' '))) {
        // One subquery for each word, joined with AND: "war drama" finds only media that have both
        // keywords. As the other conditions are joined with AND too, no brackets are needed here,
        // unlike for the persons.
        tests.append(QStringLiteral("id IN(SELECT materialsId FROM %1s WHERE keyword=?)").arg(SearchConditions::Keywords));
        values.append(word);
    }
    return condition(tests.join(QStringLiteral(" AND ")), values);
}

// The search area as the user argument of MediaModel::load.
int SearchWidget::searchedUser() const
{
    // Also the result when no label matches below.
    int user = SearchConditions::DefaultOrder;
    switch (userEdit->currentIndex()) {
    case DefaultOrderRow:
        user = SearchConditions::DefaultOrder;
        break;
    case EverywhereRow:
        user = SearchConditions::Everywhere;
        break;
    case LocalRow:
        user = SearchConditions::LocalOnly;
        break;
    case OwnRow:
        // Areas and user ids share one int. appendStatusCondition() tells them apart by comparing
        // with DefaultOrder, so a further area constant must not lie above it.
        user = static_cast<int>(currentUserId);
        break;
    default:
        // Users sharing a label: the lower id.
        for (auto entry = users.constBegin(); entry != users.constEnd(); ++entry) {
            if (entry.value() == userEdit->currentText()) {
                user = entry.key();
                break;
            }
        }
        break;
    }
    return user;
}

// Adds at most one condition. "Any status", like an empty selection, adds none, so the search is
// not narrowed.
void SearchWidget::appendStatusCondition(QList<SqlConstraint>& conditions, int user) const
{
    const QString wish(SearchConditions::Wish);
    const QString presentee(SearchConditions::Presentee);
    switch (statusEdit->currentIndex()) {
    case WishesRow:
        conditions.append(condition(wish, { 1 }));
        break;
    // The value 1 belongs to the placeholder inside the wish text. For an area, wishes match as
    // well as media meant for somebody other than the current user. For a single user, it is that
    // user's wishes and the media meant for them. If user and current user are both 5, the second
    // half asks for =5 and <>5 at once and never matches, so being meant for oneself does not make
    // a medium appear.
    case WishesAndGiftsRow:
        // An area, not one user.
        if (user <= SearchConditions::DefaultOrder)
            conditions.append(condition(QStringLiteral("(%1 OR (%2>0 AND %2<>?))").arg(wish, presentee),
                                        { 1, currentUserId }));
        else
            conditions.append(
                condition(QStringLiteral("((usersId=? AND %1) OR (%2=? AND %2<>?))").arg(wish, presentee),
                          { user, 1, user, currentUserId }));
        break;
    case LiteratureRow:
        conditions.append(condition(SearchConditions::Literature, { 1 }));
        break;
    case VirtualMediaRow:
        // Any one of the three flags is enough. The owned media below are the opposite and need
        // all three to differ from 1; in SQL a NULL flag fulfils neither comparison, so it cannot
        // make a medium count as owned.
        conditions.append(condition(QStringLiteral("(wish=? OR giftOnly=? OR literatureOnly=?)"), { 1, 1, 1 }));
        break;
    case OwnedMediaRow:
        conditions.append(condition(QStringLiteral("(wish<>? AND giftOnly<>? AND literatureOnly<>?)"), { 1, 1, 1 }));
        break;
    case AnyStatusRow:
    default:
        break;
    }
}

// The generic model for "All", else the model of the plug-in of the type.
MediaModel* SearchWidget::newResultModel()
{
    MediaModel* model = nullptr;
    // The decision goes by position, so "All" has to remain the first entry of the list.
    if (typeEdit->currentIndex() == 0) {
        model = new MediaModel(queryThread, this);
    } else {
        MediaPlugin* chosen = nullptr;
        // Declared outside the loop because the key found for the chosen plug-in is needed again
        // for newModel().
        QString key;
        for (MediaPlugin* plugin : qAsConst(mediaPlugins)) {
            key = plugin->untranslateMaterialType(typeEdit->currentText());
            if (plugin->isSupportedMaterialType(key)) {
                chosen = plugin;
                break;
            }
        }
        if (!chosen) {
            emit error(tr("Could not find a plugin which handles the selected media type"));
            return nullptr;
        }
        model = chosen->newModel(key, queryThread);
    }
    // Reached with null only when the plug-in returned no model.
    if (!model) {
        emit error(tr("No model created!"));
        return nullptr;
    }
    return model;
}

void SearchWidget::showResults(MediaModel* model)
{
    connectModel(model);

    // The table is made at the first successful search and kept; later searches only exchange its
    // model. It is initialised before it is handed out as central widget.
    if (!resultSummary) {
        resultSummary = new ResultSummary(mediaPlugins, this);
        VObject::connectByPass(this, resultSummary);
        resultSummary->init(cart);
        emit setCentralWidget(resultSummary);
    }
    // From here on the table owns the model and deletes the one it showed before. lastModel is
    // replaced right after, so that the destructor detaches the model now in the table.
    resultSummary->setResultset(model);
    lastModel = model;
}

void SearchWidget::loadResults(MediaModel* model, const QList<SqlConstraint>& conditions, int user)
{
    // typeChanged() takes the current page out before it adds the next, so the page is looked for
    // at the first position. An empty stack gives null there and the cast keeps it null; load()
    // then gets no page, just as when the details box is unchecked.
    SearchDetailsWidget* page =
        detailsBox->isChecked() ? qobject_cast<SearchDetailsWidget*>(stackedWidget->widget(0)) : nullptr;

    QList<SearchPlugin*> livePlugins;
    for (const QPointer<SearchPlugin>& plugin : qAsConst(searchPlugins)) {
        if (plugin)
            livePlugins.append(plugin.data());
    }
    model->load(conditions, livePlugins, user, page);
}

// The type, the search area and the field to focus next time.
void SearchWidget::rememberSearch(const QList<QWidget*>& usedFields)
{
    // A single used field wins even if the cursor is elsewhere: a search by title alone focuses
    // the title next time. With none or several used, the field that has the focus is taken; if
    // none of the three has it, an empty name is stored and init() sets no focus.
    QString focused;
    if (usedFields.size() == 1) {
        focused = usedFields.first()->objectName();
    } else {
        for (QLineEdit* field : { titleEdit, personEdit, eanEdit }) {
            if (field->hasFocus())
                focused = field->objectName();
        }
    }
    QSettings settings;
    settings.beginGroup(SettingsGroup);
    settings.setValue(TypeKey, typeEdit->currentText());
    settings.setValue(OrderKey, userEdit->currentText());
    settings.setValue(FocusKey, focused);
    settings.endGroup();
}

// Runs after data of a result model changed, since an edit may have brought a new genre or
// manufacturer. The model objects stay the same and only repeat their last query, so the
// completers need no new setup. Without a connection the old lists remain.
void SearchWidget::reloadForeignKeys()
{
    VConnectionScope connection;
    if (!connection.isOpen())
        return;
    for (QSqlQueryModel* model : qAsConst(foreignKeyModels))
        model->setQuery(model->query().lastQuery(), connection.db());
}

void SearchWidget::setupQueryThread()
{
    // Qt allows a database connection to be used only in the thread that created it. So the thread
    // is given the access data of the default connection rather than the connection itself.
    const VSqlDatabase db = VSqlDatabase::database();
    queryThread->dbSetup(db.databaseName(), db.userName(), db.password(), db.hostName(), db.driverName());
}

void SearchWidget::showBarcodeWidget()
{
    emit error(tr("Barcode scanning is not supported"));
}

// The model comes as a plain QObject, so the signals are looked up by their text at run time. A
// changed signature is not noticed by the compiler; connect() then only prints a warning and the
// messages stay away.
void SearchWidget::connectModel(QObject* model)
{
    connect(model, SIGNAL(error(QString)), this, SLOT(errorByPass(QString)));
    connect(model, SIGNAL(warning(QString)), this, SLOT(warningByPass(QString)));
    connect(model, SIGNAL(information(QString)), this, SLOT(informationByPass(QString)));
    connect(model, SIGNAL(showStatusWidget(QWidget*)), this, SLOT(showStatusWidgetByPass(QWidget*)));
    connect(model, SIGNAL(dataChanged(QModelIndex, QModelIndex)), this, SLOT(reloadForeignKeys()));
}
