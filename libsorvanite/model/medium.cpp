/*
 * Keeps one media item in memory and tells everything that shows it about each announced change.
 * Most setters write into m_values and end in announceChange(), which calls the listing models
 * directly and then emits changed(); messages take the same two ways through tellText(). Views and
 * editors reach the fields by key or by column, where the virtual supportedAttrs() maps columns to
 * keys and the virtual value() and setValue() do the work. Persons, MINs and child media live in
 * models of their own, which follow the medium's query thread through setThread(), disableThread()
 * and enableThread(). A store that may be rolled back takes storeSnapshot() first and hands it to
 * restoreStoreSnapshot() on failure.
 */
#include "model/medium.h"
#include "editor/editmedium.h"
#include "model/materialperson.h"
#include "model/materialpersonsmodel.h"
#include "model/mediamodel.h"
#include "min/mediummin.h"
#include "min/minmodel.h"

#include <vabstractitemmodel.h>
#include <vquerythread.h>
#include <vsqldatabase.h>
#include <vwidget.h>

#include <QBrush>
#include <QColor>
#include <QMetaObject>
#include <QRegularExpression>
#include <QSqlDriver>

#include <iterator>
#include <typeinfo>
#include <utility>

namespace {
const QString ProductIcon = QStringLiteral(":icons/128x128/sorvanite.png");
}

Medium::Medium(VQueryThread* thread, Medium* newParent)
    : VObject(newParent)
{
    // An empty table name makes init() fall back to its default view.
    init(thread, newParent, QString());
}

Medium::Medium(QString name, QString group, QString table, VQueryThread* thread, Medium* parent)
    : VObject(parent)
    , m_group(group)
    , m_name(name)
{
    // The thread is attached before the type is set, since a type given by name may have its id
    // looked up on that thread.
    init(thread, parent, table);
    setType(group, true);
}

Medium::~Medium()
{
    // The child model owns the child media, which are also our QObject
    // children: it must go first so that they are deleted only once.
    delete m_childs;
    m_childs = nullptr;
    delete m_materialPersons;
    m_materialPersons = nullptr;
}

void Medium::init(VQueryThread* thread, Medium* parent, QString table)
{
    // Without a table of its own the medium reads from the general view.
    m_table = table.isEmpty() ? QStringLiteral("viewmaterials") : table;
    setParent(parent);
    attachThread(thread);
}

void Medium::attachThread(VQueryThread* thread)
{
    // Its channel is connected by its first request of its own: the media of a
    // search get their lists from the search's batch.
    m_thread = thread;
}

void Medium::detachThread()
{
    // Without a thread no look-up by name can be under way, so there is nothing to hand back.
    if (!m_thread)
        return;
    m_thread->disconnectReceiver(this);
    // The answer of a type's look-up no longer comes: the id is looked up
    // at once when it is wanted.
    if (!m_typeQueued.isEmpty() && m_values.keys.type == 0)
        m_values.keys.typeLookUp = m_typeQueued;
    m_typeQueued.clear();
}

void Medium::forgetPendingLoads()
{
    // Rows of a load queued on the old thread no longer count as coming.
    if (m_pendingKeywordLoads > 0)
        m_keywordsIncomplete = true;
    // The counts are tested before they are cleared below: with 2 keyword loads and no file load
    // pending, only the keyword list becomes incomplete. That flag keeps a later store from
    // dropping links that were never read.
    if (m_pendingFileLoads > 0)
        m_filesIncomplete = true;
    m_pendingKeywordLoads = 0;
    m_pendingFileLoads = 0;
}

