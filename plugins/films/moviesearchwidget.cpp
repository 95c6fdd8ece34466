/*
 * Builds the movie part of a search: the view to search and, if a date was chosen, one condition
 * on the publication date. The date arrives through the dateChanged slot and is kept in m_date
 * until constraints reads it.
 */
#include "moviesearchwidget.h"

#include "movies.h"

#include <vconnectionscope.h>

#include <QSqlQuery>

MovieSearchWidget::MovieSearchWidget(QWidget* parent, Qt::WindowFlags flags)
    : SearchDetailsWidget(parent, flags)
{
    setupUi(this);
    connect(pubDateEdit, SIGNAL(dateChanged(QDate)), this, SLOT(dateChanged(QDate)));
    deviceEdit->setEnabled(false);

    VConnectionScope connection;
    // Without a connection the device list stays empty and disabled, while the date can still be
    // searched.
    if (!connection.isOpen())
        return;
    QSqlQuery query(connection.db());
    if (!query.exec(QStringLiteral("SELECT name FROM ") + Movies::group() + QStringLiteral("_devices ORDER BY name")))
        return;
    if (query.size() > 0)
        deviceEdit->setEnabled(true);
    while (query.next())
        deviceEdit->addItem(query.value(0).toString());
}

void MovieSearchWidget::dateChanged(QDate date)
{
    m_date = date;
}

QString MovieSearchWidget::searchTable()
{
    return Movies::group() + QStringLiteral("_viewmovies");
}

QList<SqlConstraint> MovieSearchWidget::constraints()
{
    // The device combo has no "any" entry, so it does not narrow the search:
    // a condition on it would hide every other device from each search.
    QList<SqlConstraint> list;
    if (!m_date.isValid())
        return list;
    QString op;
    // The mode's position picks the operator: index 1 gives "publicationDate>=?", with the date
    // bound to the placeholder rather than written into the text.
    switch (pubDateModeEdit->currentIndex()) {
    case 0:
        op = QStringLiteral("<=");
        break;
    case 1:
        op = QStringLiteral(">=");
        break;
    default:
        op = QStringLiteral("=");
        break;
    }
    SqlConstraint constraint;
    constraint.setConstraint(QStringLiteral("publicationDate%1?").arg(op));
    constraint.addBindValue(m_date);
    list.append(constraint);
    return list;
}
