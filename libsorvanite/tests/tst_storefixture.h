#ifndef TST_STOREFIXTURE_H
#define TST_STOREFIXTURE_H

#include <catalogue.h>
#include <runtimetree.h>
#include <settingssandbox.h>
#include <testdatabase.h>

#include <vfileservice.h>
#include <vsqldatabase.h>

#include <QObject>
#include <QStringList>

#include <memory>
#include "testpaths.h"

// What the store tests share: settings in a sandbox, the runtime tree for the
// schema's MIN types and the file service, and a catalogue with the core
// schema in a database of its own, with a table of store tries that no
// rollback undoes.
class StoreTestBase : public QObject
{
protected:
    std::unique_ptr<SorvTest::SettingsSandbox> settings;
    std::unique_ptr<SorvTest::RuntimeTree::ChdirScope> inRuntime;
    std::unique_ptr<SorvTest::TestDatabase> db;

    // Before the database: the sandbox, the runtime tree and the file service.
    void enterRuntime()
    {
        settings = std::make_unique<SorvTest::SettingsSandbox>();
        inRuntime = std::make_unique<SorvTest::RuntimeTree::ChdirScope>(SorvTest::runtimePath());
        VFileService::setPluginDirectory(SorvTest::runtimePath("/plugins/fileservice"));
        VFileService::reloadServices();
    }
    bool applyCoreSchema(QString& error)
    {
        return SorvTest::applyCoreSchema(error)
            && db->exec(QStringLiteral("CREATE TABLE store_tries (n INT) ENGINE=Aria"), &error);
    }
    void leaveRuntime()
    {
        VSqlDatabase::database().close();
        db.reset();
        inRuntime.reset();
    }

    int count(const QString& sql) const { return db->scalar(sql).toInt(); }
    QStringList column(const QString& sql) const { return db->column(sql); }
};

#endif
