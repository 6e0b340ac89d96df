// The texts a DBC load's cost is measured on.

#include "DbcCostForms.h"

#include <random>

#include "DbcTestUtil.h"

namespace DbcCost {

namespace {

constexpr int kRandomForms = 300;
constexpr uint32_t kSeed = 0xDBC5EEDu;

// A message the repeated forms can name, and definitions its attribute
// values need, so that they are read rather than skipped.
const QString kAfterNodes = QStringLiteral("BO_ 100 First: 8 ECU1\n"
                                           " SG_ A : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                           "BA_DEF_ BO_ \"Note\" STRING ;\n");
const QString kHead = DbcTest::head() + kAfterNodes;

Form constantForm(const std::string& name, const QString& piece, const QString& opening = QString(),
                  int repetitions = kBaseRepetitions) {
    Form form;
    form.name = name;
    form.opening = [opening](int) { return opening; };
    form.series = {[piece](int) { return piece; }};
    form.repetitions = repetitions;
    return form;
}

// A message 300 with a switch, for the families of switched signals.
const QString kSwitchedMessage = QStringLiteral("BO_ 300 Switched: 8 ECU1\n"
                                                " SG_ Sw M : 0|32@1+ (1,0) [0|0] \"\" ECU2\n");

QString messageWithOneSignal(int i, const QString& transmitter, const QString& receiver) {
    return QStringLiteral("BO_ %1 M%1: 8 %2\n SG_ S : 0|32@1+ (1,0) [0|0] \"\" %3")
        .arg(1000 + i)
        .arg(transmitter, receiver);
}

// Families in which each statement searches what came before it: the
// comment walked past each candidate end of an open text, and the names,
// bits and line starts each statement looks up.
std::vector<Form> searchingFamilies() {
    std::vector<Form> forms = {
        constantForm("an open comment text whose every '\\\"' is followed by a line comment '//'", QStringLiteral("\\\"//"),
                     QStringLiteral("CM_ BO_ 100 \"t ")),
        constantForm("an open comment text whose every '\\\"' is followed by a block comment '/* */'", QStringLiteral("\\\"/* */"),
                     QStringLiteral("CM_ BO_ 100 \"t ")),
        // The strays below a header's line are weighed once, however many.
        constantForm("a comment ending in a path before a message header's line and a run of strays '\\\";'",
                     QStringLiteral("x\\\"; "), QStringLiteral("CM_ BO_ 100 \"\\\";\nBO_ 300 P: 8 E1\n")),
        // So are the lines below it that only begin like statements.
        constantForm("a comment ending in a path before a message header's line and a run of lines that only begin "
                     "like signals, each holding a '\\\"'",
                     QStringLiteral("SG_ y \\\" x"), QStringLiteral("CM_ BO_ 100 \"\\\";\nBO_ 300 P: 8 E1\n")),
        // And a value description's "\"" before the next description below
        // it, with the rest of its list.
        constantForm("a value description ending in a path before a message header's line and a run of '\\\"' each "
                     "before the next description",
                     QStringLiteral("x\\\" 1 \"y "), QStringLiteral("VAL_ 100 A 0 \"\\\";\nBO_ 300 P: 8 E1\n")),
        constantForm("a value description ending in a path before a message header's line, a stray before the next "
                     "description, and a run of '\\\";' in that description's text",
                     QStringLiteral("\\\"; "),
                     QStringLiteral("VAL_ 100 A 0 \"\\\";\nBO_ 300 P: 8 E1\npump D:\\logs\\\" 1 \"idle\n")),
        // Each comment's weighing stops where the next one's text opens.
        constantForm("comments ending in a path, each before a message header's line",
                     QStringLiteral("CM_ BO_ 100 \"\\\";\nBO_ 300 P: 8 E1\n")),
        // The '\";' below it whose ';' a statement follows that does not
        // read are weighed in the same one walk, however many.
        constantForm("a comment ending in a path before a message header's line and a run of '\\\";' each before a "
                     "value description that does not read",
                     QStringLiteral("\\\"; VAL_ 100 A 1 x "), QStringLiteral("CM_ BO_ 100 \"\\\";\nBO_ 300 P: 8 E1\n")),
        // An attribute's value text is weighed as a comment's is.
        constantForm("an attribute value text left open, then lines ending in a path and '\\\";'",
                     QStringLiteral("C:\\logs\\\";\n"), QStringLiteral("BA_ \"Note\" BO_ 100 \"Logs in\n")),
        constantForm("attribute values ending in a path, each before a message header's line",
                     QStringLiteral("BA_ \"Note\" BO_ 100 \"\\\";\nBO_ 300 P: 8 E1\n")),
        constantForm("an attribute default ending in a path before a message header's line and a run of '\\\";' each "
                     "before a value description that does not read",
                     QStringLiteral("\\\"; VAL_ 100 A 1 x "), QStringLiteral("BA_DEF_DEF_ \"Note\" \"\\\";\nBO_ 300 P: 8 E1\n")),
        constantForm("a relation's attribute value text left open, then lines ending in a path and '\\\";'",
                     QStringLiteral("C:\\logs\\\";\n"),
                     QStringLiteral("BA_REL_ \"Note\" BU_SG_REL_ E2 SG_ 100 A \"Logs in\n")),
        constantForm("relation attribute defaults ending in a path, each before a message header's line",
                     QStringLiteral("BA_DEF_DEF_REL_ \"Note\" \"\\\";\nBO_ 300 P: 8 E1\n")),
        // A statement no reading makes whole looks for where it may end once.
        constantForm("a value description no reading makes whole before a run of ';' each before a comment that does not read",
                     QStringLiteral("; CM_ SG_ 100 \"n\""), QStringLiteral("VAL_ 100 A 1 \"on 0 \"off")),
    };
    const auto add = [&forms](const std::string& name, std::vector<Series> series,
                              std::function<QString(int)> opening = nullptr, int repetitions = kBaseRepetitions) {
        Form form;
        form.name = name;
        form.series = std::move(series);
        if (opening)
            form.opening = std::move(opening);
        form.repetitions = repetitions;
        forms.push_back(std::move(form));
    };
    // A value text that no quote closes ends before the next line whose
    // statement reads whole: each line that begins with a statement word is
    // weighed once, however many looks pass it.
    add("a comment ending in a path before a value text no quote closes, over lines that begin with a statement "
        "word and open none",
        {[](int i) { return QStringLiteral("CM_ p%1 D:\\x\\\"").arg(i); }},
        [](int) { return QStringLiteral("CM_ BO_ 100 \"a \\\";  VAL_ 100 A 0 \"x\n"); });
    // What stands between a comment ending in a path and the first whole
    // header's line below it is weighed once, however long.
    add("a comment ending in a path before a run of lines that only begin like signals, each holding a '\\\"', "
        "then a run of message header lines",
        {[](int) { return QStringLiteral("SG_ y \\\" x\n"); }, [](int) { return QStringLiteral("BO_ 300 P: 8 E1\n"); }},
        [](int) { return QStringLiteral("CM_ BO_ 100 \"\\\";\n"); });
    // And what goes on with statements on that header's line.
    add("a comment ending in a path before a message header's line that goes on with a run of value descriptions "
        "that do not read",
        {[](int) { return QStringLiteral(" VAL_ 100 A 1 x"); }},
        [](int) { return QStringLiteral("CM_ BO_ 100 \"\\\";\nBO_ 300 P: 8 E1"); });
    add("signals with a bare m in one message",
        {[](int i) { return QStringLiteral(" SG_ S%1 m : 32|8@1+ (1,0) [0|0] \"\" ECU2").arg(i); }},
        [](int) { return kSwitchedMessage; });
    add("switched signals on the same bits in one message",
        {[](int i) { return QStringLiteral(" SG_ S%1 m%1 : 32|8@1+ (1,0) [0|0] \"\" ECU2").arg(i); }},
        [](int) { return kSwitchedMessage; }, 2 * kBaseRepetitions); // each comparison is cheap
    add("switched signals of one message, each named by SG_MUL_VAL_",
        {[](int i) { return QStringLiteral(" SG_ S%1 m1 : 32|8@1+ (1,0) [0|0] \"\" ECU2").arg(i); },
         [](int i) { return QStringLiteral("SG_MUL_VAL_ 300 S%1 Sw 1-1;").arg(i); }},
        [](int) { return kSwitchedMessage; });
    add("messages of one float signal, each named by SIG_VALTYPE_",
        {[](int i) { return messageWithOneSignal(i, QStringLiteral("ECU1"), QStringLiteral("ECU2")); },
         [](int i) { return QStringLiteral("SIG_VALTYPE_ %1 S : 1;").arg(1000 + i); }});
    add("attribute definitions, their defaults and values",
        {[](int i) { return QStringLiteral("BA_DEF_ BO_ \"A%1\" INT 0 10;").arg(i); },
         [](int i) { return QStringLiteral("BA_DEF_DEF_ \"A%1\" 5;").arg(i); },
         [](int i) { return QStringLiteral("BA_ \"A%1\" BO_ 100 3;").arg(i); }});
    // A value that names a value of its ENUM is looked up, however many names.
    add("messages whose attribute values each name a value of one ENUM of as many names",
        {[](int i) { return messageWithOneSignal(i, QStringLiteral("ECU1"), QStringLiteral("ECU2")); },
         [](int i) { return QStringLiteral("BA_ \"Mode\" BO_ %1 \"V%2\";").arg(1000 + i).arg(i); }},
        [](int repetitions) {
            QStringList names;
            for (int i = 0; i < repetitions; ++i)
                names << QStringLiteral("\"V%1\"").arg(i);
            return QStringLiteral("BA_DEF_ BO_ \"Mode\" ENUM %1;\n").arg(names.join(QLatin1Char(',')));
        });
    // Each text ends in a backslash, which is warned quoting its line: on
    // one line, every warning quotes the same line, after a long run of blanks.
    add("warnings quoting a line that starts with many blanks",
        {[](int) { return QStringLiteral("CM_ SG_ 100 A \"C:\\p\\\";"); }},
        [](int repetitions) { return QString(8 * repetitions, QLatin1Char(' ')); });

    // The walks past each candidate end of a text: what stands after it
    // (receivers, a node list, a bit layout, a number) is walked once
    // however many candidates land on it.
    const QString unitsMessage = QStringLiteral("BO_ 200 Units: 8 ECU1\n SG_ U : 0|8@1+ (1,0) [0|0] ");
    // Receivers that name no node: no candidate is confirmed, so each is
    // looked past.
    add("a unit whose every '\\\"' stands in a line comment, a receiver on each line between",
        {[](int) { return QStringLiteral(" X // \\\""); }},
        [unitsMessage](int) { return unitsMessage + QStringLiteral("\"u\\\" X // \\\"\n"); });
    add("a unit whose every '\\\"' stands in one line comment, the receivers on the next line", {},
        [unitsMessage](int repetitions) {
            return unitsMessage + QStringLiteral("\"u\\\" ECU2") + QStringLiteral(" // \\\" ECU2").repeated(repetitions)
                + QLatin1Char('\n') + QStringLiteral(" ECU2").repeated(repetitions) + QLatin1Char('\n');
        });
    const auto namesAfter = [](int repetitions) {
        QString names = QStringLiteral("*/");
        for (int i = 0; i < repetitions; ++i)
            names += QStringLiteral(" n%1").arg(i);
        return names + QLatin1Char('\n');
    };
    add("an open comment text over node lists that each open a block comment holding a '\\\"', then many names", {},
        [namesAfter](int repetitions) {
            return QStringLiteral("CM_ BO_ 100 \"t\n") + QStringLiteral("BU_: a /* \\\"\n").repeated(repetitions)
                + namesAfter(repetitions);
        });
    // The quote after the names closes the unit as written, and makes each
    // of those lists no node list.
    add("a unit left open over node lists that each open a block comment, then many names and a quote", {},
        [unitsMessage, namesAfter](int repetitions) {
            return unitsMessage + QStringLiteral("\"u\n") + QStringLiteral("BU_: a /*\n").repeated(repetitions)
                + namesAfter(repetitions) + QStringLiteral("\" ECU2\n");
        });
    add("an open comment text over signal lines that each open a block comment holding a '\\\"', then a long number",
        {}, [](int repetitions) {
            return QStringLiteral("CM_ BO_ 100 \"t\n") + QStringLiteral(" SG_ a : /* \\\"\n").repeated(repetitions)
                + QStringLiteral("*/ ") + QString(4 * repetitions, QLatin1Char('1')) + QLatin1Char('\n');
        });
    // A list whose every text ends in a path: each text's readings are
    // weighed once for each place the list's scan stops at, however long
    // the list, and a text no quote closes ends it.
    add("one list of value descriptions, each text ending in a path", {}, [](int repetitions) {
        QString list = QStringLiteral("VAL_ 100 A");
        for (int i = 0; i < repetitions; ++i)
            list += QStringLiteral(" %1 \"C:\\t\\\"").arg(i);
        return list + QStringLiteral(" ;\n");
    });
    add("one list of ENUM values, each ending in a path, the last open", {}, [](int repetitions) {
        return QStringLiteral("BA_DEF_ BO_ \"Mode\" ENUM \"a\"")
            + QStringLiteral(",\"C:\\t\\\"").repeated(repetitions) + QStringLiteral(",\"b ;\n");
    });
    // Each '\"' ends its line, where a version may end: what follows it up
    // to the next statement is one stray, whatever line it starts on.
    add("a version text whose every '\\\"' ends its line, then the next statement", {}, [](int repetitions) {
        return QStringLiteral("VERSION \"v") + QStringLiteral("\\\"\n").repeated(repetitions)
            + QStringLiteral("NS_ :\nBU_: A\n");
    });
    // One line of texts ending in a path, then a statement on a later line:
    // the weighing asks the texts out of order, and each asks where its line
    // ends, which is walked once.
    struct PathLine {
        const char* name;
        std::function<QString(int)> line; // by the repetitions, without its line break
    };
    const PathLine pathLines[] = {
        {"node comments, each ending in a path", [](int repetitions) { return QStringLiteral("CM_ BU_ ECU1 \"C:\\a\\\"; ").repeated(repetitions); }},
        {"attribute values, each ending in a path",
         [](int repetitions) { return QStringLiteral("BA_ \"Note\" BO_ 100 \"C:\\t\\\"; ").repeated(repetitions); }},
        {"one comment whose every '\\\";' a signal follows", [](int repetitions) {
             return QStringLiteral("CM_ BO_ 100 \"x")
                 + QStringLiteral("\\\"; SG_ B : 8|8@1+ (1,0) [0|0] \"\" ECU2 ").repeated(repetitions) + QLatin1Char('"');
         }},
    };
    for (const PathLine& pathLine : pathLines) {
        add(std::string("one line of ") + pathLine.name + ", then a comment on the next line", {},
            [pathLine](int repetitions) { return pathLine.line(repetitions) + QStringLiteral("\nCM_ \"c\";\n"); });
    }
    // A look past a text ending in a path that would nest too deep puts
    // what it waits on off: all of it in one run, however many statements.
    add("comments ending in a path before the next on its line, the last before signal words each before '\\\";'", {},
        [](int repetitions) {
            return QStringLiteral("x ") + QStringLiteral("CM_ \"t\n\\\";").repeated(repetitions)
                + QStringLiteral("SG_ \\\";").repeated(repetitions) + QLatin1Char('\n');
        });
    // A weighing that would nest too deep puts the ends of all its readings
    // off in one run, however many; one put off further on stops the run.
    add("comments left open on their lines, the last before lines of '\\\";'", {}, [](int repetitions) {
        return QStringLiteral("CM_ ") + QStringLiteral("CM_ \"t\n").repeated(repetitions)
            + QStringLiteral("\n\\\";").repeated(repetitions) + QLatin1Char('\n');
    });
    add("an attribute value text of many readings, each leading over many words to a comment ending in a path", {},
        [](int repetitions) {
            return QStringLiteral("CM_ \"t\nCM_ \"t\nBA_ BU_ 0 ") + QStringLiteral("\\\";x").repeated(repetitions)
                + QStringLiteral(" x").repeated(repetitions) + QStringLiteral("CM_ \"C:\\t\\\"; CM_ \"t\n");
        });
    // The weighings ask the list's texts out of order where the next
    // backslash stands: it is walked once.
    add("comments left open on their lines, then one list of value descriptions, each text ending in a path", {},
        [](int repetitions) {
            return QStringLiteral("CM_ ") + QStringLiteral("CM_ \"t\n").repeated(repetitions) + QStringLiteral("VAL_ 100 A")
                + QStringLiteral(" 0 \"C:\\t\\\"").repeated(repetitions) + QStringLiteral(" ;\n");
        });
    add("a value text of escaped quotes each before a line comment, then a line holding a long number", {},
        [](int repetitions) {
            return QStringLiteral("VAL_ 100 A 0 \"x ") + QStringLiteral("\\\"//").repeated(repetitions)
                + QLatin1Char('\n') + QString(4 * repetitions, QLatin1Char('1')) + QLatin1Char('\n');
        });
    // A text whose every '\"' a line comment follows: each candidate end
    // lands on the next line, on what the grammar puts after the text. What
    // stands there is walked once, however few its words and however long
    // they, or the blanks among them, are.
    struct SharedLanding {
        const char* text;
        QString textOpening; // the statement up to its text's first character
        const char* landingName;
        std::function<QString(int)> landing; // on the next line, by the repetitions
    };
    const auto word = [](int repetitions) { return QString(4 * repetitions, QLatin1Char('w')); };
    const auto blanks = [](int repetitions) { return QString(4 * repetitions, QLatin1Char(' ')); };
    const QString openUnit = unitsMessage + QStringLiteral("\"u");
    const SharedLanding sharedLandings[] = {
        {"a definition's name", QStringLiteral("BA_DEF_ BO_ \"n"), "a long word", word},
        {"an attribute value's name", QStringLiteral("BA_ \"n"), "a long word", word},
        {"a definition's name", QStringLiteral("BA_DEF_ BO_ \"n"), "an ENUM list without its ';'",
         [](int repetitions) { return QStringLiteral("ENUM \"a\"") + QStringLiteral(",\"a\"").repeated(repetitions); }},
        {"an attribute value's name", QStringLiteral("BA_ \"n"), "BU_ and a long name",
         [word](int repetitions) { return QStringLiteral("BU_ ") + word(repetitions) + QStringLiteral(" 1;"); }},
        {"a unit", openUnit, "one long receiver", word},
        {"a unit", openUnit, "a receiver, BU_: and a long name",
         [word](int repetitions) { return QStringLiteral("ECU2 BU_: ") + word(repetitions) + QStringLiteral(" x.y"); }},
        {"a unit", openUnit, "receivers with a long run of blanks between",
         [blanks](int repetitions) { return QStringLiteral("ECU2") + blanks(repetitions) + QStringLiteral("ECU1"); }},
        {"a comment text", QStringLiteral("CM_ BO_ 100 \"t"), "its ';' and a long run of blanks",
         [blanks](int repetitions) { return QLatin1Char(';') + blanks(repetitions) + QStringLiteral("CM_ BO_ 100 \"c\";"); }},
        // Each '\"' lands on the same ';', after which blanks and a word
        // stand, no statement: they are walked once, however many land there.
        {"a comment text opened on the line before", QStringLiteral("CM_ \"t\n"),
         "its ';', a long run of blanks and a word",
         [blanks](int repetitions) { return QLatin1Char(';') + blanks(repetitions) + QLatin1Char('x'); }},
        {"a value text", QStringLiteral("VAL_ 100 A 0 \"x"), "a number and a long run of blanks",
         [blanks](int repetitions) { return QLatin1Char('1') + blanks(repetitions) + QStringLiteral("\"y\" ;"); }},
        {"a comment text", QStringLiteral("CM_ BO_ 100 \"t"), "a long run of blanks and its ';'",
         [blanks](int repetitions) { return blanks(repetitions) + QLatin1Char(';'); }},
    };
    for (const SharedLanding& shared : sharedLandings) {
        add(std::string(shared.text) + " whose every '\\\"' a line comment follows, then on the next line "
                + shared.landingName,
            {},
            [shared](int repetitions) {
                return shared.textOpening + QStringLiteral("\\\"//").repeated(repetitions) + QLatin1Char('\n')
                    + shared.landing(repetitions) + QLatin1Char('\n');
            });
    }
    // Candidate ends that land apart, each followed by words and a block
    // comment that runs to one place: the looks from each read the same
    // long word or list there, in what follows the text or in a statement
    // they ask about.
    struct ApartLandings {
        const char* text;
        QString textOpening;
        const char* piecesName;
        QString piece; // after each '\"', up to and with the "/*" of a comment
        const char* tailName;
        std::function<QString(int)> tail; // after the comment, by the repetitions
    };
    const auto list = [](const char* element) {
        return [element](int repetitions) {
            return QString::fromLatin1(element) + (QLatin1Char(',') + QString::fromLatin1(element)).repeated(repetitions);
        };
    };
    const QString openComment = QStringLiteral("CM_ BO_ 100 \"t");
    const QString openVersion = QStringLiteral("VERSION \"v");
    // A name's '\"' are looked past, each, and only the first and the last
    // weighed: the looks from each read the same list or text there.
    const QString openDefinitionName = QStringLiteral("BA_DEF_ BO_ \"n");
    const auto openDescriptions = [](int repetitions) {
        QString list;
        for (int i = 0; i < repetitions; ++i)
            list += QStringLiteral("%1 \"v%1\" ").arg(i);
        return list;
    };
    const auto descriptions = [openDescriptions](int repetitions) { return openDescriptions(repetitions) + QLatin1Char(';'); };
    const auto names = [](int repetitions) {
        QString list;
        for (int i = 0; i < repetitions; ++i)
            list += QStringLiteral("s%1 ").arg(i);
        return list + QLatin1Char(';');
    };
    const ApartLandings apartLandings[] = {
        {"a definition's name", openDefinitionName, "STRING, ';' and VAL_ 100 A", QStringLiteral(" STRING ; VAL_ 100 A /*"),
         "one list of value descriptions", descriptions},
        {"a definition's name", openDefinitionName, "STRING, ';' and SIG_GROUP_ 100 G 1 :",
         QStringLiteral(" STRING ; SIG_GROUP_ 100 G 1 : /*"), "one list of signal names", names},
        {"a definition's name", openDefinitionName, "STRING, ';' and CM_ BO_ 100", QStringLiteral(" STRING ; CM_ BO_ 100 /*"),
         "a long comment text ending in a path", [](int repetitions) {
             return QLatin1Char('"') + QStringLiteral("a ").repeated(2 * repetitions) + QStringLiteral("C:\\p\\\";");
         }},
        {"a unit", openUnit, "a receiver", QStringLiteral(" X /*"), "one long receiver", word},
        // Each '\"' lands on a line of its own that the comment runs on from.
        {"a unit", openUnit, "VAL_TABLE_ and a line break before T", QStringLiteral(" VAL_TABLE_\nT /*"),
         "one list of names and ';'", names},
        {"a unit", openUnit, "CM_ and a line break", QStringLiteral(" CM_\n /*"), "a long run of blanks and a word",
         [blanks](int repetitions) { return blanks(repetitions) + QStringLiteral("x;"); }},
        {"a unit", openUnit, "BU_:", QStringLiteral(" BU_: /*"), "one long name", [word](int repetitions) {
             return word(repetitions) + QStringLiteral(" x.y");
         }},
        {"a definition's name", QStringLiteral("BA_DEF_ BO_ \"n"), "ENUM", QStringLiteral(" ENUM /*"),
         "one list of values without its ';'", list("\"a\"")},
        {"a comment text", openComment, "';' and BO_TX_BU_ 5 :", QStringLiteral(" ; BO_TX_BU_ 5 : /*"),
         "one list of transmitters without its ';'", list("a")},
        {"a comment text", openComment, "';'", QStringLiteral(" ;/*"), "a message with a long name and no ':'",
         [word](int repetitions) { return QStringLiteral("BO_ 5 ") + word(repetitions) + QStringLiteral(" 8 ECU1"); }},
        {"a version", openVersion, "BO_", QStringLiteral(" BO_ /*"), "an id, a long name and no ':'",
         [word](int repetitions) { return QStringLiteral("5 ") + word(repetitions) + QStringLiteral(" 8 ECU1"); }},
        {"a comment text", openComment, "';' and an attribute value's name", QStringLiteral(" ; BA_ \"x\" /*"),
         "a long word", word},
        {"a comment text", openComment, "';' and SG_", QStringLiteral(" ; SG_ /*"),
         "a signal with a long receiver and a quote", [word](int repetitions) {
             return QStringLiteral("a : 0|8@1+ (1,0) [0|0] \"\" ") + word(repetitions) + QStringLiteral(" \"x\";");
         }},
        {"a version", openVersion, "BU_", QStringLiteral(" BU_ /*"), "':' and a long name", [word](int repetitions) {
             return QStringLiteral(": ") + word(repetitions) + QStringLiteral(" x.y");
         }},
        {"a comment text", openComment, "';'", QStringLiteral(" ;/*"), "a long run of blanks and a comment",
         [blanks](int repetitions) { return blanks(repetitions) + QStringLiteral("CM_ \"c\";"); }},
        {"a comment text", openComment, "';' and BO_", QStringLiteral(" ; BO_ /*"), "a long id",
         [](int repetitions) { return QString(4 * repetitions, QLatin1Char('1')) + QStringLiteral(" M: 8 ECU1"); }},
        {"a comment text", openComment, "';', SG_, a name and ':'", QStringLiteral(" ; SG_ a : /*"),
         "a bit layout whose factor is a long number", [](int repetitions) {
             return QStringLiteral("0|8@1+ (") + QString(4 * repetitions, QLatin1Char('1'))
                 + QStringLiteral(",0) [0|0] \"\" ECU2");
         }},
        // A comment's '\"' are weighed, each by the statement it lands on:
        // those statements' heads differ, their rest past the comment is one.
        {"a comment text", openComment, "';' and VAL_ 100 A", QStringLiteral(" ; VAL_ 100 A /*"),
         "one list of value descriptions", descriptions},
        {"a comment text", openComment, "';' and VAL_ 100 A", QStringLiteral(" ; VAL_ 100 A /*"),
         "one list of value descriptions without its ';'", openDescriptions},
        // The same with heads a rest kept for one head shape would miss:
        // broken over a line, long, and two taking turns.
        {"a comment text", openComment, "';' and VAL_ 100 broken over a line before A",
         QStringLiteral(" ; VAL_ 100\nA /*"), "one list of value descriptions", descriptions},
        {"a comment text", openComment, "';' and VAL_ 100 with a signal name of 80 characters",
         QStringLiteral(" ; VAL_ 100 ") + QString(80, QLatin1Char('s')) + QStringLiteral(" /*"), "one list of value descriptions",
         descriptions},
        {"a comment text", openComment, "';' and VAL_ 100 A, then '\\\"', ';' and VAL_ 200 B",
         QStringLiteral(" ; VAL_ 100 A /*\\\" ; VAL_ 200 B /*"), "one list of value descriptions", descriptions},
        // Each head's next line begins with the comment: it is passed by
        // its indexed end however far it runs.
        {"a comment text", openComment, "CM_ and a line break", QStringLiteral(" CM_\n /*"), "one list of value descriptions",
         descriptions},
        {"a comment text", openComment, "CM_ and a line break", QStringLiteral(" CM_\n /*"), "a long run of blanks and a word",
         [blanks](int repetitions) { return blanks(repetitions) + QStringLiteral("x;"); }},
        {"a comment text", openComment, "';' and CM_", QStringLiteral(" ; CM_ /*"), "one list of names and ';'", names},
        {"a comment text", openComment, "';', SG_, a name and ':'", QStringLiteral(" ; SG_ a : /*"),
         "a bit layout with a long run of blanks in it", [blanks](int repetitions) {
             return QLatin1Char('0') + blanks(repetitions) + QStringLiteral("|8@1+ (1,0) [0|0] \"\" ECU2");
         }},
    };
    // The same with a line comment ending each head: the statements (and
    // strays) the readings land on share the next line.
    for (const char* head : {"VAL_ 100 A", "BO_"}) {
        add(std::string("a comment text whose every '\\\"' is followed by ';', ") + head
                + " and a line comment, then on the next line one list of value descriptions",
            {}, [openComment, descriptions, head](int repetitions) {
                return openComment + (QStringLiteral("\\\" ; ") + QLatin1String(head) + QStringLiteral(" //")).repeated(repetitions)
                    + QLatin1Char('\n') + descriptions(repetitions) + QLatin1Char('\n');
            });
    }
    // The same where each block comment closes at the next piece's "/**/":
    // each reading's statement runs on through all the pieces after it, its
    // grammar broken by the first word there, so every head differs and
    // each shares one rest past the comment.
    const struct {
        const char* name;
        const char* text;
    } runningHeads[] = {
        {"VAL_ 100 A", "VAL_ 100 A"},
        {"VAL_ 100", "VAL_ 100"},
        {"CM_, a line break, SG_ 100 A", "CM_\nSG_ 100 A"},
    };
    for (const auto& head : runningHeads) {
        add(std::string("a comment text whose every '\\\"' is followed by ';', ") + head.name
                + ", a line break, '/**/', a word and a block comment to the next piece's '/**/', then one list of value "
                  "descriptions",
            {}, [openComment, descriptions, head](int repetitions) {
                return openComment
                    + (QStringLiteral("\\\" ; ") + QLatin1String(head.text) + QStringLiteral("\n/**/x /*"))
                          .repeated(repetitions)
                    + QStringLiteral("*/ ") + descriptions(repetitions) + QLatin1Char('\n');
            });
    }
    for (const ApartLandings& apart : apartLandings) {
        add(std::string(apart.text) + " whose every '\\\"' is followed by " + apart.piecesName
                + " and a block comment to " + apart.tailName,
            {}, [apart](int repetitions) {
                return apart.textOpening + (QStringLiteral("\\\"") + apart.piece).repeated(repetitions) + QStringLiteral("*/ ")
                    + apart.tail(repetitions) + QLatin1Char('\n');
            });
    }
    // Words that a block comment holding a line break parts: each word after
    // one is asked whether the line goes on, which the words after it
    // answer. The one-line layout takes the breaks out of the receivers' and
    // the header's comments, not out of the head's node list.
    const auto brokenWords = [](int repetitions) {
        return QStringLiteral(" ECU2 /*\n*/").repeated(repetitions) + QLatin1Char('\n');
    };
    add("a signal's receivers, each after a block comment holding a line break", {},
        [unitsMessage, brokenWords](int repetitions) {
            return unitsMessage + QStringLiteral("\"\" ECU2") + brokenWords(repetitions);
        });
    add("a message header, then words each after a block comment holding a line break", {},
        [brokenWords](int repetitions) { return QStringLiteral("BO_ 200 Words: 8 ECU1") + brokenWords(repetitions); });
    Form brokenNodes;
    brokenNodes.name = "a node list, each name after a block comment holding a line break";
    brokenNodes.head = [brokenWords](int repetitions) {
        return DbcTest::head(QStringLiteral("ECU1") + brokenWords(repetitions).chopped(1)) + kAfterNodes;
    };
    forms.push_back(brokenNodes);
    // The symbols of one NS_ line: each statement word on it asks where the
    // symbols end, which the walk along the line answers once.
    Form symbols;
    symbols.name = "a new symbols list of many statement words on one line";
    symbols.head = [](int repetitions) {
        return QStringLiteral("VERSION \"1.0\"\n\nNS_ : ") + QStringLiteral("CM_ BA_ VAL_ ").repeated(repetitions)
            + QStringLiteral("\n\nBS_:\n\nBU_: ECU1 ECU2\n\n") + kAfterNodes;
    };
    forms.push_back(symbols);
    // A list's texts each end in a path: the look past each asks whether the
    // rest of the list runs to its ';'.
    add("a value description list whose every text ends in a path", {}, [](int repetitions) {
        QString list = QStringLiteral("VAL_ 100 A");
        for (int i = 0; i < repetitions; ++i)
            list += QStringLiteral(" %1 \"C:\\v%1\\\"").arg(i);
        return list + QStringLiteral(" ;\n");
    });
    // Valid comments, each holding '\";', a message header and a line
    // comment before its close, and far below them one stray: each path
    // through a comment's other readings comes to its first loss only at
    // the stray, which each position the paths pass keeps, so that no
    // comment follows them there again.
    add("valid comments each holding '\\\";', a message header and a line comment, then one stray",
        {[](int) { return QStringLiteral("CM_ BO_ 100 \"a \\\";BO_ 7 G: 8 E1 // c\";"); }}, nullptr, kBaseRepetitions);
    forms.back().closing = [](int) { return QStringLiteral("x \"\n"); };
    // Statements that do not read, each beside a comment holding '";' and a
    // statement: the walk from a text's close into the comments after it is
    // made once, and the statements a reading would read out of a comment
    // are counted once each.
    add("statements that do not read, each beside a comment holding '\";' and a statement",
        {[](int i) { return QStringLiteral("CM_ 300 \"x\"; /* \"; BO_ %1 G%1: 8 ECU1 */").arg(1000 + i); },
         [](int) { return QStringLiteral("VAL_ 100 A 3 \"high\" 2 ; /* \"z\"; CM_\nBO_ 12 P: 8 ECU1 */"); },
         [](int) { return QStringLiteral("CM_ BO_ 100 \"a\nb\"\n// CM_ BO_ 100 \"c\"; BO_ 7 G: 8 ECU1"); }});
    // One list that lost a text before many block comments, each holding
    // '";' and a statement line: the walk from its text's close into the
    // comments after it is made once for all the lines it is asked about.
    add("a value description that lost a text before many block comments, each holding '\";' and a statement line",
        {[](int) { return QStringLiteral("/* \"q\"; CM_\n BO_ 9 G: 8 ECU1 */\n"); }},
        [](int) { return QStringLiteral("VAL_ 100 A 0 \"a\" 1 ;\n"); });
    add("a comment that lost its ';' before a block comment holding '\";' and many statements", {},
        [](int repetitions) {
            return QStringLiteral("CM_ BO_ 100 \"a\" /* \"; ") + QStringLiteral("BO_ 9 G: 8 ECU1 ").repeated(repetitions)
                + QStringLiteral("*/\n");
        });
    // A list whose every text holds '\"; x': each place of the list keeps a
    // bounded number of the statement's other endings, and a path is
    // followed over a bounded number of its losses.
    add("one list of value descriptions, each text holding '\\\"; x'", {}, [](int repetitions) {
        QString list = QStringLiteral("VAL_ 100 A");
        for (int i = 0; i < repetitions; ++i)
            list += QStringLiteral(" %1 \"v \\\"; x\"").arg(i);
        return list + QStringLiteral(" ;\n");
    });
    // Comments on one line whose texts each hold '\"; x': read otherwise
    // than as written, each text puts the rest of the line out of step, a
    // loss at every comment after it; a path is followed over a bounded
    // number of its losses.
    add("one line of comments, each text holding '\\\"; x'", {}, [](int repetitions) {
        return QStringLiteral("CM_ BO_ 100 \"a \\\"; x\"; ").repeated(repetitions) + QLatin1Char('\n');
    });
    // Each comment a statement of its own, so that a reader that looked at
    // the statements before each one would show.
    add("comments of a message and a signal, each a statement",
        {[](int i) { return QStringLiteral("CM_ BO_ 100 \"m%1\";").arg(i); },
         [](int i) { return QStringLiteral("CM_ SG_ 100 A \"s%1\";").arg(i); }});

    Form namedNodes;
    namedNodes.name = "nodes, each named by a comment and an attribute value";
    namedNodes.head = [](int repetitions) {
        QString names = QStringLiteral("ECU1 ECU2");
        for (int i = 0; i < repetitions; ++i)
            names += QStringLiteral(" N%1").arg(i);
        return DbcTest::head(names) + kAfterNodes + QStringLiteral("BA_DEF_ BU_ \"NodeNote\" STRING ;\n");
    };
    namedNodes.series = {[](int i) { return QStringLiteral("CM_ BU_ N%1 \"c\";").arg(i); },
                         [](int i) { return QStringLiteral("BA_ \"NodeNote\" BU_ N%1 \"v\";").arg(i); }};
    forms.push_back(namedNodes);

    Form nodes;
    nodes.name = "nodes, each transmitting a message that the next receives";
    nodes.head = [](int repetitions) {
        QString names = QStringLiteral("ECU1 ECU2");
        for (int i = 0; i <= repetitions; ++i)
            names += QStringLiteral(" N%1").arg(i);
        return DbcTest::head(names) + kAfterNodes;
    };
    nodes.series = {[](int i) { return messageWithOneSignal(i, QStringLiteral("N%1").arg(i), QStringLiteral("N%1").arg(i + 1)); }};
    forms.push_back(nodes);
    return forms;
}

} // namespace

QString standardHead(int) {
    return kHead;
}

// Quotes, backslashes, ";", comment marks, statement words, a Windows path,
// line breaks and blanks: what a statement scan decides on.
std::vector<Form> randomForms() {
    static const char* const pieces[] = {
        "\"",         "\\",      ";",         "/*",         "*/",          "//",     "CM_ ",     "BA_ ",
        "BO_ ",       "SG_ ",    "VAL_ ",     "BA_DEF_ ",   "BA_DEF_DEF_ ", "BU_ ",   "BU_: ",    "BO_TX_BU_ ",
        "SG_MUL_VAL_ ", "VAL_TABLE_ ", "EV_ ", "C:\\temp\\", "\\\"",       "\n",     " ",        "\t",
        "100 ",       "A ",      "\"Note\" ", ": ",        "0|8@1+ (1,0) [0|0] ", "x", "M ",       "m1 ",
    };
    const int pieceCount = int(sizeof(pieces) / sizeof(pieces[0]));
    std::mt19937 random(kSeed);
    std::vector<Form> forms;
    for (int f = 0; f < kRandomForms; ++f) {
        const int length = 3 + int(random() % 10);
        QString piece;
        for (int p = 0; p < length; ++p)
            piece += QString::fromLatin1(pieces[random() % pieceCount]);
        forms.push_back(constantForm("random " + DbcTest::printable(piece).toStdString(), piece));
    }
    return forms;
}

// Forms that once read the rest of the file again for each statement or
// text. Some cost little per repetition, so they are repeated more often for
// their growth to show.
std::vector<Form> knownForms() {
    constexpr int repetitions = 4 * kBaseRepetitions;
    std::vector<Form> forms = {
        constantForm("a comment text left open, then lines ending in a path and '\";'",
                     QStringLiteral("C:\\logs\\\";"), QStringLiteral("CM_ BO_ 100 \"Logs in\n"), repetitions),
        constantForm("line comment marks running into block comment marks", QStringLiteral("x//*//*"), QString(), repetitions),
        constantForm("network comments of escaped quotes", QStringLiteral("CM_ \\\"p\\\";"), QString(), repetitions),
        constantForm("attribute strings ending in a path", QStringLiteral("BA_ \"Note\" BO_ 100 \"C:\\p\\\";"), QString(), repetitions),
        constantForm("signal comments without a text", QStringLiteral("CM_ SG_ 100 A ;"), QString(), repetitions),
        // Each reading of each damaged statement asks whether a comment after
        // its quote holds where it goes on: asked of the comment marks
        // indexed once, not of the text walked again.
        constantForm("damaged statements each beside a comment holding a statement",
                     QStringLiteral("VAL_ 100 A 1 \"on\" // \"; BO_ 9 G: 8 ECU1\n0 ;\n"
                                    "BA_DEF_DEF_ Period\" 0;\n// CM_ BO_ 100 \"x\"; BO_ 9 G: 8 ECU1\n"
                                    "CM_ \"Bench\"Q /* \";\nBO_ 9 G: 8 ECU1\n*/\n"),
                     QString(), repetitions / 4),
        // A text whose close stands in a comment that opens after its quote
        // is weighed, not taken as written: valid texts holding a URL, and
        // ones that lost their close before a comment holding a statement, a
        // list's among them.
        constantForm("texts each closing in a comment opened inside them",
                     QStringLiteral("CM_ BO_ 100 \"see http://x/\";\n"
                                    "CM_ BO_ 100 \"rear; // \"; \\\"; BO_ 9 G: 8 ECU1\n"
                                    "BA_DEF_DEF_ \"Kind\" \"; /* \";\n\\\";\nBO_ 9 G: 8 ECU1\n*/\n"
                                    "VAL_ 100 A 0 \"see http://x/\" 1 \"on ; // \"; \\\"; BO_ 9 G: 8 ECU1\n"),
                     QString(), repetitions / 4),
        // Signal lines each parted by a comment inside, the rest on the next
        // line: each rest is matched to its line's warning by a search in the
        // warned lines sorted once, not by a walk of every warning.
        constantForm("signal lines that lost their range, each parted by a comment inside",
                     QStringLiteral(" SG_ D : 8|8@1+ (1,0) // \"; BO_ 9 G: 8 ECU1\n \"\" ECU1\n"
                                    " SG_ E : 8|8@1+ (1,0) /* \";\nBU_: G\n*/ \"\" ECU1\n"),
                     QStringLiteral("BO_ 100 M: 8 ECU1\n"), repetitions / 4),
    };
    Form twoSwitches;
    twoSwitches.name = "messages with two switches and no SG_MUL_VAL_";
    twoSwitches.series = {[](int i) {
        return QStringLiteral("BO_ %1 Mux%1: 8 ECU1\n"
                              " SG_ S1 M : 0|4@1+ (1,0) [0|15] \"\" ECU2\n"
                              " SG_ S2 M : 4|4@1+ (1,0) [0|15] \"\" ECU2\n"
                              " SG_ X m1 : 8|8@1+ (1,0) [0|0] \"\" ECU2\n")
            .arg(1000 + i);
    }};
    twoSwitches.repetitions = repetitions / 8;
    forms.push_back(twoSwitches);
    return forms;
}

const std::vector<Form>& families() {
    static const std::vector<Form> forms = searchingFamilies();
    return forms;
}

QString fileOf(const Form& form, int repetitions, Layout layout) {
    QString body = form.opening(repetitions);
    for (const Series& series : form.series) {
        for (int i = 0; i < repetitions; ++i) {
            body += series(i);
            body += layout == Layout::SeparateLines ? QLatin1Char('\n') : QLatin1Char(' ');
        }
    }
    body += form.closing(repetitions);
    if (layout == Layout::OneLine)
        body.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return form.head(repetitions) + body;
}

} // namespace DbcCost
