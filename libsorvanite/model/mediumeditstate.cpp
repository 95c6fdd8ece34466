#include "model/medium.h"
#include "model/materialperson.h"
#include "model/materialpersonsmodel.h"
#include "model/mediamodel.h"
#include "min/mediummin.h"
#include "min/minmodel.h"

#include <QSqlField>

struct Medium::EditState
{
    unsigned int type = 0;
    QString typeLookUp;
    QString typeName;
    unsigned int manufacturer = 0;
    QString manufacturerName;
    unsigned int genre = 0;
    QString genreName;
    QString title;
    QString description;
    double listPrice = 0.0;
    unsigned int listPriceCurrency = 1;
    double boughtPrice = 0.0;
    unsigned int boughtPriceCurrency = 1;
    unsigned int user = 0;
    int evaluation = 0;
    bool wish = false;
    bool literatureOnly = false;
    bool giftOnly = false;
    bool markForRemovel = false;
    Origin source = New;
    QIcon sourceIcon;
    QImage image;
    QByteArray imageBytes;
    // Lists whose rows were still coming are not put back: rows that came
    // since would be lost, and the next store would remove their links.
    bool keywordsKnown = false;
    QStringList keywords;
    bool filesKnown = false;
    QList<VFileInfo> files;
    // Copies of the lists' entries, and the entries they were copied from.
    std::unique_ptr<MINModel> mins;
    QList<QPointer<MediumMIN>> minObjects;
    std::unique_ptr<MaterialPersonsModel> persons;
    QList<QPointer<Person>> personObjects;
    bool hasChildren = false;
    QList<QPointer<Medium>> children;
    std::vector<std::shared_ptr<const EditState>> childStates;
    QVariantMap own;
};

std::shared_ptr<const Medium::EditState> Medium::editState() const
{
    auto state = std::make_shared<EditState>();
    state->type = m_type;
    state->typeLookUp = m_typeLookUp;
    state->typeName = m_typeName;
    state->manufacturer = m_manufacturer;
    state->manufacturerName = m_manufacturerName;
    state->genre = m_genre;
    state->genreName = m_genreName;
    state->title = m_title;
    state->description = m_description;
    state->listPrice = m_listPrice;
    state->listPriceCurrency = m_listPriceCurrency;
    state->boughtPrice = m_boughtPrice;
    state->boughtPriceCurrency = m_boughtPriceCurrency;
    state->user = m_user;
    state->evaluation = m_evaluation;
    state->wish = m_wish;
    state->literatureOnly = m_literatureOnly;
    state->giftOnly = m_giftOnly;
    state->markForRemovel = m_markForRemovel;
    state->source = m_source;
    state->sourceIcon = m_sourceIcon;
    state->image = m_image;
    state->imageBytes = m_imageBytes;
    state->keywordsKnown = m_pendingKeywordLoads == 0;
    state->keywords = m_keywords;
    state->filesKnown = m_pendingFileLoads == 0;
    state->files = m_files;
    // An editor may add the first entries: the lists it shows are made now,
    // so that ending without a save takes those out again.
    MINModel* numbers = mins();
    state->mins.reset(numbers->copyModel());
    for (MediumMIN* min : numbers->minList())
        state->minObjects.append(min);
    MaterialPersonsModel* persons = materialPersons();
    state->persons.reset(persons->copyModel());
    for (Person* person : persons->personList()) {
        if (qobject_cast<MaterialPerson*>(person))
            state->personObjects.append(person);
    }
    if (m_childs) {
        state->hasChildren = true;
        for (int row = 0; row < m_childs->rowCount(); ++row) {
            Medium* child = m_childs->mediumFromIndex(m_childs->index(row, 0));
            if (!child)
                continue;
            state->children.append(child);
            state->childStates.push_back(child->editState());
        }
    }
    state->own = ownEditState();
    return state;
}

void Medium::restoreEditState(const EditState& state)
{
    m_type = state.type;
    m_typeLookUp = state.typeLookUp;
    m_typeName = state.typeName;
    m_manufacturer = state.manufacturer;
    m_manufacturerName = state.manufacturerName;
    m_genre = state.genre;
    m_genreName = state.genreName;
    m_title = state.title;
    m_description = state.description;
    m_listPrice = state.listPrice;
    m_listPriceCurrency = state.listPriceCurrency;
    m_boughtPrice = state.boughtPrice;
    m_boughtPriceCurrency = state.boughtPriceCurrency;
    m_user = state.user;
    m_evaluation = state.evaluation;
    m_wish = state.wish;
    m_literatureOnly = state.literatureOnly;
    m_giftOnly = state.giftOnly;
    m_markForRemovel = state.markForRemovel;
    m_source = state.source;
    m_sourceIcon = state.sourceIcon;
    m_image = state.image;
    m_imageBytes = state.imageBytes;
    if (state.keywordsKnown && m_pendingKeywordLoads == 0)
        m_keywords = state.keywords;
    if (state.filesKnown && m_pendingFileLoads == 0)
        m_files = state.files;
    if (state.mins)
        mins()->restoreMINs(*state.mins, state.minObjects);
    if (state.persons)
        materialPersons()->restorePersons(*state.persons, state.personObjects);
    if (m_childs && state.hasChildren) {
        // Children added since go; those a store took out come back.
        for (int row = m_childs->rowCount() - 1; row >= 0; --row) {
            Medium* child = m_childs->mediumFromIndex(m_childs->index(row, 0));
            if (child && !state.children.contains(child)) {
                m_childs->removeMedium(child);
                child->deleteLater();
            }
        }
        for (int i = 0; i < state.children.size(); ++i) {
            Medium* child = state.children.at(i);
            if (!child)
                continue;
            if (!m_childs->indexFromMedium(child).isValid())
                m_childs->addMedium(child);
            child->restoreEditState(*state.childStates.at(size_t(i)));
        }
    }
    restoreOwnEditState(state.own);
    announceChange();
}

QVariantMap Medium::ownEditState() const
{
    QVariantMap state;
    // A row still on its way is read now: restoring the defaults that stand
    // in for it would overwrite it.
    if (!ensureOwnRow())
        return state;
    for (const RowField& field : ownFields())
        state.insert(field.column, field.value);
    return state;
}

void Medium::restoreOwnEditState(const QVariantMap& state)
{
    if (state.isEmpty())
        return;
    QSqlRecord row;
    for (auto it = state.cbegin(); it != state.cend(); ++it) {
        QSqlField field(it.key(), it.value().type());
        field.setValue(it.value());
        row.append(field);
    }
    applyOwnRow(row);
}
