#ifndef SORVTEST_ARGV_H
#define SORVTEST_ARGV_H

#include <QByteArray>
#include <QStringList>

#include <vector>

namespace SorvTest {

// A fake argument vector whose byte strings stay alive with the object.
struct Argv
{
    explicit Argv(const QStringList& words)
    {
        for (const QString& word : words)
            bytes.push_back(word.toLocal8Bit());
        for (QByteArray& b : bytes)
            pointers.push_back(b.data());
        pointers.push_back(nullptr);
    }
    int argc() const { return int(bytes.size()); }
    char** argv() { return pointers.data(); }

    std::vector<QByteArray> bytes;
    std::vector<char*> pointers;
};

}

#endif
