#ifndef VCMDLINEARGS_H
#define VCMDLINEARGS_H

#include "vormak_global.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QStringList>

class VCmdLineOption;

// The program's command line. Options are matched only when asked for, so
// they may be added after init(). Accepted forms: "--name value",
// "--name=value" and "-s value"; the last occurrence wins; options nobody
// declared are skipped, so toolkit options such as "-platform x" pass.
class LIBVORMAK_EXPORT VCmdLineArgs
{
    Q_DECLARE_TR_FUNCTIONS(VCmdLineArgs)
public:
    VCmdLineArgs();
    ~VCmdLineArgs();

    // False only for an empty argument vector.
    bool init(int argc, char** argv);
    // Takes ownership.
    void add(VCmdLineOption* option);
    QList<VCmdLineOption*> options() const;

    // True also when the option was given with an empty value.
    bool isSet(const QString& name) const;
    // The last value given, else the option's default.
    QString getOption(const QString& name) const;
    // Every argument, the program's own path first.
    QStringList arguments() const;
    // Arguments that are neither options nor option values, in order.
    QStringList positionalArguments() const;
    // An option, as written, that takes a value but has none of its own: it
    // stands last, or only the last argument follows it, and that one names
    // the part. Empty when every such option has its value.
    QString optionWithoutValue() const;
    QString usage() const;

private:
    struct Parsed
    {
        QHash<QString, QString> values;
        QStringList positional;
        QString withoutValue;
    };
    Parsed parse() const;
    QString takeValue(int& i, int n, const QString& option, Parsed& p) const;
    const VCmdLineOption* byName(const QString& name) const;
    const VCmdLineOption* byShortName(const QString& shortName) const;

    QStringList m_arguments;
    QList<VCmdLineOption*> m_options;

    Q_DISABLE_COPY(VCmdLineArgs)
};

#endif
