#ifndef SORVTEST_STOREREFUSALS_H
#define SORVTEST_STOREREFUSALS_H

// The words a save is refused with when another user got there first, as
// the user reads them.

#include <QString>

namespace SorvTest {

// Another user changed the same field since this user loaded the medium.
inline QString changedFieldRefusal(const QString& title, const QString& field)
{
    return QStringLiteral("Could not store \"%1\": another user has changed the field \"%2\" since it was loaded "
                          "here. Nothing of this save was stored; reload the medium and enter your changes again.")
        .arg(title, field);
}

// Another user removed the medium since this user loaded it.
inline QString removedMediumRefusal(const QString& title)
{
    return QStringLiteral("Could not store \"%1\": it no longer exists in the catalogue; another user has removed "
                          "it since it was loaded here. Nothing of this save was stored.")
        .arg(title);
}

// Another user changed the same field of a catalogue entry (a genre, a
// person, a user) since this user's editor loaded it.
inline QString changedEntryRefusal(const QString& name, const QString& field)
{
    return QStringLiteral("Could not store \"%1\": another user has changed the field \"%2\" since it was loaded "
                          "here. Nothing of this save was stored; the list now shows the entry as stored: select it "
                          "there and enter your changes again.")
        .arg(name, field);
}

// Another user removed the catalogue entry since this user's editor loaded it.
inline QString removedEntryRefusal(const QString& name)
{
    return QStringLiteral("Could not store \"%1\": it no longer exists in the catalogue; another user has removed "
                          "it since it was loaded here. Nothing of this save was stored.")
        .arg(name);
}

}

#endif
