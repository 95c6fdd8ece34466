/*
 * Tests how VCmdLineOption reads its long name and how VCmdLineArgs matches a command line against
 * the options added to it. The table tests wrap a list of strings in Argv, pass it to init(), add
 * the options through addPartOptions() and then query. That order is deliberate: init() only takes
 * in the arguments, and matching happens at query time. The last argument is taken as the name of
 * the part to start, which decides when an option counts as having no value.
 */
#include <vcmdlineargs.h>
#include <vcmdlineoption.h>

#include <argv.h>

#include <QtTest>

namespace {

using SorvTest::Argv;

// The common set for the table tests: three options with a value and one flag. Only host has a
// default, so it shows the difference between an absent option with a fallback and one without.
void addPartOptions(VCmdLineArgs& args)
{
    args.add(new VCmdLineOption(QStringLiteral("[user] <argument>"), QStringLiteral("u"), QStringLiteral("user")));
    args.add(new VCmdLineOption(QStringLiteral("[database] <argument>"), QStringLiteral("d"), QStringLiteral("database")));
    args.add(new VCmdLineOption(QStringLiteral("[host] <argument>"), QStringLiteral("h"), QStringLiteral("host"),
                                QStringLiteral("localhost")));
    args.add(new VCmdLineOption(QStringLiteral("[verbose]"), QStringLiteral("v"), QStringLiteral("talk more")));
}

}

class TestVCmdLineArgs : public QObject
{
    Q_OBJECT

private slots:
    void option_data();
    void option();
    void lookup_data();
    void lookup();
    void withoutValue_data();
    void withoutValue();
    void optionsMatchedWhenAsked();
    void initNeedsArguments();
    void usage();
};

