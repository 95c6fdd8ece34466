/*
 * Feeds the generic name editor with the genres table and its dialog texts; both constructors hand
 * them to setup(), one with an empty preset and one with the given name.
 */
#include "widgets/editgenres.h"

EditGenres::EditGenres(QWidget* parent, Qt::WindowFlags f)
    : NameDescEditor(parent, f)
{
    setup(catalogue(), QString());
}

EditGenres::EditGenres(QString name, QWidget* parent, Qt::WindowFlags f)
    : NameDescEditor(parent, f)
{
    setup(catalogue(), name);
}

NameDescEditor::Catalogue EditGenres::catalogue() const
{
    Catalogue texts;
    texts.objectName = QStringLiteral("editGenres");
    texts.table = QStringLiteral("sorvanite_genres");
    texts.windowTitle = tr("Add / Edit Genres");
    texts.listCaption = tr("Existing Genres");
    // The numbered placeholders stay in the texts here; nothing in this class fills them.
    texts.noSelection = tr("Please select a genres or press %1 to abort");
    texts.emptyName = tr("An empty name is not allowed!");
    texts.noConnection = tr("Could not connect to database");
    texts.storeFailed = tr("Could not add or update genres %1\nError: %2");
    return texts;
}