void Medium::setThread(VQueryThread* thread)
{
    // Detached for synchronous work (an editor's save): the new thread is
    // the one to attach afterwards, not now.
    if (m_threadDetached) {
        // Only the last thread given meanwhile is kept. A null one replaces the stash too, and
        // enableThread() then attaches nothing.
        m_stashedThread = thread;
        return;
    }
    // Remembered before attachThread() overwrites m_thread, as the child model's thread is
    // compared with the old one at the end.
    VQueryThread* old = m_thread;
    detachThread();
    // Comes after the detaching, when no more rows of the old thread can arrive to be counted.
    forgetPendingLoads();
    attachThread(thread);
    if (m_materialPersons)
        m_materialPersons->setThread(thread);
    if (m_mins)
        m_mins->setThread(thread);
    // A child model that took this medium's thread, or had none as the
    // medium had none, follows it: the old one may be on its way out with the
    // model that made it.
    if (m_childs && m_childs->queryThread() == old)
        m_childs->setThread(thread);
}

void Medium::disableThread()
{
    // Also without a thread: a model that takes the medium in meanwhile (the
    // new medium of an editor's save) gives it one only afterwards.
    m_threadDetached = true;
    // A second call in a row ends here, before the stash is touched, so the thread saved by the
    // first call is not overwritten with null.
    if (!m_thread)
        return;
    m_stashedThread = m_thread;
    // Detaching needs m_thread still set, to disconnect from it and to hand a queued type name
    // back for a look-up at once; the pointer is cleared only afterwards.
    detachThread();
    m_thread = nullptr;
    forgetPendingLoads();
    // The models keep their items on the thread when given none; the items
    // must look up at once too, or a save asks the user for what is known.
    if (m_materialPersons) {
        m_materialPersons->setThread(nullptr);
        for (Person* person : m_materialPersons->personList())
            person->setThread(nullptr);
    }
    if (m_mins) {
        m_mins->setThread(nullptr);
        for (MediumMIN* min : m_mins->minList())
            min->setThread(nullptr);
    }
}

void Medium::enableThread()
{
    // Without a disableThread() before it, the call does nothing, so it cannot attach a stale
    // thread.
    if (!m_threadDetached)
        return;
    // Must be cleared before setThread() is called, which would otherwise only stash the thread
    // again.
    m_threadDetached = false;
    if (VQueryThread* thread = std::exchange(m_stashedThread, nullptr))
        setThread(thread);
}

// Creates the model on first use although it is const: the member is mutable, and the const_cast
// gives the model a parent it can change. While the medium is detached m_thread is null, so a
// model made then gets no thread either. Callers that only want to read should use
// materialPersonsCombined(), which creates nothing.
MaterialPersonsModel* Medium::materialPersons() const
{
    if (!m_materialPersons) {
        m_materialPersons = new MaterialPersonsModel(nullptr, const_cast<Medium*>(this));
        m_materialPersons->setThread(m_thread);
    }
    return m_materialPersons;
}

MINModel* Medium::mins() const
{
    if (!m_mins) {
        m_mins = new MINModel(nullptr, const_cast<Medium*>(this));
        m_mins->setThread(m_thread);
    }
    return m_mins;
}

void Medium::addListingModel(MediaModel* model)
{
    if (!model)
        return;
    // A model is entered once only; a second entry would bring it every notice twice.
    for (const QPointer<MediaModel>& listing : qAsConst(m_listingModels)) {
        if (listing == model)
            return;
    }
    m_listingModels.append(QPointer<MediaModel>(model));
}

// Also drops the entries of models that were deleted without signing off, whose pointers have
// become null. The walk goes backwards because a removal shifts the entries behind it: from [A,
// null, B], removing B deletes index 2, then index 1, and leaves [A].
void Medium::removeListingModel(MediaModel* model)
{
    for (int i = m_listingModels.size() - 1; i >= 0; --i) {
        if (!m_listingModels.at(i) || m_listingModels.at(i) == model)
            m_listingModels.remove(i);
    }
}

void Medium::announceChange()
{
    // A change notice opens nothing, so the list is walked as it stands; the
    // signal goes last, as a slot of it may end the medium.
    for (int i = 0; i < m_listingModels.size(); ++i) {
        if (MediaModel* model = m_listingModels.at(i))
            model->itemChanged(this);
    }
    emit changed(this);
}

