#include "model/medium.h"
#include "min/manufacturer.h"
#include "min/manufacturermodel.h"
#include "min/mediummin.h"
#include "min/minvalidator.h"

#include <vnetworkaccessmanager.h>
#include <vsqldatabase.h>

#include <QInputDialog>
#include <QMap>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QSqlQuery>
#include <QUrl>

#include <algorithm>

void Medium::setManufacturerByMIN(MediumMIN* min)
{
    if (!min || m_values.keys.manufacturer != 0)
        return;
    QStringList bounds;
    {
        // A validator rescans the plug-ins; it must not outlive the look-up.
        MINValidator validator(nullptr);
        bounds = validator.minMaxPrefixes(min->min(), min->typeName());
    }
    if (bounds.size() != 2 || bounds.at(0).isEmpty() || bounds.at(1).isEmpty())
        return;
    if (bounds.at(1).length() < bounds.at(0).length())
        bounds.swapItemsAt(0, 1);
    const QString& shorter = bounds.at(0);
    const QString& longer = bounds.at(1);

    // The session keeps the default connection; it stays open here.
    VSqlDatabase db = VSqlDatabase::database();
    if (!db.isOpen() && !db.open())
        return;

    unsigned int typeId = min->type();
    if (typeId == 0 && !min->typeName().isEmpty()) {
        // Through a query thread the type id may not have arrived yet.
        QSqlQuery type(db);
        type.prepare(QStringLiteral("SELECT id FROM sorvanite_mintypes WHERE name=?"));
        type.addBindValue(min->typeName());
        if (type.exec() && type.first())
            typeId = type.value(0).toUInt();
    }

    QSqlQuery query(db);
    for (int length = longer.length(); length >= shorter.length(); --length) {
        query.prepare(QStringLiteral("SELECT manus.id, manus.name  FROM sorvanite_manufacturersmins mins,    "
                                     "sorvanite_manufacturers manus  WHERE mins.manufacturersId=manus.id    "
                                     "AND mins.mintypesId=?    AND mins.characteristic LIKE ?"));
        query.addBindValue(typeId);
        query.addBindValue(QStringLiteral("%1%").arg(longer.left(length)));
        if (query.exec() && query.size() == 1 && query.first()) {
            const unsigned int id = query.value(QStringLiteral("id")).toUInt();
            const QString name = query.value(QStringLiteral("name")).toString();
            setManufacturer(id, false);
            setManufacturer(name, false);
            return;
        }
    }

    if (!ManufacturerModel::exchangeAllowed())
        return;
    ManufacturerModel* request = new ManufacturerModel(this);
    ManufacturerModelRootItem* root = new ManufacturerModelRootItem(QStringLiteral("manuserver"));
    request->setRootItem(root);
    ManufacturerModelRootItem* ask = new ManufacturerModelRootItem(QStringLiteral("getmanufacturersbyprefix"), root);
    ask->setPrefix(min->min());
    root->addChild(root->rowCount(), ask);
    if (request->isValidXML()) {
        connect(request, &ManufacturerModel::sendFinished, this, &Medium::loadManufacturerRequestFinished);
        request->send();
    }
}

void Medium::loadManufacturerRequestFinished(ManufacturerModel* model)
{
    if (ManufacturerModel* request = qobject_cast<ManufacturerModel*>(sender()))
        request->deleteLater();
    if (!model)
        return;

    Manufacturer* candidate = ManufacturerModel::chooseManufacturer(
        model->response(), nullptr, tr("Found more than one manufacturer."), tr("Choose:"));
    if (candidate && candidate->rowCount() == 1)
        setManufacturer(candidate->name(), true);
    delete model;
}

void Medium::setImage(QImage image)
{
    keepLoadedBaseline();
    m_values.image = image;
    m_values.imageBytes.clear();
    announceChange();
}

void Medium::setImage(QString url)
{
    // A shop item without a cover address: nothing to fetch, nothing to tell.
    if (url.trimmed().isEmpty())
        return;
    // Its transfer timeout ends a fetch from a server that never answers.
    VNetworkAccessManager* manager = new VNetworkAccessManager(this);
    QNetworkReply* reply = manager->get(QNetworkRequest(QUrl(url)));
    connect(reply, &QNetworkReply::finished, this, &Medium::imageDownloaded);
}

namespace {

// Why a fetched cover was not taken, as the user reads it.
QString coverFailure(const QNetworkReply* reply)
{
    const QString address = reply->url().toDisplayString();
    QString reason;
    if (VNetworkAccessManager::replyTooLarge(reply)) {
        const auto* manager = qobject_cast<const VNetworkAccessManager*>(reply->manager());
        const qint64 limit = manager ? manager->maximumReplySize() : VNetworkAccessManager::defaultMaximumReplySize;
        reason = Medium::tr("It is larger than %1 MB.").arg(limit / (1024 * 1024));
    } else if (VNetworkAccessManager::replyError(reply) == QNetworkReply::TimeoutError) {
        reason = Medium::tr("The server did not answer in time.");
    } else if (const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); status >= 400) {
        const QString phrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        reason = Medium::tr("The server answered %1.").arg(QStringLiteral("%1 %2").arg(status).arg(phrase).trimmed());
    } else {
        reason = reply->errorString();
    }
    return Medium::tr("The cover image at %1 could not be fetched:\n%2").arg(address, reason);
}

}

// Told in passing, not as an error to confirm: a shop search fetches the
// covers of all its offers, and one failing host would otherwise raise a
// message box for each of them.
void Medium::imageDownloaded()
{
    QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    if (reply->error() != QNetworkReply::NoError) {
        tellInformation(coverFailure(reply));
        return;
    }
    const QByteArray bytes = reply->readAll();
    QImage image;
    if (!image.loadFromData(bytes)) {
        tellInformation(tr("The cover image at %1 could not be read as an image.").arg(reply->url().toDisplayString()));
        return;
    }
    keepLoadedBaseline();
    m_values.image = image;
    // JPEG bytes are stored as they came; anything else is encoded once.
    const bool jpeg = bytes.startsWith(QByteArray("\xFF\xD8\xFF", 3));
    m_values.imageBytes = jpeg ? bytes : QByteArray();
    announceChange();
    reply->deleteLater();
}

QByteArray Medium::imageToByteArray() const
{
    return m_values.imageToByteArray();
}
