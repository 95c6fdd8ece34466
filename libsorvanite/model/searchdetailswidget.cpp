/*
 * Passes a slot call on as startSearch() and closes the form on destruction.
 */
#include "model/searchdetailswidget.h"

SearchDetailsWidget::SearchDetailsWidget(QWidget* parent, Qt::WindowFlags flags)
    : VWidget(parent, flags)
{
}

SearchDetailsWidget::~SearchDetailsWidget()
{
    close();
}

void SearchDetailsWidget::startSearchByPass()
{
    emit startSearch();
}
