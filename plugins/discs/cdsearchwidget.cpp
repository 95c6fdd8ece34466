/*
 * Turns the disc search form into SQL conditions on the disc view. The constructor fills the form
 * and connects the date field, dateChanged() remembers the date, and constraints() builds a
 * condition for each field in use, with the value bound separately from the SQL text.
 */
#include "cdsearchwidget.h"

#include "cds.h"

#include <vconnectionscope.h>
#include <vsqldatabase.h>

#include <QSqlQuery>

namespace {

QString comparison(int index)
{
    // The indexes must follow the order of the entries in both mode combos; any index but 0 and 1
    // gives equality.
    if (index == 0)
        return QStringLiteral("<=");
    if (index == 1)
        return QStringLiteral(">=");
    return QStringLiteral("=");
}

}

CDSearchWidget::CDSearchWidget(QWidget* parent, Qt::WindowFlags flags)
    : SearchDetailsWidget(parent, flags)
{
    setupUi(this);
    // Connected after setupUi(), so a date set by the form itself does not become a search
    // condition.
    connect(pubDateEdit, &QDateEdit::dateChanged, this, &CDSearchWidget::dateChanged);
    deviceEdit->setEnabled(false);
    VConnectionScope connection;
    if (connection.isOpen()) {
        QSqlQuery query(connection.db());
        if (query.exec(QStringLiteral("SELECT name FROM ") + CDs::group() + QStringLiteral("_devices ORDER BY name"))) {
            if (query.size() > 0)
                deviceEdit->setEnabled(true);
            while (query.next())
                deviceEdit->addItem(query.value(0).toString());
        }
    }
}

QString CDSearchWidget::searchTable()
{
    return CDs::group() + QStringLiteral("_viewcds");
}

// The device combo has no "any" entry, so it does not narrow the search.
QList<SqlConstraint> CDSearchWidget::constraints()
{
    QList<SqlConstraint> result;
    // Zero means no condition on the count. A value of 3 with mode index 1 gives discs>=? with 3
    // bound.
    if (discsEdit->value() > 0) {
        SqlConstraint discs;
        discs.setConstraint(QStringLiteral("discs") + comparison(discsModeEdit->currentIndex()) + QStringLiteral("?"));
        discs.addBindValue(discsEdit->value());
        result << discs;
    }
    if (m_date.isValid()) {
        SqlConstraint date;
        date.setConstraint(QStringLiteral("publicationDate") + comparison(pubDateModeEdit->currentIndex())
                           + QStringLiteral("?"));
        date.addBindValue(m_date);
        result << date;
    }
    return result;
}

void CDSearchWidget::dateChanged(QDate date)
{
    m_date = date;
}
