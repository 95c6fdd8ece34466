#ifndef PROJECT_H
#define PROJECT_H

#include "model/storedrow.h"

#include <vunsurecommit.h>

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSqlRecord>
#include <QString>

class MediaModel;
class Medium;
class VStoreAttempt;

// One project of a user: its media with a comment each, an optional result
// medium and a description. Reads and writes itself synchronously over the
// default connection. A store tells its failures through its text; that an
// earlier store whose answer was lost proved stored, or not, it tells through
// information().
//
// The same project may be saved from another program meanwhile (the same
// login at another machine). A store writes only what was changed here
// since the project was loaded or last stored: a field or comment changed
// only elsewhere stays as stored and is taken here; one changed here and
// elsewhere differently, or a project or medium removed elsewhere while
// changed here, refuses the whole save.
class Project : public QObject
{
    Q_OBJECT

public:
    explicit Project(QObject* parent = nullptr);
    ~Project() override;

    unsigned int id() const { return m_id; }
    QString name() const { return m_name; }
    unsigned int usersId() const { return m_usersId; }
    Medium* resultMedium() const { return m_resultMedium; }
    QString description() const { return m_description; }
    MediaModel* materials() const { return m_materials; }
    // Null when the medium has no comment yet.
    QString comment(Medium* medium) const;

    void setId(unsigned int id);
    void setUsersId(unsigned int id);
    void setName(QString name);
    void setDescription(QString description);
    void setComment(Medium* medium, QString comment);
    // The project owns the medium from now on; a replaced result medium
    // lives until the project goes.
    void setResultMedium(Medium* medium);
    void setResultMedium(QSqlRecord record);
    void setResultMedium(unsigned int id);
    void addMaterial(Medium* medium);
    Medium* addMaterial(QSqlRecord record);

    bool load(QSqlRecord record);
    bool addMaterials();
    bool store(QString* error);

    bool operator==(const Project& other) const;
    bool operator!=(const Project& other) const { return !(*this == other); }

signals:
    void error(QString message);
    void warning(QString message);
    void information(QString message);
    void changed(Project* project);

private:
    void replaceResult(Medium* medium);
    // The project's row as a store binds it, each field labelled as the
    // projects window shows it.
    QList<RowField> rowFields() const;
    bool storeRow(VStoreAttempt& attempt);
    bool storeMaterials(VStoreAttempt& attempt);

    unsigned int m_id = 0;
    unsigned int m_usersId = 0;
    QString m_name;
    QString m_description;
    Medium* m_resultMedium = nullptr;
    MediaModel* m_materials = nullptr;
    QMap<Medium*, QString> m_comments;
    // Replaced result media: a caller may still show them, so they go with the project.
    QList<Medium*> m_retiredResults;
    // A store whose commit went unanswered, until the server tells.
    VUnsureCommit m_unsureCommit;
    // The row as loaded or last stored here.
    RowBaseline m_baseline;
    // Each medium's comment as loaded or last stored here, by the medium's
    // id; a medium without one had no row in the project then.
    QHash<unsigned int, QString> m_storedComments;
};

#endif