namespace {

// A message may open a dialog, and the medium may be gone once it closes:
// the models are told from a copy taken before the signal went out.
template <typename Tell>
void tellEach(const QVarLengthArray<QPointer<MediaModel>, 1>& models, Tell tell)
{
    for (const QPointer<MediaModel>& model : models) {
        if (model)
            tell(model.data());
    }
}

}

// Sends one message as the medium's signal and then to the same-purpose slot of each listing
// model. Both the signal and the slot come as member pointers, so errors, warnings and information
// share one order of steps.
void Medium::tellText(void (VObject::*signal)(const QString&), void (VAbstractItemModel::*slot)(const QString&),
                      const QString& text)
{
    const auto models = m_listingModels;
    // Copied because text may refer to a string that goes with the medium. After the emit only
    // locals may be used here, no member.
    const QString said = text;
    emit(this->*signal)(said);
    tellEach(models, [slot, &said](MediaModel* model) { (model->*slot)(said); });
}

void Medium::tellError(const QString& text)
{
    tellText(&VObject::error, &VAbstractItemModel::errorByPass, text);
}

void Medium::tellWarning(const QString& text)
{
    tellText(&VObject::warning, &VAbstractItemModel::warningByPass, text);
}

void Medium::tellInformation(const QString& text)
{
    tellText(&VObject::information, &VAbstractItemModel::informationByPass, text);
}

// A message that arrives at one of these three slots leaves as the medium's own, so the listing
// models hear it as well.
void Medium::errorByPass(const QString& text)
{
    tellError(text);
}

void Medium::warningByPass(const QString& text)
{
    tellWarning(text);
}

void Medium::informationByPass(const QString& text)
{
    tellInformation(text);
}

void Medium::showStatusWidgetByPass(QWidget* widget)
{
    // The same order as in tellText(): the copy is taken first, and nothing of the medium is
    // touched once the signal is out.
    const auto models = m_listingModels;
    emit showStatusWidget(widget);
    tellEach(models, [widget](MediaModel* model) { model->showStatusWidgetByPass(widget); });
}

void Medium::setId(unsigned int id)
{
    m_id = id;
    announceChange();
}

// Sets only the link to the parent medium. It hides QObject's function of that name and leaves the
// QObject parent given to the constructor, and with it the ownership, as it was.
void Medium::setParent(Medium* parent)
{
    m_parent = parent;
    announceChange();
}

void Medium::setUser(unsigned int user)
{
    m_values.owner.user = user;
    announceChange();
}

void Medium::setListPrice(double price)
{
    // Setters of core row fields take the baseline before they change a value. Otherwise the
    // pending baseline would be read from the changed values, and the store could not tell that
    // the field was edited. Setters of the owner's data leave this out, as the baseline covers the
    // core row alone.
    keepLoadedBaseline();
    m_values.listPrice = price;
    announceChange();
}

void Medium::setListPriceCurrency(unsigned int currency)
{
    keepLoadedBaseline();
    m_values.listPriceCurrency = currency;
    // An id given outright replaces a currency name that still waits for its look-up; left in
    // place, the name could later overwrite the id.
    m_values.keys.listCurrencyLookUp.clear();
    announceChange();
}

void Medium::setBoughtPrice(double price)
{
    m_values.owner.boughtPrice = price;
    announceChange();
}

void Medium::setBoughtPriceCurrency(unsigned int currency)
{
    m_values.owner.boughtPriceCurrency = currency;
    m_values.keys.boughtCurrencyLookUp.clear();
    announceChange();
}

void Medium::setEvaluation(int evaluation)
{
    m_values.owner.evaluation = evaluation;
    announceChange();
}

void Medium::setWish(bool wish)
{
    m_values.owner.wish = wish;
    announceChange();
}

