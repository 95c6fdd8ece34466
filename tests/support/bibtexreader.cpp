/*
 * Reads a BibTeX file by handing it to an embedded Python script and turning the script's JSON
 * output into BibtexEntry values. The script prints one array with an object per entry, and
 * readBibtex copies each object field by field, so the key names on both sides must stay the same.
 * A field's value is kept in raw, and its name then appears in either text or problems, never in
 * both.
 */
#include "bibtexreader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace SorvTest {

namespace {

// Parses the file as a user's reference manager would (bibtexparser's own
// defaults), then reads each value as LaTeX prints it: a few text commands,
// escaped specials, and braces that only group. Anything else LaTeX would
// print differently, or refuse, is reported.
const char ReaderScript[] = R"PY(
import json, re, sys
import bibtexparser

WORDS = {'textbackslash': '\\', 'textbraceleft': '{', 'textbraceright': '}',
         'textasciitilde': '~', 'textasciicircum': '^'}

def latex_text(value):
    out, i = [], 0
    while i < len(value):
        c = value[i]
        if c == '\\':
            m = re.match(r'\\([A-Za-z]+)(\{\})?|\\(.)', value[i:], re.S)
            if m is None:
                raise ValueError('a lone backslash at the end')
            if m.group(1):
                if m.group(1) not in WORDS:
                    raise ValueError('the command \\%s' % m.group(1))
                out.append(WORDS[m.group(1)])
            elif m.group(3) in '&%$#_{}':
                out.append(m.group(3))
            else:
                raise ValueError('the command \\%s' % m.group(3))
            i += len(m.group(0))
        elif c in '{}':
            i += 1
        elif c in '&%$#_^~':
            raise ValueError('the bare special character %s' % c)
        elif c == '"' and not (value[i - 1:i] == '{' and value[i + 1:i + 2] == '}'):
            raise ValueError('a bare double quote')
        else:
            out.append(c)
            i += 1
    return ''.join(out)

with open(sys.argv[1], encoding='utf-8') as f:
    database = bibtexparser.load(f)
entries = []
for e in database.entries:
    fields = {k: v for k, v in e.items() if k not in ('ID', 'ENTRYTYPE')}
    text, problems = {}, {}
    for k, v in fields.items():
        try:
            text[k] = latex_text(v)
        except ValueError as why:
            problems[k] = str(why)
    entries.append({'type': e['ENTRYTYPE'], 'key': e['ID'], 'raw': fields, 'text': text, 'problems': problems})
json.dump(entries, sys.stdout)
)PY";

// A value that is not a JSON string becomes an empty string here, and an absent object, passed in
// as an empty one, gives an empty map.
QMap<QString, QString> stringMap(const QJsonObject& object)
{
    QMap<QString, QString> map;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        map.insert(it.key(), it.value().toString());
    return map;
}

}

// An empty list can mean failure or a file without entries. Only failure writes to error, so the
// caller should pass a valid pointer to an empty string and check it afterwards.
QList<BibtexEntry> readBibtex(const QString& path, QString* error)
{
    // Being local, the process is killed by its destructor if it still runs when the wait below
    // times out.
    QProcess python;
    // Debian's modules are seen by its own interpreter, not by others on PATH.
    python.start(QStringLiteral("/usr/bin/python3"),
                 { QStringLiteral("-c"), QString::fromUtf8(ReaderScript), path });
    // The wait also fails if the interpreter never started. A value that LaTeX would refuse does
    // not end up here, as the script catches it per field and still exits with 0.
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        *error = QStringLiteral("The BibTeX reader failed (python3-bibtexparser is installed by scripts/deps.sh): ")
            + python.errorString() + QLatin1Char('\n') + QString::fromUtf8(python.readAllStandardError());
        return {};
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(python.readAllStandardOutput(), &parseError);
    // Output that is not valid JSON gives a null document, which fails this test too; a file
    // without entries prints [] and passes.
    if (!document.isArray()) {
        *error = QStringLiteral("The BibTeX reader gave no list: ") + parseError.errorString();
        return {};
    }
    QList<BibtexEntry> entries;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject object = value.toObject();
        BibtexEntry entry;
        entry.type = object.value(QStringLiteral("type")).toString();
        entry.key = object.value(QStringLiteral("key")).toString();
        entry.raw = stringMap(object.value(QStringLiteral("raw")).toObject());
        // For example, the raw value 50\% of {DNA} gives the text 50% of DNA, while a bare 50% has
        // no text and is listed under problems instead.
        entry.text = stringMap(object.value(QStringLiteral("text")).toObject());
        entry.problems = stringMap(object.value(QStringLiteral("problems")).toObject());
        entries << entry;
    }
    return entries;
}

}
