#include "books.h"

#include "book.h"
#include "bookedit.h"
#include "booksdb.h"
#include "booksearchwidget.h"
#include "booksmodel.h"

#include <vsetupwizarddb.h>

namespace {

// The key and the display name come from the medium class, in the language
// of the moment, so a language change is followed at once.
// The key never changes, and the models ask for it once per row.
QString bookKey()
{
    static const QString key = Book().group();
    return key;
}

QString bookDisplayName()
{
    Book book;
    return book.name();
}

}

Books::Books(QObject* parent)
{
    setParent(parent);
}

QString Books::group()
{
    return QStringLiteral("books");
}

bool Books::initiate()
{
    return true;
}

bool Books::unload()
{
    return true;
}

QString Books::name() const
{
    return tr("Books");
}

QIcon Books::icon() const
{
    return QIcon();
}

QString Books::description() const
{
    return tr("Plugin is able to handle media of type book");
}

MediaModel* Books::newModel(QString type, VQueryThread* thread)
{
    if (type != bookKey())
        return nullptr;
    return new BooksModel(thread);
}

Medium* Books::newMedium(QString type, VQueryThread* thread)
{
    auto* book = new Book(thread);
    if (book->group() == type)
        return book;
    delete book;
    return nullptr;
}

SearchDetailsWidget* Books::searchWidget(QString type)
{
    if (type != bookKey())
        return nullptr;
    return new BookSearchWidget(nullptr, Qt::WindowFlags());
}

QStringList Books::supportedAttributes(QString)
{
    Book book;
    return book.supportedAttributes();
}

VSettingsModelItem* Books::settingsModelItem()
{
    return nullptr;
}

VSetupWizardObject* Books::wizardObject()
{
    return new VSetupWizardDB(tr("Configure Database of Books"), new BooksDB(nullptr), QStringList(), nullptr);
}

QStringList Books::supportedMaterialTypes()
{
    return QStringList{ bookKey() };
}

bool Books::isSupportedMaterialType(QString type)
{
    return supportedMaterialTypes().contains(type, Qt::CaseSensitive);
}

QStringList Books::translateMaterialType(QString key)
{
    if (key != bookKey())
        return QStringList();
    return QStringList{ bookDisplayName(), tr("All medias which are books") };
}

QString Books::untranslateMaterialType(QString displayName)
{
    if (displayName == bookDisplayName())
        return bookKey();
    return QString();
}