// Only marks the medium, which is then painted grey by value(); the link goes when the parent is
// stored.
void Medium::setMarkForRemovel()
{
    m_markForRemovel = true;
    announceChange();
}

void Medium::setSourceIcon(QIcon icon)
{
    m_sourceIcon = icon;
    announceChange();
}

void Medium::setTitle(QString title)
{
    keepLoadedBaseline();
    m_values.title = MediumValues::keptTitle(title);
    announceChange();
}

void Medium::setDescription(QString description)
{
    keepLoadedBaseline();
    // Matches from a "<" to the next ">", so "<p>A <b>fine</b> disc</p>" becomes "A fine disc",
    // while a "<" with no ">" after it stays. Static, so that the pattern is built once and not
    // for each medium.
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    // Most descriptions have no tags; a search sets thousands.
    if (description.contains(QLatin1Char('<')))
        description.remove(tags);
    m_values.description = description.trimmed();
    announceChange();
}

void Medium::setPlainDescription(QString description)
{
    keepLoadedBaseline();
    m_values.description = description.trimmed();
    announceChange();
}

// Unlike most setters, this one and the six after it announce no change, so a view does not
// repaint because of them alone.
void Medium::setLiteratureOnly(bool literatureOnly)
{
    m_values.owner.literatureOnly = literatureOnly;
}

void Medium::setGiftOnly(bool giftOnly)
{
    m_values.owner.giftOnly = giftOnly;
}

void Medium::setSource(Medium::Origin source)
{
    m_source = source;
}

// The medium takes the model over: its destructor deletes it.
void Medium::setMaterialPersons(MaterialPersonsModel* model)
{
    m_materialPersons = model;
}

void Medium::setMaterialHasMaterialsId(unsigned int id)
{
    m_materialHasMaterialsId = id;
}

void Medium::setCompatibilityMode(bool mode)
{
    m_compatibilityMode = mode;
}

void Medium::setMaterialPerson(QString name, QString givenName, unsigned int roleId)
{
    materialPersons()->addPerson(name, givenName, roleId);
}

void Medium::setMaterialPerson(QString name, QString givenName, QString roleName)
{
    materialPersons()->addPerson(name, givenName, roleName);
}

// Asks the member and not materialPersons(), so that showing a medium without persons does not
// create a model for it.
QString Medium::materialPersonsCombined() const
{
    return m_materialPersons ? m_materialPersons->combinePersons() : QString();
}

QString Medium::minsCombined() const
{
    return m_mins ? m_mins->combineMINs() : QString();
}

void Medium::listChanged()
{
    // The former value is put back rather than false, so that a list change raised from within
    // another one does not clear the flag while the outer notice is still running.
    const bool outer = std::exchange(m_listChanging, true);
    announceChange();
    m_listChanging = outer;
}

// The owner is found as the list's QObject parent. A null list, or one whose parent is no medium,
// is ignored.
void Medium::tellListOwner(const QObject* list)
{
    // Only a medium's own lists: the same models list users and editors' rows.
    if (Medium* owner = qobject_cast<Medium*>(list ? list->parent() : nullptr))
        owner->listChanged();
}

bool Medium::isValid() const
{
    return !m_values.title.isEmpty();
}

namespace {

struct BaseAttr
{
    int col;
    const char* key;
    const char* text;
};

// The keys must match those that value() and setValue() compare with, and the columns run from 0
// to 10 without a gap, as columnCount() reports the table's size, 11. The texts are only marked
// for translation here; tr() translates them at the time of use.
const BaseAttr BaseAttrTable[] = {
    { 0, "source", QT_TRANSLATE_NOOP("Medium", "Source") },
    { 1, "type", QT_TRANSLATE_NOOP("Medium", "Type") },
    { 2, "manufacturer", QT_TRANSLATE_NOOP("Medium", "Manufacturer") },
    { 3, "genre", QT_TRANSLATE_NOOP("Medium", "Genre") },
    { 4, "title", QT_TRANSLATE_NOOP("Medium", "Title") },
    { 5, "persons", QT_TRANSLATE_NOOP("Medium", "Persons") },
    { 6, "min", QT_TRANSLATE_NOOP("Medium", "MIN") },
    { 7, "listPrice", QT_TRANSLATE_NOOP("Medium", "List Price") },
    { 8, "listPriceCurrency", QT_TRANSLATE_NOOP("Medium", "Currency") },
    { 9, "description", QT_TRANSLATE_NOOP("Medium", "Description") },
    { 10, "owner", QT_TRANSLATE_NOOP("Medium", "Owner") },
};

}

