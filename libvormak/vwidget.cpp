/*
 * Base answers for the document hooks: no action, a filter for all files, and false from each hook
 * that would act on a document, so a subclass overrides just those it supports.
 */
#include "vwidget.h"
#include "vforwarding_p.h"

VWidget::VWidget(QWidget* parent, Qt::WindowFlags f)
    : QWidget(parent, f)
{
    Vormak::registerMetaTypes();
}

int VWidget::enableActions() { return Vormak::NoAction; }
QString VWidget::fileFilters(Vormak::FileFilter) { return tr("All Files (*)"); }
// The error text stays as the caller passed it.
bool VWidget::load(QFile*, QString&) { return false; }
bool VWidget::save(QFile*, QString&) { return false; }
bool VWidget::fileNew(QString&) { return false; }
bool VWidget::print(QString&) { return false; }
bool VWidget::undo(QString&) { return false; }
bool VWidget::redo(QString&) { return false; }
bool VWidget::cut(QString&) { return false; }
bool VWidget::copy(QString&) { return false; }
bool VWidget::paste(QString&) { return false; }
bool VWidget::reload(QString&) { return false; }

VORMAK_FORWARDING_SLOTS(VWidget)
