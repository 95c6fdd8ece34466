/*
 * Recognises, checks, completes and converts identification numbers by handing them to plug-ins,
 * each of which names the type it handles. Given a type name, the methods work with the first
 * plug-in of that name. Without one, the type is inferred first: type() takes the first plug-in
 * that claims the number, while possibleTypes() gathers all that could still apply, as for a
 * number being typed. The private judge() compares a number with what its plug-in would make of
 * it, and both completion() and expectedCheck() build on that verdict. Unknown types and unusable
 * numbers give empty results.
 */
#include "min/minvalidator.h"

#include "model/minvalidatorplugin.h"
#include "model/vpluginloader.h"

#include <vmodulelistwidgetitem.h>

#include <QAtomicInt>

namespace {
// Atomic, so that validators created and destroyed on different threads are still counted
// correctly.
QAtomicInt liveValidators;
}

MINValidator::MINValidator(QObject* parent)
    : QValidator(parent)
{
    liveValidators.ref();
    // Loading also fills the protocol rows, which stay owned by this object until loadProtocol
    // hands them out.
    m_plugins = VPluginLoader<MINValidatorPlugin>::loadPlugins(QStringLiteral("./plugins/minvalidator"), m_protocol);
    collectTypes();
}

MINValidator::MINValidator(const QList<MINValidatorPlugin*>& plugins, QObject* parent)
    : QValidator(parent)
    , m_plugins(plugins)
{
    liveValidators.ref();
    collectTypes();
}

MINValidator::~MINValidator()
{
    liveValidators.deref();
    // Plug-in instances live for the process; only untaken rows are ours.
    if (!m_protocolTaken)
        qDeleteAll(m_protocol);
}

int MINValidator::instanceCount()
{
    return liveValidators.loadAcquire();
}

void MINValidator::collectTypes()
{
    for (const MINValidatorPlugin* plugin : qAsConst(m_plugins)) {
        const QString name = plugin->type();
        // Several plug-ins may report the same type; it is listed once, at the position of the
        // first.
        if (!m_types.contains(name))
            m_types.append(name);
    }
}

MINValidatorPlugin* MINValidator::pluginOf(const QString& type) const
{
    for (MINValidatorPlugin* plugin : m_plugins) {
        // The order of loading decides between plug-ins of the same type, and lookups by name
        // reach only the first.
        if (plugin->type() == type)
            return plugin;
    }
    return nullptr;
}

QStringList MINValidator::supportedTypes() const
{
    return m_types;
}

bool MINValidator::isSupported(const QString& type) const
{
    return pluginOf(type) != nullptr;
}

QString MINValidator::descriptionToType(const QString& type) const
{
    const MINValidatorPlugin* plugin = pluginOf(type);
    return plugin ? plugin->description() : QString();
}

QList<VModuleListWidgetItem*> MINValidator::loadProtocol()
{
    // From here on the caller owns the rows, and the destructor leaves them alone.
    m_protocolTaken = true;
    return m_protocol;
}

void MINValidator::unloadPlugins()
{
    while (!m_plugins.isEmpty()) {
        MINValidatorPlugin* plugin = m_plugins.first();
        m_plugins.removeAll(plugin);
        // The name is fetched while the plug-in still exists, because the matching protocol rows
        // are found by it.
        const QString name = plugin->type();
        // Walking backwards keeps the remaining positions right while rows are taken out.
        for (int i = m_protocol.size() - 1; i >= 0; --i) {
            if (m_protocol.at(i)->name() == name)
                delete m_protocol.takeAt(i);
        }
        delete plugin;
    }
}

QValidator::State MINValidator::validate(QString& input, int& pos) const
{
    Q_UNUSED(pos)
    if (isValid(input))
        return Acceptable;
    // A line edit refuses input that is Invalid, so a number that some type could still accept has
    // to be Intermediate for typing to go on.
    return possibleTypes(input).isEmpty() ? Invalid : Intermediate;
}

void MINValidator::fixup(QString& input) const
{
    // An empty completion means that the number is already valid or that no single type settles
    // it; the input then stays as typed.
    const QString completed = completion(input);
    if (!completed.isEmpty())
        input = completed;
}

// Tells a missing check character from a wrong one. If strip gives "12345" and validate "123457",
// the check is lacking; if strip gives "123450" instead, only the last character differs and the
// check is wrong. The text from validate is passed out only when neither result is empty and the
// number was not valid.
MINValidator::Typed MINValidator::judge(const MINValidatorPlugin* plugin, const QString& min, QString* judged)
{
    if (plugin->isValid(min))
        return Typed::Valid;
    const QString stripped = plugin->strip(min);
    const QString validated = plugin->validate(min);
    if (validated.isEmpty() || stripped.isEmpty())
        return Typed::Unknown;
    if (judged)
        *judged = validated;
    if (validated.size() == stripped.size() + 1 && validated.startsWith(stripped))
        return Typed::LacksCheck;
    if (validated.size() == stripped.size() && validated.left(validated.size() - 1) == stripped.left(stripped.size() - 1))
        return Typed::WrongCheck;
    return Typed::Unknown;
}

QString MINValidator::completion(const QString& min, QString* type) const
{
    QString completed;
    QString completedType;
    for (const QString& name : possibleTypes(min)) {
        const MINValidatorPlugin* plugin = pluginOf(name);
        if (!plugin)
            continue;
        QString judged;
        switch (judge(plugin, min, &judged)) {
        case Typed::Valid:
            // A number valid for one possible type needs nothing added, even if another type had
            // offered a completion before. The type argument is left untouched on this way out.
            return QString();
        case Typed::LacksCheck:
            // Two types that would complete it differently leave it open.
            if (!completedType.isEmpty() && completedType != name)
                return QString();
            completed = judged;
            completedType = name;
            break;
        default:
            break;
        }
    }
    // Set to an empty string when no possible type lacks just its check character.
    if (type)
        *type = completedType;
    return completed;
}