// The typeid test is true for a plain Medium only; a derived class is always asked for its
// supportedAttrs(), as it may add columns.
int Medium::columnCount() const
{
    // A plain medium's columns are the base attributes: counted without
    // translating their labels, since a search asks with every row it adds.
    if (typeid(*this) == typeid(Medium))
        return int(std::size(BaseAttrTable));
    return supportedAttrs().size();
}

QList<ColKeyTrans> Medium::baseAttrs()
{
    QList<ColKeyTrans> all;
    all.reserve(int(std::size(BaseAttrTable)));
    for (const BaseAttr& entry : BaseAttrTable)
        all.append(ColKeyTrans(entry.col, QLatin1String(entry.key), tr(entry.text)));
    return all;
}

QList<ColKeyTrans> Medium::supportedAttrs() const
{
    return baseAttrs();
}

// With a column of 0 or more this searches the base table, so attrs("title", 2) gives the title
// under column 2. Without one it searches supportedAttrs(); an override of that method which
// builds its list with attrs() must therefore pass a column, or the two call each other without
// end. An unknown key gives an entry with column -1 and an empty key.
ColKeyTrans Medium::attrs(QString key, int col) const
{
    // One base attribute under another column: the plug-ins' media ask for
    // a few while building their lists, so only that one is translated.
    if (col >= 0) {
        for (const BaseAttr& entry : BaseAttrTable) {
            if (key == QLatin1String(entry.key))
                return ColKeyTrans(col, key, tr(entry.text));
        }
        return ColKeyTrans();
    }
    const QList<ColKeyTrans> table = supportedAttrs();
    for (const ColKeyTrans& entry : table) {
        if (entry.key == key)
            return entry;
    }
    return ColKeyTrans();
}

QStringList Medium::supportedAttributes() const
{
    QStringList keys;
    for (const ColKeyTrans& entry : supportedAttrs())
        keys << entry.key;
    return keys;
}

QStringList Medium::supportedAttributesTrans() const
{
    QStringList titles;
    for (const ColKeyTrans& entry : supportedAttrs())
        titles << entry.trans;
    return titles;
}

// Reading is not free of side effects: type() may look the id up at its first call. "source" has
// no value here, since that column shows only an icon, and like an unknown key it gives an invalid
// variant.
QVariant Medium::value(QString key, int role) const
{
    Q_UNUSED(role)
    if (key == QLatin1String("type"))
        return type();
    if (key == QLatin1String("manufacturer"))
        return m_values.keys.manufacturerName;
    if (key == QLatin1String("genre"))
        return m_values.keys.genreName;
    if (key == QLatin1String("title"))
        return m_values.title;
    if (key == QLatin1String("persons"))
        return materialPersonsCombined();
    if (key == QLatin1String("min"))
        return m_mins ? m_mins->combineMINs() : QString();
    if (key == QLatin1String("listPrice"))
        return m_values.listPrice;
    if (key == QLatin1String("listPriceCurrency"))
        return m_values.listPriceCurrency;
    if (key == QLatin1String("description"))
        return m_values.description;
    if (key == QLatin1String("owner"))
        return m_values.owner.user;
    return QVariant();
}

