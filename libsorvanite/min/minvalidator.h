#ifndef MINVALIDATOR_H
#define MINVALIDATOR_H

#include "model/sorvanite_global.h"

#include <QList>
#include <QStringList>
#include <QValidator>

class MINValidatorPlugin;
class VModuleListWidgetItem;

// The one entry point to knowledge about identification numbers. It knows no
// number type itself: every question goes to the validator plug-in of the
// type, chosen by the type's name. Usable directly as a line edit validator.
class LIBSORVANITE_EXPORT MINValidator : public QValidator
{
    Q_OBJECT

public:
    // Scans "./plugins/minvalidator" anew on every construction.
    explicit MINValidator(QObject* parent = nullptr);
    explicit MINValidator(const QList<MINValidatorPlugin*>& plugins, QObject* parent = nullptr);
    ~MINValidator() override;

    // The number of validators alive in the process.
    static int instanceCount();

    QStringList supportedTypes() const;
    bool isSupported(const QString& type) const;
    QString descriptionToType(const QString& type) const;
    // Hands the rows of this validator's scan to the caller, who owns them
    // from then on; rows never asked for go with the validator.
    QList<VModuleListWidgetItem*> loadProtocol();
    // Deletes the plug-in instances; they are shared by the whole process.
    void unloadPlugins();

    State validate(QString& input, int& pos) const override;
    // Adds a missing check character only: a wrong one is left for the
    // user to see, since it usually means a mistyped digit elsewhere.
    void fixup(QString& input) const override;

    // For numbers the user typed. The number completed by its check
    // character when it lacks only that for exactly one of its possible
    // types (and is valid for none), else empty; the type goes to *type.
    QString completion(const QString& min, QString* type = nullptr) const;
    // The check character the number would need when the typed one is
    // wrong, else empty: for the given type, or without one for the first
    // possible type the number has the full length of. A number that
    // lacks only its check character for some type is not wrong.
    QString expectedCheck(const QString& min, const QString& type = QString()) const;

public slots:
    QString type(const QString& min) const;
    QStringList possibleTypes(const QString& min) const;
    bool isValid(const QString& min, const QString& type = QString()) const;
    QString validate(const QString& min, const QString& type) const;
    QString convert(const QString& min, const QString& toType, const QString& fromType = QString()) const;
    QString strip(const QString& min, const QString& type = QString()) const;
    QStringList commonPrefixes(const QStringList& mins, const QString& type = QString()) const;
    QStringList minMaxPrefixes(const QString& min, const QString& type = QString()) const;

private:
    enum class Typed { Unknown, Valid, LacksCheck, WrongCheck };
    static Typed judge(const MINValidatorPlugin* plugin, const QString& min, QString* judged);
    MINValidatorPlugin* pluginOf(const QString& type) const;
    void collectTypes();

    QList<MINValidatorPlugin*> m_plugins;
    QList<VModuleListWidgetItem*> m_protocol;
    QStringList m_types;
    bool m_protocolTaken = false;
};

#endif
