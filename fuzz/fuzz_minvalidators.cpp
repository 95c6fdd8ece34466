// The identification-number validator plug-ins, loaded as the program loads
// them. The first byte picks the plug-in, the rest is the number as typed;
// every call the program makes with a typed number is made with it, and the
// results must agree with each other.

#include "fuzzsupport.h"

#include "model/minvalidatorplugin.h"

#include <QDir>
#include <QPluginLoader>

#include <cstdio>
#include <cstdlib>

namespace {

QList<MINValidatorPlugin*> validators;

}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    SorvFuzz::setUp(argc, argv);
    const QDir dir(QStringLiteral(SORV_RUNTIME_DIR "/plugins/minvalidator"));
    for (const QString& file : dir.entryList({ QStringLiteral("*.so") }, QDir::Files, QDir::Name)) {
        auto* loader = new QPluginLoader(dir.absoluteFilePath(file));
        if (auto* validator = qobject_cast<MINValidatorPlugin*>(loader->instance()))
            validators.append(validator);
    }
    if (validators.size() != 4) {
        std::fprintf(stderr, "expected the four validator plug-ins in %s\n", qPrintable(dir.path()));
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const MINValidatorPlugin* validator = validators.at(data[0] % validators.size());
    const QString min = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), int(size - 1));

    const QString stripped = validator->strip(min);
    const QString completed = validator->validate(min);
    // A valid number validates, and what validation gives back is valid.
    if (validator->isValid(min) && completed.isEmpty())
        __builtin_trap();
    if (!completed.isEmpty() && !validator->isValid(completed))
        __builtin_trap();
    validator->isType(min);
    validator->mayType(min);
    validator->minMaxPrefixes(min);
    validator->commonPrefixes({ min, stripped });
    validator->commonPrefixes({ min });
    for (const MINValidatorPlugin* other : qAsConst(validators)) {
        if (!validator->canConvert(other->type()))
            continue;
        const QString converted = validator->convert(min, other->type());
        other->validate(converted);
        other->isValid(converted);
    }
    return 0;
}
