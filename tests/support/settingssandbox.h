#ifndef SORVTEST_SETTINGSSANDBOX_H
#define SORVTEST_SETTINGSSANDBOX_H

#include <QTemporaryDir>

namespace SorvTest {

// Points every QSettings scope and format at a temporary folder for the
// lifetime of the object, and sets test application names.
class SettingsSandbox
{
public:
    explicit SettingsSandbox(const QString& application = QStringLiteral("sorvtest"));
    ~SettingsSandbox();
    QString path() const { return m_dir.path(); }
    // Forgets every key written so far.
    void clear();

private:
    QTemporaryDir m_dir;
};

}

#endif
