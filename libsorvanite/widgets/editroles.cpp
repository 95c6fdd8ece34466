/*
 * Sets up the generic name and description editor for the roles table; both constructors only pass
 * catalogue() to setup(), with or without a preset name.
 */
#include "widgets/editroles.h"

EditRoles::EditRoles(QWidget* parent, Qt::WindowFlags f)
    : NameDescEditor(parent, f)
{
    setup(catalogue(), QString());
}

EditRoles::EditRoles(QString name, QWidget* parent, Qt::WindowFlags f)
    : NameDescEditor(parent, f)
{
    setup(catalogue(), name);
}

NameDescEditor::Catalogue EditRoles::catalogue() const
{
    Catalogue texts;
    texts.objectName = QStringLiteral("editRoles");
    texts.table = QStringLiteral("sorvanite_materialpersonsroles");
    texts.windowTitle = tr("Add / Edit Roles");
    texts.noSelection = tr("Please select a role or press %1 to abort");
    texts.emptyName = tr("An empty name is not allowed!");
    texts.noConnection = tr("Could not connect to database");
    // The placeholders are kept for later: %1 is the role's name, %2 the error text.
    texts.storeFailed = tr("Could not create or update role %1\nError: %2");
    return texts;
}
