/*
 * Keeps the raw arguments and the declared options apart and joins them only in parse(), which the
 * query methods run afresh on each call. An option added late therefore changes how the same
 * arguments are read. A declaration decides whether the following word is an option's value or a
 * positional argument. Values are filed under the long name, and the declared default comes in
 * only when the option was not given.
 */
#include "vcmdlineargs.h"
#include "vcmdlineoption.h"

#include <QFileInfo>

VCmdLineArgs::VCmdLineArgs() = default;

VCmdLineArgs::~VCmdLineArgs()
{
    qDeleteAll(m_options);
}

bool VCmdLineArgs::init(int argc, char** argv)
{
    m_arguments.clear();
    if (argc < 1 || !argv)
        return false;
    // A null entry becomes an empty string, so the positions of the other arguments stay the same.
    for (int i = 0; i < argc; ++i)
        m_arguments.append(argv[i] ? QString::fromLocal8Bit(argv[i]) : QString());
    return true;
}

void VCmdLineArgs::add(VCmdLineOption* option)
{
    // The duplicate check also protects the destructor, which would otherwise delete the same
    // option twice.
    if (option && !m_options.contains(option))
        m_options.append(option);
}

QList<VCmdLineOption*> VCmdLineArgs::options() const
{
    return m_options;
}

const VCmdLineOption* VCmdLineArgs::byName(const QString& name) const
{
    // A later declaration of the same name wins, like a later value does.
    for (int i = m_options.size() - 1; i >= 0; --i)
        if (m_options.at(i)->name() == name)
            return m_options.at(i);
    return nullptr;
}

const VCmdLineOption* VCmdLineArgs::byShortName(const QString& shortName) const
{
    // Options without a short name are passed over, so an empty search text never matches them.
    for (int i = m_options.size() - 1; i >= 0; --i)
        if (!m_options.at(i)->shortName().isEmpty() && m_options.at(i)->shortName() == shortName)
            return m_options.at(i);
    return nullptr;
}

// The word after option `i` is its value; a value option at the very end is
// set, with an empty value. The last argument names the part, so an option
// that gets only that one is noted as having none of its own.
QString VCmdLineArgs::takeValue(int& i, int n, const QString& option, Parsed& p) const
{
    // With "prog --user part", i is 1 and n is 3, so 1 + 2 >= 3 notes "--user", though "part" is
    // still taken as its value. With "prog --user bob part", n is 4 and nothing is noted. Only the
    // first such option is kept.
    if (i + 2 >= n && p.withoutValue.isEmpty())
        p.withoutValue = option;
    return i + 1 < n ? m_arguments.at(++i) : QString();
}

VCmdLineArgs::Parsed VCmdLineArgs::parse() const
{
    Parsed p;
    const int n = m_arguments.size();
    bool optionsEnded = false;
    // Starts at 1, since entry 0 is the program's own path.
    for (int i = 1; i < n; ++i) {
        const QString& arg = m_arguments.at(i);
        if (optionsEnded) {
            p.positional.append(arg);
        } else if (arg == QLatin1String("--")) {
            optionsEnded = true;
        } else if (arg.startsWith(QLatin1String("--"))) {
            const QString body = arg.mid(2);
            // Only the first equals sign splits: "--filter=a=b" gives the key "filter" and the
            // value "a=b".
            const int eq = body.indexOf(QLatin1Char('='));
            const QString key = eq < 0 ? body : body.left(eq);
            if (key.isEmpty())
                continue;
            if (eq >= 0) {
                p.values.insert(key, body.mid(eq + 1));
                continue;
            }
            // An undeclared long option is stored with an empty value, so isSet() finds it. The
            // word after it is not consumed and is read on its own in the next round.
            const VCmdLineOption* option = byName(key);
            if (option && option->takesValue())
                p.values.insert(key, takeValue(i, n, arg, p));
            else
                p.values.insert(key, QString());
        } else if (arg.size() > 1 && arg.startsWith(QLatin1Char('-'))) {
            const VCmdLineOption* option = byShortName(arg.mid(1));
            if (!option)
                continue;
            // Filed under the long name, so "-u" and "--user" share one entry and the later of the
            // two wins. A lone "-" does not get here but counts as positional.
            p.values.insert(option->name(), option->takesValue() ? takeValue(i, n, arg, p) : QString());
        } else {
            p.positional.append(arg);
        }
    }
    return p;
}

bool VCmdLineArgs::isSet(const QString& name) const
{
    return parse().values.contains(name);
}

QString VCmdLineArgs::getOption(const QString& name) const
{
    const Parsed p = parse();
    const auto it = p.values.constFind(name);
    // A value that was given wins even when it is empty; the default is for options that do not
    // occur at all.
    if (it != p.values.constEnd())
        return it.value();
    const VCmdLineOption* option = byName(name);
    return option ? option->defaultValue() : QString();
}

QStringList VCmdLineArgs::arguments() const
{
    return m_arguments;
}

QStringList VCmdLineArgs::positionalArguments() const
{
    return parse().positional;
}

QString VCmdLineArgs::optionWithoutValue() const
{
    return parse().withoutValue;
}

QString VCmdLineArgs::usage() const
{
    const QString program = m_arguments.isEmpty() ? QString() : QFileInfo(m_arguments.first()).fileName();
    QString text = tr("Usage: %1 [options] <part>").arg(program) + QLatin1Char('\n');
    if (m_options.isEmpty())
        return text;

    // Two passes: the first builds the option column and finds its widest entry, the second pads
    // to that width plus two, so the descriptions line up.
    QStringList heads;
    int width = 0;
    for (const VCmdLineOption* option : m_options) {
        QString head = option->shortName().isEmpty()
            ? QStringLiteral("    ")
            : QStringLiteral("-%1, ").arg(option->shortName());
        head += QStringLiteral("--") + option->name();
        // Everything after the first blank is the value markup: "[user] <argument>" with the short
        // name "u" gives "-u, --user <argument>".
        const QString rest = option->longName().trimmed().section(QLatin1Char(' '), 1).trimmed();
        if (!rest.isEmpty())
            head += QLatin1Char(' ') + rest;
        width = qMax(width, head.size());
        heads.append(head);
    }
    text += tr("Options:") + QLatin1Char('\n');
    for (int i = 0; i < m_options.size(); ++i) {
        text += QStringLiteral("  ") + heads.at(i).leftJustified(width + 2)
              + m_options.at(i)->description() + QLatin1Char('\n');
    }
    return text;
}
