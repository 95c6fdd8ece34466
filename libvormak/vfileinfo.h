#ifndef VFILEINFO_H
#define VFILEINFO_H

#include "vormak_global.h"

#include <QMetaType>
#include <QString>

// What a file service knows of one file. The id is the service's key for the
// file; an info without an id describes no file.
class LIBVORMAK_EXPORT VFileInfo
{
public:
    VFileInfo();

    QString id() const;
    void setId(const QString& id);
    QString name() const;
    void setName(const QString& name);
    quint64 size() const;
    void setSize(quint64 size);
    QString serviceId() const;
    void setServiceId(const QString& serviceId);

    bool isValid() const;

    // Two infos name the same file when their ids agree.
    bool operator==(const VFileInfo& other) const;
    bool operator==(const QString& id) const;
    bool operator!=(const VFileInfo& other) const;
    bool operator!=(const QString& id) const;

private:
    QString m_id;
    QString m_name;
    quint64 m_size = 0;
    QString m_serviceId;
};

Q_DECLARE_METATYPE(VFileInfo)

#endif