// Turns a column into its key and asks the virtual value(), so a plug-in's own keys are served
// too. The icon appears in the "source" column alone, whichever number a derived class gives it,
// while the grey of a marked medium applies to the whole row. An unknown column gives false, not
// an invalid variant.
QVariant Medium::value(int col, int role) const
{
    const QList<ColKeyTrans> table = supportedAttrs();
    if (role == Qt::DecorationRole) {
        int sourceCol = -1;
        for (const ColKeyTrans& entry : table) {
            if (entry.key == QLatin1String("source")) {
                sourceCol = entry.col;
                break;
            }
        }
        return col == sourceCol ? QVariant(m_sourceIcon) : QVariant();
    }
    if (role == Qt::ForegroundRole)
        return m_markForRemovel ? QVariant(QBrush(QColor(200, 200, 200, 255))) : QVariant();
    for (const ColKeyTrans& entry : table) {
        if (entry.col == col)
            return value(entry.key, role);
    }
    return QVariant(false);
}

// Returns whether the value was taken. A number that does not convert leaves the field as it was,
// and "source" cannot be set. True for persons or a MIN means the entry had the right form and was
// passed on.
bool Medium::setValue(QString key, QVariant value)
{
    bool ok = false;
    if (key == QLatin1String("source"))
        return false;
    if (key == QLatin1String("type")) {
        const unsigned int id = value.toUInt(&ok);
        if (ok)
            setType(id, true);
        return ok;
    }
    if (key == QLatin1String("manufacturer")) {
        const unsigned int id = value.toUInt(&ok);
        if (ok)
            setManufacturer(id, true);
        return ok;
    }
    if (key == QLatin1String("genre")) {
        const unsigned int id = value.toUInt(&ok);
        if (ok)
            setGenre(id, true);
        return ok;
    }
    if (key == QLatin1String("title")) {
        setTitle(value.toString());
        return true;
    }
    if (key == QLatin1String("persons")) {
        const QStringList person = value.toStringList();
        // Expects name, given name and role, of which only the name must not be empty.
        if (person.size() != 3 || person.at(0).isEmpty())
            return false;
        // The role may be an id or a name: "3" is passed on as id 3, "Author" as a role name.
        const unsigned int role = person.at(2).toUInt(&ok, 10);
        if (ok)
            materialPersons()->addPerson(person.at(0), person.at(1), role);
        else
            materialPersons()->addPerson(person.at(0), person.at(1), person.at(2));
        return true;
    }
    if (key == QLatin1String("min")) {
        // A list of exactly two entries is number and type name; with any other length only the
        // first entry counts and the type name stays empty. Qt also converts a plain string to a
        // list of one entry, which leads to the same call as the text branch below.
        if (value.canConvert<QStringList>()) {
            const QStringList entry = value.toStringList();
            if (entry.isEmpty() || entry.at(0).isEmpty())
                return false;
            if (entry.size() == 2)
                setMIN(entry.at(0), entry.at(1));
            else
                setMIN(entry.at(0), QString());
            return true;
        }
        const QString text = value.toString();
        if (text.isEmpty())
            return false;
        setMIN(text, QString());
        return true;
    }
    if (key == QLatin1String("listPrice")) {
        const double price = value.toDouble(&ok);
        if (ok)
            setListPrice(price);
        return ok;
    }
    if (key == QLatin1String("listPriceCurrency")) {
        const unsigned int id = value.toUInt(&ok);
        if (ok)
            setListPriceCurrency(id);
        return ok;
    }
    if (key == QLatin1String("description")) {
        setDescription(value.toString());
        return true;
    }
    if (key == QLatin1String("owner")) {
        const unsigned int id = value.toUInt(&ok);
        if (ok)
            setUser(id);
        return ok;
    }
    return false;
}

bool Medium::setValue(int col, QVariant value)
{
    for (const ColKeyTrans& entry : supportedAttrs()) {
        if (entry.col == col)
            return setValue(entry.key, value);
    }
    return false;
}

