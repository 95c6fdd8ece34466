#include "model/medium.h"
#include "model/materialperson.h"
#include "model/materialpersonsmodel.h"
#include "model/mediamodel.h"
#include "min/mediummin.h"
#include "min/minmodel.h"

#include <QSqlField>

struct Medium::EditState
{
    MediumValues values;
    // Shown, not stored, and changed by an editor too (a child it marks for
    // removal).
    bool markForRemovel = false;
    Origin source = New;
    QIcon sourceIcon;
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
    std::any own;
};

std::shared_ptr<const Medium::EditState> Medium::editState() const
{
    auto state = std::make_shared<EditState>();
    state->values = m_values;
    state->markForRemovel = m_markForRemovel;
    state->source = m_source;
    state->sourceIcon = m_sourceIcon;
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
    m_values = state.values;
    m_markForRemovel = state.markForRemovel;
    m_source = state.source;
    m_sourceIcon = state.sourceIcon;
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

std::any Medium::ownEditState() const
{
    // A row still on its way is read now: restoring the defaults that stand
    // in for it would overwrite it.
    if (!ensureOwnRow())
        return std::any();
    QVariantMap state;
    for (const RowField& field : ownFields())
        state.insert(field.column, field.value);
    return state;
}

void Medium::restoreOwnEditState(const std::any& state)
{
    const auto* fields = std::any_cast<QVariantMap>(&state);
    if (!fields || fields->isEmpty())
        return;
    QSqlRecord row;
    for (auto it = fields->cbegin(); it != fields->cend(); ++it) {
        QSqlField field(it.key(), it.value().type());
        field.setValue(it.value());
        row.append(field);
    }
    applyOwnRow(row);
}
