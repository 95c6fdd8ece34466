#ifndef SEARCHCONDITIONS_H
#define SEARCHCONDITIONS_H

#include <QLatin1String>

// The texts by which search conditions are recognised. The search dock writes
// them, MediaModel::load chooses its view and whether to ask the search
// plug-ins by them, and the shop plug-in finds its conditions by them. A
// change here changes what every one of them understands.
namespace SearchConditions {

// A condition of exactly this text is no SQL: it asks for the project view.
constexpr QLatin1String Literature("literatur");
// A condition naming this column asks for the gift view.
constexpr QLatin1String Presentee("presenteeId");
// Wish tests, as written with a placeholder by the search form and as a
// literal; either marks a wish search, which no shop is asked for.
constexpr QLatin1String Wish("wish=?");
constexpr QLatin1String WishLiteral("wish=1");
// The shop's conditions: MINs, the title and keywords.
constexpr QLatin1String Mins("materialhasmins");
constexpr QLatin1String Title("title");
constexpr QLatin1String Keywords("viewmaterialskeyword");

}

#endif
