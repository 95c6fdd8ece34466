/*
 * Shows the media that contain the current medium or share one of its children. All the work is in
 * setMedium, which runs one query, fills a fresh MediaModel from it and hands that to the view.
 * The widget is enabled only when this has run to the end, so a null medium, an id of 0 or an
 * unreachable database leaves it disabled.
 */
#include "editor/mediumparentswidget.h"

#include "model/mediamodel.h"
#include "model/medium.h"
#include "ui_mediumparentswidget.h"

#include <vsqldatabase.h>

#include <QSqlQuery>
#include <QStringList>

MediumParentsWidget::MediumParentsWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags)
    , m_ui(new Ui::MediumParentsWidget)
{
    m_ui->setupUi(this);
}

MediumParentsWidget::~MediumParentsWidget()
{
    delete m_ui;
}

void MediumParentsWidget::setMedium(Medium* medium)
{
    setEnabled(false);
    setModified(false);
    m_medium = medium;
    if (!medium)
        return;
    m_ui->view->setModel(nullptr);
    if (medium->id() == 0)
        return;

    // Remembers whether this call opened the connection, so that one already open is left open at
    // the end.
    VSqlDatabase db = VSqlDatabase::database();
    bool opened = false;
    if (!db.isOpen())
        opened = db.open();
    if (!db.isOpen())
        return;

    // Parents of the medium itself and, through its children, the media
    // that share them (a compilation holding a disc's tracks).
    QStringList links;
    // The medium's own id comes first, so the condition is never empty. Medium 7 with children 21
    // and 22 gives "hasMaterialsId=7 OR hasMaterialsId=21 OR hasMaterialsId=22".
    links << QStringLiteral("hasMaterialsId=%1").arg(medium->id());
    if (MediaModel* children = medium->childs()) {
        for (int row = 0; row < children->rowCount(); ++row) {
            if (Medium* child = children->mediumFromIndex(children->index(row, 0)))
                links << QStringLiteral("hasMaterialsId=%1").arg(child->id());
        }
    }

    auto* parents = new MediaModel(static_cast<VQueryThread*>(nullptr), this);
    {
        // The block ends the query's life before the connection may be closed below.
        QSqlQuery query(db);
        // Without id<>%1 the medium would be listed as the parent of its own children.
        query.exec(QStringLiteral("SELECT * FROM viewmaterials WHERE id<>%1 AND id IN (SELECT materialsId FROM "
                                  "sorvanite_materialhasmaterials WHERE %2)")
                       .arg(medium->id())
                       .arg(links.join(QStringLiteral(" OR "))));
        while (query.next())
            parents->addMedium(query.record());
    }
    if (opened)
        db.close();

    parents->configureView(m_ui->view);
    setEnabled(true);
    setModified(false);
}

bool MediumParentsWidget::store(bool)
{
    if (!m_medium) {
        emit error(tr("Could not store the parents changes. (No medium)"));
        return false;
    }
    if (modified())
        setModified(false);
    return true;
}
