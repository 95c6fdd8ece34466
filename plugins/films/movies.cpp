/*
 * Answers the host's questions about movies and makes the objects it asks for: models, media, the
 * search form and the schema wizard. Two strings must be kept apart here: Movies::group() is the
 * prefix of the tables, while the material type that requests are compared with comes from a
 * Movie's own group(). A request for another type gets a null pointer or an empty result from the
 * factory and translation methods that check it.
 */
#include "movies.h"

#include "editdevices.h"
#include "movie.h"
#include "moviesdb.h"
#include "moviesearchwidget.h"
#include "moviesmodel.h"

#include <vsetupwizarddb.h>

#include <QAction>

#include <memory>

namespace {

// The one material type is the group of a movie; no copy of it is kept, so
// the medium class stays the only place that names it.
std::unique_ptr<Movie> prototype()
{
    return std::make_unique<Movie>(nullptr, nullptr);
}

// A movie looks its material type up when it is made; the key never changes,
// and the models ask for it once per row.
QString movieKey()
{
    // Built on the first call and kept, so later calls do not make another Movie just to read its
    // key.
    static const QString key = prototype()->group();
    return key;
}

}

Movies::Movies(QObject* parent)
    : MediaPlugin()
{
    setParent(parent);
}

QString Movies::group()
{
    return QStringLiteral("movies");
}

QString Movies::myName()
{
    return tr("Movie");
}

bool Movies::initiate()
{
    QAction* action = new QAction(tr("Movie Devices"), this);
    action->setObjectName(QStringLiteral("editDevicesAction"));
    connect(action, SIGNAL(triggered(bool)), this, SLOT(showEditDevices()));
    // The action is handed over by signal, so the receiver must be connected before initiate runs
    // or the menu entry is lost.
    emit addAction(action, QStringLiteral("fileMenu"), QStringLiteral("fileMenuSeperatorBeforeExit"));
    return true;
}

bool Movies::unload()
{
    return true;
}

QString Movies::name() const
{
    return tr("Movie");
}

QIcon Movies::icon() const
{
    return QIcon();
}

QString Movies::description() const
{
    return tr("Plugin is able to handle media Movies");
}

MediaModel* Movies::newModel(QString type, VQueryThread* thread)
{
    if (type != movieKey())
        return nullptr;
    return new MoviesModel(thread, this);
}

Medium* Movies::newMedium(QString type, VQueryThread* thread)
{
    // The type is known only from a finished movie, so one is made first and deleted again if it
    // does not match. The movie returned has no parent.
    Movie* movie = new Movie(thread, nullptr);
    if (movie->group() == type)
        return movie;
    delete movie;
    return nullptr;
}

SearchDetailsWidget* Movies::searchWidget(QString)
{
    return new MovieSearchWidget(nullptr, Qt::WindowFlags());
}

QStringList Movies::supportedAttributes(QString type)
{
    if (type != movieKey())
        return QStringList();
    return prototype()->supportedAttributes();
}

VSettingsModelItem* Movies::settingsModelItem()
{
    return nullptr;
}

VSetupWizardObject* Movies::wizardObject()
{
    MoviesDB* schema = new MoviesDB(nullptr);
    return new VSetupWizardDB(tr("Configure Database of Movies"), schema, QStringList(), this);
}

QStringList Movies::supportedMaterialTypes()
{
    return QStringList{ movieKey() };
}

bool Movies::isSupportedMaterialType(QString type)
{
    return supportedMaterialTypes().contains(type, Qt::CaseSensitive);
}

QStringList Movies::translateMaterialType(QString key)
{
    if (key != movieKey())
        return QStringList();
    return QStringList{ prototype()->name(), tr("Movies") };
}

QString Movies::untranslateMaterialType(QString text)
{
    // The way back from translateMaterialType, for the singular name only: the plural that method
    // also returns is not recognised here.
    const auto movie = prototype();
    if (text == movie->name())
        return movie->group();
    return QString();
}

void Movies::showEditDevices()
{
    EditDevices* dialog = new EditDevices(group(), nullptr, Qt::WindowFlags());
    connectByPass(this, dialog);
    dialog->exec();
    delete dialog;
}
