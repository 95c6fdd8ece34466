#ifndef MANUFACTURERREPLY_H
#define MANUFACTURERREPLY_H

#include "model/sorvanite_global.h"

#include <vxmlguard.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QHash>
#include <QIODevice>
#include <QPointer>
#include <QString>
#include <QVector>
#include <QXmlStreamReader>

class Manufacturer;
class ManufacturerModelRootItem;
class VXmlItem;

// Reads a manufacturer server's reply into its item tree as a stream,
// without a DOM: a reply of hundreds of thousands of prefixes costs little
// more than its items, and the reading can be done a slice at a time, so the
// thread that reads it keeps serving its events. What it takes is what the
// protocol's schema allows of a "response" document; element names are
// compared without case, as the items read them.
class LIBSORVANITE_EXPORT ManufacturerReply
{
    Q_DECLARE_TR_FUNCTIONS(ManufacturerReply)
public:
    // Far above the protocol's own depth; the reader needs no stack for it,
    // the limit only ends a hostile document early.
    static constexpr int maximumDepth = VXmlGuard::maximumDepth;
    // A reply of 400,000 prefixes takes some 16.2 MB (about 40 bytes each).
    static constexpr qint64 maximumSize = 20 * 1024 * 1024;

    explicit ManufacturerReply(const QByteArray& body);
    // Reads the body from the device, which must stay until the reply is
    // read; a finished network reply, say.
    explicit ManufacturerReply(QIODevice* device);
    QIODevice* device() const { return m_device; }
    ~ManufacturerReply();
    ManufacturerReply(const ManufacturerReply&) = delete;
    ManufacturerReply& operator=(const ManufacturerReply&) = delete;

    // Reads on for about `budgetMs` (all of it when negative); true once the
    // reply is read or refused.
    bool read(int budgetMs = -1);
    bool isRead() const { return m_done; }
    // Empty when the reply was taken.
    QString error() const { return m_error; }
    // The "manuserver" item with its response, once read without error; the
    // caller owns it.
    VXmlItem* takeRoot();

private:
    enum Place { Top, Server, Response, InManufacturer, Street };
    enum Field { NoField, Result, Message, Name, City, Country, Email, Phone, Fax, Id, Relevance, Zip,
                 PostOfficeBox, Website, Prefix, StreetName, StreetNumber, Ignored };

    void startElement();
    void endElement();
    void endField();
    void refuse();
    void finish();
    bool feed();

    QByteArray m_body;
    int m_fed = 0;
    QPointer<QIODevice> m_device;
    QXmlStreamReader m_reader;
    QVector<Place> m_places;
    int m_depth = 0;
    bool m_rootClosed = false;
    Field m_field = NoField;
    int m_fieldDepth = 0;
    QString m_text;
    QString m_prefixType;
    bool m_streetNamed = false;
    bool m_streetNumbered = false;
    bool m_structureRefused = false;
    bool m_done = false;
    QString m_error;
    VXmlItem* m_root = nullptr;
    ManufacturerModelRootItem* m_response = nullptr;
    Manufacturer* m_manufacturer = nullptr;
    // One copy of each type name for all the prefixes of that type.
    QHash<QString, QString> m_types;
};

#endif
