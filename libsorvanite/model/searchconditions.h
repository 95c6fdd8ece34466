#ifndef SEARCHCONDITIONS_H
#define SEARCHCONDITIONS_H

#include <QLatin1Char>
#include <QLatin1String>
#include <QString>

// The texts by which search conditions are recognised. The search dock writes
// them, MediaModel::load chooses its view and whether to ask the search
// plug-ins by them, and the shop plug-in finds its conditions by them. A
// change here changes what every one of them understands.
namespace SearchConditions {

// QLatin1String(const char*) counts with strlen, which only some compilers
// take as a constant expression; an array's size is a constant everywhere.
template <int N>
constexpr QLatin1String latin1(const char (&text)[N])
{
    return QLatin1String(text, N - 1);
}

// Whose media a search covers, given to MediaModel::load as its user: a
// user's id, or one of these (the numbers are the ones callers pass).
enum Area : int {
    // The current user's media; when there are none, every other user's,
    // and when there are none either, the outside sources'.
    DefaultOrder = 0,
    // Every user's media in one step, and no outside source.
    LocalOnly = -1,
    // The current user's media, every other user's and the outside sources'.
    Everywhere = -2
};

// A condition of exactly this text is no SQL: it asks for the project view.
constexpr QLatin1String Literature = latin1("literatur");
// A condition naming this column asks for the gift view.
constexpr QLatin1String Presentee = latin1("presenteeId");
// Wish tests, as written with a placeholder by the search form and as a
// literal; either marks a wish search, which no shop is asked for.
constexpr QLatin1String Wish = latin1("wish=?");
constexpr QLatin1String WishLiteral = latin1("wish=1");
// The shop's conditions: MINs, the title and keywords.
constexpr QLatin1String Mins = latin1("materialhasmins");
constexpr QLatin1String Title = latin1("title");
constexpr QLatin1String Keywords = latin1("viewmaterialskeyword");

// The LIKE pattern that finds text anywhere in a column. The server takes a
// backslash in a pattern for its escape character: a typed one is doubled so
// that it stays itself, while "%" and "_" keep their meaning as wildcards.
inline QString containing(const QString& text)
{
    QString pattern = text;
    pattern.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return QLatin1Char('%') + pattern + QLatin1Char('%');
}

// What was typed for such a pattern, without its wildcards: for a source
// that searches by plain text.
inline QString typedText(const QString& pattern)
{
    QString text = pattern;
    text.remove(QLatin1Char('%'));
    text.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    return text;
}

}

#endif