QString MINValidator::expectedCheck(const QString& min, const QString& type) const
{
    // A given type is judged alone, so the number being valid as some other type does not hide its
    // wrong check character.
    if (!type.isEmpty()) {
        const MINValidatorPlugin* plugin = pluginOf(type);
        QString judged;
        if (plugin && judge(plugin, min, &judged) == Typed::WrongCheck)
            return judged.right(1);
        return QString();
    }
    QString expected;
    for (const QString& name : possibleTypes(min)) {
        const MINValidatorPlugin* plugin = pluginOf(name);
        if (!plugin)
            continue;
        QString judged;
        switch (judge(plugin, min, &judged)) {
        case Typed::Valid:
        case Typed::LacksCheck:
            // Without a type, one possible type that accepts the number, or merely lacks its check
            // character, outweighs the types that find it wrong.
            return QString();
        case Typed::WrongCheck:
            // Later types may expect another character; the first one found is kept.
            if (expected.isEmpty())
                expected = judged.right(1);
            break;
        default:
            break;
        }
    }
    return expected;
}

QString MINValidator::type(const QString& min) const
{
    for (const MINValidatorPlugin* plugin : m_plugins) {
        if (plugin->isType(min))
            return plugin->type();
    }
    return QString();
}

QStringList MINValidator::possibleTypes(const QString& min) const
{
    QStringList types;
    for (const MINValidatorPlugin* plugin : m_plugins) {
        if (plugin->mayType(min))
            types.append(plugin->type());
    }
    return types;
}

bool MINValidator::isValid(const QString& min, const QString& type) const
{
    const QString name = type.isEmpty() ? this->type(min) : type;
    const MINValidatorPlugin* plugin = name.isEmpty() ? nullptr : pluginOf(name);
    return plugin && plugin->isValid(min);
}

QString MINValidator::validate(const QString& min, const QString& type) const
{
    QString name = type;
    if (name.isEmpty()) {
        // Completing without a type is only safe when one type is possible.
        const QStringList types = possibleTypes(min);
        if (types.size() != 1)
            return QString();
        name = types.first();
    }
    const MINValidatorPlugin* plugin = pluginOf(name);
    return plugin ? plugin->validate(min) : QString();
}

QString MINValidator::convert(const QString& min, const QString& toType, const QString& fromType) const
{
    if (toType.isEmpty())
        return QString();
    const QString from = fromType.isEmpty() ? type(min) : fromType;
    if (from.isEmpty())
        return QString();
    // A plug-in that yields no usable result does not end the search, as another one of the same
    // source type may still convert the number.
    for (const MINValidatorPlugin* plugin : m_plugins) {
        if (!plugin->canConvert(toType) || plugin->type() != from)
            continue;
        QString result = plugin->convert(min, toType);
        if (result.isEmpty())
            continue;
        // The source plug-in leaves the check character to the target type.
        result = validate(result, toType);
        // The target type has the last word: without a plug-in for it, validate gives nothing and
        // the conversion comes out empty.
        if (!result.isEmpty() && isValid(result, toType))
            return result;
    }
    return QString();
}

QString MINValidator::strip(const QString& min, const QString& type) const
{
    const QString name = type.isEmpty() ? this->type(min) : type;
    const MINValidatorPlugin* plugin = name.isEmpty() ? nullptr : pluginOf(name);
    return plugin ? plugin->strip(min) : QString();
}

QStringList MINValidator::commonPrefixes(const QStringList& mins, const QString& type) const
{
    QString name = type;
    if (name.isEmpty()) {
        // Untyped numbers before the first typed one are passed over; after
        // it, any other type (or none) means the list is not of one type.
        for (const QString& min : mins) {
            const QString found = this->type(min);
            // For types none, A, A the list counts as A; for A, none, A it is given up at the
            // second number.
            if (name.isEmpty())
                name = found;
            else if (found != name)
                return QStringList();
        }
        if (name.isEmpty())
            return QStringList();
    }
    const MINValidatorPlugin* plugin = pluginOf(name);
    if (!plugin)
        return QStringList();

    // Invalid numbers leave the list, valid ones are stripped. Replacing each
    // number at its first occurrence, as a walk over the list would, gives the
    // same list: a stripped number is its own strip.
    QStringList cleaned;
    cleaned.reserve(mins.size());
    for (const QString& min : mins) {
        if (plugin->isValid(min))
            cleaned.append(plugin->strip(min));
    }
    // Numbers that differ only in what strip removes are equal by now and count once, so two
    // spellings of one number leave too few to compare.
    cleaned.removeDuplicates();
    if (cleaned.size() < 2)
        return QStringList();
    return plugin->commonPrefixes(cleaned);
}

QStringList MINValidator::minMaxPrefixes(const QString& min, const QString& type) const
{
    const QString name = type.isEmpty() ? this->type(min) : type;
    const MINValidatorPlugin* plugin = name.isEmpty() ? nullptr : pluginOf(name);
    // The check comes before stripping, so a number that is not valid for the type yields no
    // prefixes.
    if (!plugin || !plugin->isValid(min))
        return QStringList();
    // Prefixes are looked up among stored digits, so separators must go.
    return plugin->minMaxPrefixes(plugin->strip(min));
}