// The long name carries its own syntax: surrounding brackets are dropped from the name and a
// placeholder in angle brackets marks an option with a value. So "[user] <argument>" gives the
// name "user" and takes a value, while "[verbose]" is a flag.
void TestVCmdLineArgs::option_data()
{
    QTest::addColumn<QString>("longName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("takesValue");

    QTest::newRow("bracketed with value") << "[user] <argument>" << "user" << true;
    QTest::newRow("plain flag") << "verbose" << "verbose" << false;
    QTest::newRow("bracketed flag") << "[verbose]" << "verbose" << false;
    QTest::newRow("plain with value") << "host <name>" << "host" << true;
}

void TestVCmdLineArgs::option()
{
    QFETCH(QString, longName);
    QFETCH(QString, name);
    QFETCH(bool, takesValue);

    const VCmdLineOption option(longName, QStringLiteral("x"), QStringLiteral("text"), QStringLiteral("dflt"));
    QCOMPARE(option.name(), name);
    QCOMPARE(option.takesValue(), takesValue);
    // The long name comes back as written, brackets and placeholder included; only name() is
    // reduced.
    QCOMPARE(option.longName(), longName);
    QCOMPARE(option.defaultValue(), QStringLiteral("dflt"));
}

void TestVCmdLineArgs::lookup_data()
{
    QTest::addColumn<QStringList>("argv");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isSet");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("positional");

    const QString prog = QStringLiteral("/opt/x/launcher");
    const QString part = QStringLiteral("sorvanite");

    QTest::newRow("-u bob") << QStringList{ prog, "-u", "bob", part } << "user" << true << "bob" << QStringList{ part };
    QTest::newRow("--user bob") << QStringList{ prog, "--user", "bob", part } << "user" << true << "bob" << QStringList{ part };
    QTest::newRow("--user=bob") << QStringList{ prog, "--user=bob", part } << "user" << true << "bob" << QStringList{ part };
    // An empty value still counts as given, so isSet() is what tells it from an absent option;
    // getOption() returns an empty text for both.
    QTest::newRow("-d \"\" is set and empty")
        << QStringList{ prog, "-u", "bob", "-d", "", part } << "database" << true << "" << QStringList{ part };
    QTest::newRow("--database= is set and empty")
        << QStringList{ prog, "--database=", part } << "database" << true << "" << QStringList{ part };
    QTest::newRow("absent gives the default")
        << QStringList{ prog, "-u", "bob", part } << "host" << false << "localhost" << QStringList{ part };
    QTest::newRow("absent without default is empty")
        << QStringList{ prog, "-u", "bob", part } << "database" << false << "" << QStringList{ part };
    // "--style=fusion" and "-x" match no option and are passed over. They neither disturb the
    // options after them nor show up among the positional arguments.
    QTest::newRow("unknown options between the others")
        << QStringList{ prog, "-u", "bob", "--style=fusion", "-x", "-d", "media", part }
        << "database" << true << "media" << QStringList{ part };
    QTest::newRow("option after an unknown one")
        << QStringList{ prog, "--unknown", "-u", "bob", part } << "user" << true << "bob" << QStringList{ part };
    // Nothing says that "-platform" takes a value, so only the dashed word is dropped and
    // "offscreen" is kept as a positional argument ahead of the part.
    QTest::newRow("value of an unknown option stays a plain word")
        << QStringList{ prog, "-platform", "offscreen", "-u", "bob", part }
        << "user" << true << "bob" << QStringList{ "offscreen", part };
    // Short, "=" and separate forms all count as the same option, so alice and carol are replaced
    // by bob.
    QTest::newRow("last occurrence wins")
        << QStringList{ prog, "-u", "alice", "--user=carol", "--user", "bob", part }
        << "user" << true << "bob" << QStringList{ part };
    QTest::newRow("flag takes no value")
        << QStringList{ prog, "--verbose", part } << "verbose" << true << "" << QStringList{ part };
    QTest::newRow("short flag takes no value")
        << QStringList{ prog, "-v", part } << "verbose" << true << "" << QStringList{ part };
    QTest::newRow("part name alone") << QStringList{ prog, part } << "user" << false << "" << QStringList{ part };
    // An option with a value takes the next argument whatever it looks like. Here "-d" becomes the
    // user, and only the part name is left as positional.
    QTest::newRow("value looking like an option is taken")
        << QStringList{ prog, "-u", "-d", part } << "user" << true << "-d" << QStringList{ part };
    QTest::newRow("program path is no argument") << QStringList{ prog } << "user" << false << "" << QStringList{};
}

void TestVCmdLineArgs::lookup()
{
    QFETCH(QStringList, argv);
    QFETCH(QString, name);
    QFETCH(bool, isSet);
    QFETCH(QString, value);
    QFETCH(QStringList, positional);

    // Declared before args and so destroyed after it, which keeps the array handed to init() alive
    // for as long as args is in use.
    Argv raw(argv);
    VCmdLineArgs args;
    QVERIFY(args.init(raw.argc(), raw.argv()));
    addPartOptions(args);

    QCOMPARE(args.isSet(name), isSet);
    QCOMPARE(args.getOption(name), value);
    QCOMPARE(args.positionalArguments(), positional);
    // The full list is kept as passed in, with the program path and the unknown options that
    // positionalArguments() leaves out.
    QCOMPARE(args.arguments(), argv);
}

void TestVCmdLineArgs::withoutValue_data()
{
    QTest::addColumn<QStringList>("argv");
    QTest::addColumn<QString>("withoutValue");

    const QString prog = QStringLiteral("/opt/x/launcher");
    const QString part = QStringLiteral("sorvanite");

    QTest::newRow("every value given") << QStringList{ prog, "-u", "bob", "--database", "media", part } << "";
    QTest::newRow("an empty value is a value") << QStringList{ prog, "-d", "", part } << "";
    QTest::newRow("written with =") << QStringList{ prog, "--user=", part } << "";
    QTest::newRow("a flag before the part") << QStringList{ prog, "-v", part } << "";
    QTest::newRow("an unknown option before the part") << QStringList{ prog, "-x", part } << "";
    // "-u" takes "-d" as its value because another argument follows it. Without the part name, as
    // in the last row, "-d" would be the final argument and "-u" would be reported.
    QTest::newRow("a value that looks like an option") << QStringList{ prog, "-u", "-d", part } << "";
    // The only word after "-h" is the part name, so the option is reported. The answer uses the
    // spelling from the command line, "-h" here and "--host" in the next row.
    QTest::newRow("short, before the part") << QStringList{ prog, "-u", "bob", "-h", part } << "-h";
    QTest::newRow("long, before the part") << QStringList{ prog, "--host", part } << "--host";
    QTest::newRow("at the very end") << QStringList{ prog, "-d" } << "-d";
    // Both options lack a value: "-u" is followed by the last argument alone and "-d" by nothing.
    // The one that comes first is returned.
    QTest::newRow("the first one is told") << QStringList{ prog, "-u", "-d" } << "-u";
}

// The last argument names the part, so an option followed by that one alone
// has no value of its own.
void TestVCmdLineArgs::withoutValue()
{
    QFETCH(QStringList, argv);
    QFETCH(QString, withoutValue);

    Argv raw(argv);
    VCmdLineArgs args;
    QVERIFY(args.init(raw.argc(), raw.argv()));
    addPartOptions(args);
    QCOMPARE(args.optionWithoutValue(), withoutValue);
}

void TestVCmdLineArgs::optionsMatchedWhenAsked()
{
    // The launcher reads the command line before the part's options are known.
    Argv raw({ "launcher", "-u", "bob", "part" });
    VCmdLineArgs args;
    QVERIFY(args.init(raw.argc(), raw.argv()));
    // Asking for a name that has not been added yet gives false and is no error.
    QVERIFY(!args.isSet(QStringLiteral("user")));

    args.add(new VCmdLineOption(QStringLiteral("[user] <argument>"), QStringLiteral("u"), QString()));
    // The same object answers differently after add(), without another init(), so results must not
    // be kept from before all options are known.
    QVERIFY(args.isSet(QStringLiteral("user")));
    QCOMPARE(args.getOption(QStringLiteral("user")), QStringLiteral("bob"));
    QCOMPARE(args.positionalArguments(), QStringList{ "part" });
}

void TestVCmdLineArgs::initNeedsArguments()
{
    VCmdLineArgs empty;
    // An empty but null-terminated array, as a program started without any arguments would get.
    // init() must refuse it and leave the argument list empty.
    char* none[] = { nullptr };
    QVERIFY(!empty.init(0, none));
    QVERIFY(empty.arguments().isEmpty());

    // The program path alone is enough for init() to succeed.
    Argv raw({ "launcher" });
    VCmdLineArgs args;
    QVERIFY(args.init(raw.argc(), raw.argv()));
    QCOMPARE(args.arguments(), QStringList{ "launcher" });
}

void TestVCmdLineArgs::usage()
{
    Argv raw({ "/opt/x/launcher", "part" });
    VCmdLineArgs args;
    QVERIFY(args.init(raw.argc(), raw.argv()));
    addPartOptions(args);

    const QString text = args.usage();
    QVERIFY2(text.contains(QLatin1String("launcher")), qPrintable(text));
    // The option's brackets are removed, but its placeholder stays, so the reader sees that a
    // value is expected.
    QVERIFY2(text.contains(QLatin1String("-u, --user <argument>")), qPrintable(text));
    // The space after the name shows that it ends there, with no closing bracket left over from
    // "[verbose]".
    QVERIFY2(text.contains(QLatin1String("-v, --verbose ")), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("talk more")), qPrintable(text));
}

// Nothing here needs a window, so the tests run on a core application without a display.
QTEST_GUILESS_MAIN(TestVCmdLineArgs)
#include "tst_vcmdlineargs.moc"