// Makes an empty medium of the same class as this one, through the class's invokable constructor.
// A class without one that takes no arguments yields null, and a plain Medium is made instead. The
// result has no parent, so the caller owns it.
Medium* Medium::newMedium()
{
    QObject* made = metaObject()->newInstance();
    Medium* medium = qobject_cast<Medium*>(made);
    if (!medium) {
        delete made;
        medium = new Medium(nullptr, nullptr);
    }
    return medium;
}

// Copies values, id, MINs, icon, persons and keywords. Attached files, child media and the link to
// a parent are not taken along, and the copy's origin stays New.
Medium* Medium::copyMedium()
{
    Medium* copy = newMedium();
    copy->m_values = m_values;
    // The type as the catalogue names it.
    copy->setType(type(), true);
    copy->setId(m_id);
    if (m_mins) {
        MINModel* mins = m_mins->copyModel();
        copy->setMIN(mins);
    }
    copy->setSourceIcon(m_sourceIcon);
    if (m_materialPersons)
        copy->setMaterialPersons(m_materialPersons->copyModel());
    for (const QString& keyword : m_keywords)
        copy->addKeyword(keyword);
    return copy;
}

bool Medium::operator==(const Medium& other) const
{
    if (m_values.owner.user != other.m_values.owner.user)
        return false;
    // As soon as one side has an id, the ids decide: 5 and 5 are equal, 5 and 0 are not, whatever
    // their MINs say.
    if (m_id != 0 || other.m_id != 0)
        return m_id == other.m_id;
    // Two media without ids can only be matched by their MINs, so a side without a list makes them
    // unequal.
    if (!m_mins || !other.m_mins)
        return false;
    const bool mineLonger = m_mins->rowCount() >= other.m_mins->rowCount();
    MINModel* walked = mineLonger ? m_mins : other.m_mins;
    MINModel* asked = mineLonger ? other.m_mins : m_mins;
    for (int row = 0; row < walked->rowCount(); ++row) {
        MediumMIN* entry = walked->minFromIndex(walked->index(row, 0));
        if (!entry)
            continue;
        if (asked->min(entry->typeName()) == entry)
            return true;
    }
    return false;
}

EditMedium* Medium::editWidget(VWidget* parent)
{
    return new EditMedium(parent);
}

// Mode 1 adds the medium, any other mode edits it. The result tells whether the user accepted or,
// without a dialog, whether the store succeeded.
bool Medium::edit(int mode, VWidget* parent)
{
    // A medium that is already in the catalogue needs no form to be added: it is stored at once,
    // with the user's ownership.
    if (mode == 1 && m_id != 0)
        return store(true, true);
    EditMedium* dialog = editWidget(parent);
    if (!dialog) {
        tellError(tr("Could no get edit wigdet"));
        return false;
    }
    if (parent)
        VObject::connectByPass(parent, dialog);
    else
        VObject::connectByPass(this, dialog);
    if (mode == 1)
        dialog->setAddMode(this, true);
    else
        dialog->setEditMode(this, true);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // Only an accepted addition turns the medium into a local one; a cancelled dialog leaves
    // origin and icon alone.
    if (accepted && mode == 1) {
        setSource(Local);
        setSourceIcon(QIcon(QStringLiteral(":icons/128x128/sorvanite.png")));
    }
    delete dialog;
    return accepted;
}

MediaModel* Medium::childs()
{
    return m_childs;
}

// Takes ownership of the model and deletes the one before it, unless the same model is given
// again. Null just removes the child media.
void Medium::setChildModel(MediaModel* model)
{
    if (m_childs != model)
        delete m_childs;
    m_childs = model;
    if (!m_childs)
        return;
    m_childs->setThread(m_thread);
    VAbstractItemModel::connectByPass(this, m_childs);
    connect(m_childs, &MediaModel::showStatusWidget, this, &Medium::showStatusWidgetByPass);
}

bool Medium::removeChild(QModelIndex index)
{
    if (!m_childs)
        return false;
    Medium* child = m_childs->mediumFromIndex(index);
    if (!child)
        return false;
    // The child stays in the model, marked, until a store removes its link.
    child->setMarkForRemovel();
    return true;
}

