#ifndef VMODULELISTWIDGETITEM_H
#define VMODULELISTWIDGETITEM_H

#include "vormak_global.h"

#include <QListWidgetItem>

// One row of a plug-in load protocol. Rows may be made on worker threads, so
// nothing GUI-bound (icons, brushes) is created before data() is asked for.
class LIBVORMAK_EXPORT VModuleListWidgetItem : public QListWidgetItem
{
public:
    explicit VModuleListWidgetItem(QListWidget* list = nullptr, int type = Type);

    void setFile(const QString& absolutePath);
    QString file() const;
    void setStatus(bool loaded);
    bool status() const;
    void setErrorMessage(const QString& message);
    QString errorMessage() const;

    // Reads the Qt properties "name", "description" and "version" when present.
    void extractFromPlugin(QObject* instance);
    QString name() const;
    QString description() const;
    QString version() const;

    QVariant data(int role) const override;

private:
    QString m_file;
    QString m_error;
    QString m_name;
    QString m_description;
    QString m_version;
    bool m_status = false;
};

#endif
