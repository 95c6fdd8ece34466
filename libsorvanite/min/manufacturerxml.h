#ifndef MANUFACTURERXML_H
#define MANUFACTURERXML_H

#include <QDomDocument>
#include <QDomElement>
#include <QString>

// The manufacturer server's XML, read and written alike by the manufacturer,
// the models that ask the server and the reply's reader.
namespace ManufacturerXml {

// A number the server left out or garbled counts as none.
inline unsigned int readUnsigned(const QString& text)
{
    bool ok = false;
    const unsigned int value = text.toUInt(&ok);
    return ok ? value : 0;
}

inline void appendText(QDomElement& parent, const QString& tag, const QString& text)
{
    QDomDocument document = parent.ownerDocument();
    QDomElement element = document.createElement(tag);
    element.appendChild(document.createTextNode(text));
    parent.appendChild(element);
}

}

#endif