bool Medium::removeMaterialPerson(QModelIndex index)
{
    if (!m_materialPersons)
        return false;
    // Only a MaterialPerson carries a link to a medium; the cast gives null for a plain Person or
    // an invalid index, and nothing is marked.
    MaterialPerson* person = qobject_cast<MaterialPerson*>(m_materialPersons->personFromIndex(index));
    if (!person)
        return false;
    person->setMarkForRemovel(true);
    return true;
}

// Does nothing for a plain medium; a plug-in's medium overrides it to receive the row that
// lookUp() asked for, told apart by its tag.
void Medium::customQueryResult(QVariant requestId, int querySize, QSqlRecord record)
{
    Q_UNUSED(requestId)
    Q_UNUSED(querySize)
    Q_UNUSED(record)
}

// Calls itself for each child, so the snapshot covers the whole tree below the medium. Items are
// held by guarded pointers: one deleted before the restore becomes null and is passed over.
Medium::StoreSnapshot Medium::storeSnapshot() const
{
    StoreSnapshot snapshot;
    snapshot.id = m_id;
    snapshot.user = m_values.owner.user;
    snapshot.materialHasMaterialsId = m_materialHasMaterialsId;
    snapshot.keys = m_values.keys;
    if (m_materialPersons) {
        for (Person* person : m_materialPersons->personList()) {
            if (MaterialPerson* linked = qobject_cast<MaterialPerson*>(person))
                snapshot.personRows.append(qMakePair(QPointer<QObject>(linked), linked->rowId()));
        }
    }
    if (m_mins) {
        for (MediumMIN* min : m_mins->minList())
            snapshot.minRows.append(qMakePair(QPointer<QObject>(min), min->rowId()));
    }
    if (m_childs) {
        for (int row = 0; row < m_childs->rowCount(); ++row) {
            Medium* child = m_childs->mediumFromIndex(m_childs->index(row, 0));
            if (child)
                snapshot.children.emplace_back(QPointer<Medium>(child), child->storeSnapshot());
        }
    }
    return snapshot;
}

// Puts back ids and keys only; titles, prices and other edits stay as the user left them.
void Medium::restoreStoreSnapshot(const StoreSnapshot& snapshot)
{
    // Row ids handed out by a store that was rolled back name rows that do
    // not exist: a link that was not known before is unknown again.
    auto before = [](const QList<QPair<QPointer<QObject>, unsigned>>& rows, QObject* item) {
        for (const auto& row : rows) {
            if (row.first == item)
                return row.second;
        }
        return 0u;
    };
    if (m_materialPersons) {
        for (Person* person : m_materialPersons->personList()) {
            if (MaterialPerson* linked = qobject_cast<MaterialPerson*>(person))
                linked->setRowId(before(snapshot.personRows, linked));
        }
    }
    if (m_mins) {
        for (MediumMIN* min : m_mins->minList())
            min->setRowId(before(snapshot.minRows, min));
    }
    for (const auto& child : snapshot.children) {
        if (!child.first)
            continue;
        child.first->restoreStoreSnapshot(child.second);
        // A child taken out for its removal has its link back: it returns,
        // still marked, so that the next store removes it.
        if (m_childs && !m_childs->indexFromMedium(child.first).isValid())
            m_childs->addMedium(child.first.data());
    }
    m_materialHasMaterialsId = snapshot.materialHasMaterialsId;
    // Compared before the three values are overwritten below. The row ids of links do not count,
    // so a restore that changes nothing else here causes no repaint.
    const bool changed =
        m_id != snapshot.id || m_values.owner.user != snapshot.user || m_values.keys != snapshot.keys;
    m_id = snapshot.id;
    m_values.owner.user = snapshot.user;
    m_values.keys = snapshot.keys;
    if (changed)
        announceChange();
}
