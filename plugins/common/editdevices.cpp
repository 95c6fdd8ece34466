#include "editdevices.h"

#include "widgets/detailswidgetnamedesc.h"

#include <vpushbutton.h>
#include <vconnectionscope.h>
#include <vsqldatabase.h>

#include <QListView>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>

EditDevices::EditDevices(const QString& group, QWidget* parent, Qt::WindowFlags flags)
    : EditDialog(parent, flags), m_group(group)
{
    init(QString());
}

EditDevices::EditDevices(const QString& group, const QString& preset, QWidget* parent, Qt::WindowFlags flags)
    : EditDialog(parent, flags), m_group(group)
{
    init(preset);
}

EditDevices::~EditDevices()
{
    closeAndReleaseModels();
    delete m_model;
    m_model = nullptr;
}

QString EditDevices::table() const
{
    return m_group + QStringLiteral("_devices");
}

void EditDevices::init(const QString& preset)
{
    setObjectName(QStringLiteral("editDevices"));
    setWindowTitle(tr("Add / Edit DEvices"));
    listCaption = tr("Existing Devices");

    m_model = new QSqlQueryModel(this);
    m_details = new DetailsWidgetNameDesc(this, Qt::WindowFlags());
    QListView* list = new QListView(this);

    {
        VConnectionScope connection;
        if (connection.isOpen()) {
            m_model->setQuery(QStringLiteral("SELECT * FROM ") + table() + QStringLiteral(" ORDER BY name"),
                              connection.db());
            m_nameColumn = m_model->record().indexOf(QStringLiteral("name"));
            m_descriptionColumn = m_model->record().indexOf(QStringLiteral("description"));
            m_details->setup(m_model, m_nameColumn, m_descriptionColumn);
        }
    }

    sourceModel = m_model;
    filterColumn = m_nameColumn;
    setupUi(list, m_details, preset);
    if (m_nameColumn >= 0)
        list->setModelColumn(m_nameColumn);
    noSelectionText = tr("Please select a device or press %1 to abort").arg(cancelButton ? cancelButton->text() : QString());
}

unsigned int EditDevices::selectedId() const
{
    return selectedField(m_model, QStringLiteral("id")).toUInt();
}

QString EditDevices::selectedName() const
{
    const QVariant name = selectedField(m_model, QStringLiteral("name"));
    return name.isValid() ? name.toString() : QString();
}

void EditDevices::store()
{
    const QString name = m_details->name();
    if (name.isEmpty()) {
        emit error(tr("An empty name is not allowed!"));
        return;
    }
    VConnectionScope connection;
    if (!connection.isOpen()) {
        emit error(tr("Could not connect to database"));
        return;
    }
    VSqlDatabase& db = connection.db();
    QSqlQuery query(db);
    const QVariant id = selectedField(m_model, QStringLiteral("id"));
    if (!id.isValid()) {
        query.prepare(QStringLiteral("INSERT INTO ") + table()
                      + QStringLiteral(" (name, description) VALUES(:name, :description)"));
    } else {
        query.prepare(QStringLiteral("UPDATE ") + table()
                      + QStringLiteral(" SET name=:name, description=:description WHERE id=:id"));
        query.bindValue(QStringLiteral(":id"), id.toUInt());
    }
    query.bindValue(QStringLiteral(":name"), name);
    query.bindValue(QStringLiteral(":description"), m_details->description());
    if (!query.exec()) {
        emit error(tr("Could not add or update device %1\nQuery: %2\nError: %3")
                       .arg(name, query.lastQuery(), query.lastError().text()));
        return;
    }
    m_model->setQuery(m_model->query().lastQuery(), db);
    connection.release();
    postStore(name);
}
