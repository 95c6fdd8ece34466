#ifndef SORVTEST_HANGBOUND_H
#define SORVTEST_HANGBOUND_H

#include <QtGlobal>

#include <dlfcn.h>

namespace SorvTest {

// Whether the program runs as the sanitized tree built it: unoptimised, with
// its assertions on. The test code itself is built alike in both trees; the
// sanitizers' runtime shows in the process.
inline bool sanitizedProgram()
{
    static const bool sanitized = dlsym(RTLD_DEFAULT, "__asan_init") != nullptr;
    return sanitized;
}

// How long a test waits for something before it calls the wait a hang. The
// sanitizers run the program several times slower, and a loaded machine with
// two processors gives each test a fraction of one, so such a bound grows
// there; a bound that times the program's own behaviour (a timeout it must
// keep) is never passed through here. SORVANITE_TEST_SLOWDOWN sets the
// factor by hand.
inline int hangBound(int ms)
{
    static const int factor = [] {
        bool set = false;
        const int given = qEnvironmentVariableIntValue("SORVANITE_TEST_SLOWDOWN", &set);
        if (set && given > 0)
            return given;
        return sanitizedProgram() ? 4 : 1;
    }();
    return ms * factor;
}

}

#endif
