// Generated files whose texts hold Windows paths written raw (a backslash
// as it is, a final one right before the closing quote) beside escaped
// quotes, ';' and statement words: each is a file another writer may well
// have written, and each text reads back as it was meant. Two modes: "full"
// ends a text in a path now and then, "rawend" ends every text in one.
// It counts the fields read wrong, for comparing scans; run it with
// --gtest_also_run_disabled_tests (HX_RAW_PATH_FILES sets the files a mode).

#include <gtest/gtest.h>

#include <QMap>
#include <QStringList>
#include <cstdlib>
#include <random>

#include "dbc/DbcParser.h"
#include "tests/support/HxTestSupport.h"

namespace {

// What one signal should read back as, held as the plain text before quoting. `values` stays empty
// for a signal that gets no VAL_ line.
struct ExpectedSignal {
    QString name, unit, comment;
    QMap<int32_t, QString> values;
};

// The expected side of one message. build() fills it in stages: id, name, signal names and units
// while the BO_ blocks are written, then comments, attribute and value texts as their own
// statements follow.
struct ExpectedMessage {
    int id = 0;
    QString name, comment, attribute;
    std::vector<ExpectedSignal> signalList;
};

// Builds a file and the values expected from it side by side, so each text is stored as meant and
// written out from that same string. All the work is done in the constructor; afterwards the
// object is only read, and the returned references last as long as it does.
class RawPathFile {
public:
    RawPathFile(uint32_t seed, bool everyTextEndsInAPath) : m_random(seed), m_rawEnd(everyTextEndsInAPath) {
        build();
    }
    const QString& content() const { return m_content; }
    const std::vector<ExpectedMessage>& messages() const { return m_messages; }
    const QString& networkComment() const { return m_networkComment; }

private:
    // `below` must be above zero. A plain remainder of mt19937 is used because the standard fixes
    // that generator's output, so a seed gives the same file everywhere, which a standard
    // distribution would not promise. Keep to one draw per unsequenced expression, or the order of
    // draws is left to the compiler.
    int draw(int below) { return int(m_random() % uint32_t(below)); }

    // A text of a few pieces; `oneLine` for a unit, which stands on its
    // signal's line.
    QString text(bool oneLine) {
        static const QStringList kWords = {QStringLiteral("note"), QStringLiteral("x"), QStringLiteral("motor"),
                                           QStringLiteral("50 km"), QStringLiteral("q")};
        // Message 301 lies outside the ids build() hands out (100 to 104), so a message wrongly
        // read out of a text would raise the message count. Message 100 exists in each file, so
        // the texts naming it point at a real message.
        static const QStringList kStatements = {QStringLiteral("SG_ y"), QStringLiteral("BO_ 301 G: 8 E1"),
                                                QStringLiteral("CM_ BO_ 100"), QStringLiteral("BA_"),
                                                QStringLiteral("VAL_ 100 A 1")};
        static const QStringList kPaths = {QStringLiteral("C:\\temp"), QStringLiteral("D:\\a b"),
                                           QStringLiteral("C:\\t")};
        QString value;
        // One to four pieces, and each adds at least a character, so a text is never empty.
        // wrongFieldsOf() relies on this: a lost text reads as empty and therefore can't match.
        const int pieces = 1 + draw(4);
        for (int i = 0; i < pieces; ++i) {
            // With `oneLine` the first test settles it and nothing is drawn. Otherwise a space
            // comes three times in four, a line break or a tab one time in eight each.
            if (!value.isEmpty())
                value += oneLine || draw(4) ? QStringLiteral(" ") : (draw(2) ? QStringLiteral("\n") : QStringLiteral("\t"));
            switch (draw(6)) {
            // A quote followed by ';' looks like the end of a statement if the reader takes the
            // escaped quote for the closing one.
            case 0:
                value += QStringLiteral("\";");
                break;
            case 1:
                value += QStringLiteral("\"") + kWords[draw(kWords.size())] + QStringLiteral("\"");
                break;
            case 2:
                value += oneLine ? kWords[draw(kWords.size())] : kStatements[draw(kStatements.size())];
                break;
            case 3:
                // The added "\x" keeps the piece from ending in a backslash. Together with the
                // separator before each later piece, this keeps a backslash from standing right
                // before an inner quote, which written() depends on.
                value += kPaths[draw(kPaths.size())] + QStringLiteral("\\x");
                break;
            default:
                value += kWords[draw(kWords.size())];
                break;
            }
        }
        // In "rawend" mode the draw is skipped, so the same seed gives different texts in the two
        // modes from here on. In "full" mode about half the texts get the path.
        if (m_rawEnd || draw(2))
            value += QLatin1Char(' ') + kPaths[draw(kPaths.size())] + QLatin1Char('\\');
        return value;
    }

    // Quotes escaped, backslashes raw: no backslash stands before a quote
    // but the final one.
    static QString written(const QString& value) {
        QString out = value;
        out.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        return QLatin1Char('"') + out + QLatin1Char('"');
    }

    void build() {
        QString& f = m_content;
        // The indented names under NS_ are the same keywords that later open real statements, here
        // without any content.
        f = QStringLiteral("VERSION \"\"\n\nNS_ :\n\tCM_\n\tBA_DEF_\n\tBA_\n\tVAL_\n\nBS_:\n\nBU_: E1 E2\n\n");
        const int messageCount = 2 + draw(4);
        for (int m = 0; m < messageCount; ++m) {
            ExpectedMessage message;
            message.id = 100 + m;
            message.name = QStringLiteral("M%1").arg(m);
            f += QStringLiteral("BO_ %1 %2: 8 E1\n").arg(message.id).arg(message.name);
            const int signalCount = 1 + draw(3);
            for (int s = 0; s < signalCount; ++s) {
                ExpectedSignal signal;
                signal.name = QStringLiteral("S%1").arg(s);
                signal.unit = text(true);
                // Signals take a byte each (start bits 0, 8, 16), so they don't overlap in the
                // 8-byte message. The text is filled in last, here and in the statements below, so
                // a per cent sign in it could not be taken for a place marker by a later arg().
                f += QStringLiteral(" SG_ %1 : %2|8@1+ (1,0) [0|255] %3 E2\n")
                         .arg(signal.name)
                         .arg(8 * s)
                         .arg(written(signal.unit));
                message.signalList.push_back(signal);
            }
            f += QLatin1Char('\n');
            // The message is copied in, so its signals must be complete by now. The later loops go
            // through m_messages by reference to add the rest to the stored copies.
            m_messages.push_back(message);
        }
        // Statements joined on a line after their ';', now and then.
        const auto separator = [this] { return draw(3) ? QStringLiteral("\n") : QStringLiteral("  "); };
        f += QStringLiteral("BA_DEF_ BO_ \"Note\" STRING ;\n");
        m_networkComment = text(false);
        f += QStringLiteral("CM_ ") + written(m_networkComment) + QLatin1Char(';') + separator();
        for (ExpectedMessage& message : m_messages) {
            message.comment = text(false);
            f += QStringLiteral("CM_ BO_ %1 %2;").arg(message.id).arg(written(message.comment)) + separator();
            for (ExpectedSignal& signal : message.signalList) {
                signal.comment = text(false);
                f += QStringLiteral("CM_ SG_ %1 %2 %3;").arg(message.id).arg(signal.name, written(signal.comment))
                    + separator();
            }
        }
        for (ExpectedMessage& message : m_messages) {
            message.attribute = text(false);
            f += QStringLiteral("BA_ \"Note\" BO_ %1 %2;").arg(message.id).arg(written(message.attribute))
                + separator();
        }
        for (ExpectedMessage& message : m_messages) {
            for (ExpectedSignal& signal : message.signalList) {
                // About half the signals get no value texts; their map stays empty and adds no
                // fields to the count.
                if (draw(2))
                    continue;
                f += QStringLiteral("VAL_ %1 %2").arg(message.id).arg(signal.name);
                for (int v = 0; v < 2; ++v) {
                    signal.values.insert(v, text(false));
                    f += QStringLiteral(" %1 %2").arg(v).arg(written(signal.values.value(v)));
                }
                f += QStringLiteral(" ;") + separator();
            }
        }
        // Ends the last line even when the final separator was two spaces.
        f += QLatin1Char('\n');
    }

    // Declared first so that it is seeded before anything is drawn; build() runs in the
    // constructor's body, when all members exist.
    std::mt19937 m_random;
    bool m_rawEnd;
    QString m_content;
    std::vector<ExpectedMessage> m_messages;
    QString m_networkComment;
};

// Tally for one file, or for a whole mode when the test sums the files up.
struct Count {
    int fields = 0;
    int wrong = 0;
    QString file; // "mode seed", to list each field read wrong
};

// The number is raised before it is printed, so fields count from 1: the message count is 1, the
// network comment 2, the first message's name 3. The environment variables only need to be set;
// their value is not looked at, so 0 turns the output on too.
void countField(Count& count, const QString& read, const QString& meant) {
    ++count.fields;
    if (read != meant) {
        ++count.wrong;
        if (std::getenv("HX_RAW_PATH_LIST"))
            std::printf("wrong %s %d\n", count.file.toUtf8().constData(), count.fields);
        if (std::getenv("HX_RAW_PATH_SHOW"))
            std::printf("  read [%s]\n  meant [%s]\n", read.toUtf8().constData(), meant.toUtf8().constData());
    }
}

// Every text, and each message and signal as one field (lost or invented).
Count wrongFieldsOf(const RawPathFile& file, const QString& name) {
    HxTest::LogCapture quiet;
    Common::DbcParser parser;
    Count count;
    count.file = name;
    const bool loaded = parser.loadText(file.content(), QStringLiteral("generated.dbc"));
    const DbcDatabase& db = parser.database();
    // A failed load counts as 0 messages, and no message is looked up below, so their fields all
    // come out wrong.
    countField(count, QString::number(loaded ? db.messages.size() : 0), QString::number(file.messages().size()));
    // No generated text holds a '|', so a second network comment in the result shows up as a
    // difference.
    countField(count, db.networkComments.join(QLatin1Char('|')), file.networkComment());
    for (const ExpectedMessage& meant : file.messages()) {
        const DbcMessage* message = loaded ? db.findMessage(uint32_t(meant.id)) : nullptr;
        countField(count, message ? message->name : QString(), meant.name);
        countField(count, message ? message->comment : QString(), meant.comment);
        QString attribute;
        // If several "Note" values were read for the message, the last one is compared; with none,
        // the empty string stays and counts as wrong.
        if (message)
            for (const DbcAttributeValue& value : message->attributes)
                if (value.name == QLatin1String("Note"))
                    attribute = value.value;
        countField(count, attribute, meant.attribute);
        for (const ExpectedSignal& signalMeant : meant.signalList) {
            const DbcSignal* signal = message ? db.findSignal(uint32_t(meant.id), signalMeant.name) : nullptr;
            countField(count, signal ? signal->name : QString(), signalMeant.name);
            countField(count, signal ? signal->unit : QString(), signalMeant.unit);
            countField(count, signal ? signal->comment : QString(), signalMeant.comment);
            // Goes by the expected keys, 0 and 1; a key missing from the result yields an empty
            // string, which differs from the text meant.
            for (auto it = signalMeant.values.begin(); it != signalMeant.values.end(); ++it)
                countField(count, signal ? signal->valueDescriptions.value(it.key()) : QString(), it.value());
        }
    }
    return count;
}

} // namespace

// Googletest skips names starting with DISABLED_ unless told otherwise. There are no assertions:
// the result is the printed line for each mode, and the test passes whatever the count.
TEST(DbcRawPathGenerator, DISABLED_CountsTheFieldsReadWrong) {
    const char* files = std::getenv("HX_RAW_PATH_FILES");
    // 200 files a mode by default. Text that is not a number becomes 0, and then no file is
    // generated and the totals are zero.
    const int perMode = files ? std::atoi(files) : 200;
    for (const bool rawEnd : {false, true}) {
        Count total;
        int filesWrong = 0;
        for (int i = 0; i < perMode; ++i) {
            // Seeds run up from 90000 in both modes, so a file named in the output can be built
            // again from its mode and seed.
            const RawPathFile file(uint32_t(90000 + i), rawEnd);
            const Count count = wrongFieldsOf(file, QStringLiteral("%1 %2").arg(rawEnd ? "rawend" : "full").arg(90000 + i));
            total.fields += count.fields;
            total.wrong += count.wrong;
            if (count.wrong > 0) {
                ++filesWrong;
                if (std::getenv("HX_RAW_PATH_SHOW"))
                    std::printf("--- seed %d wrong %d\n%s\n", 90000 + i, count.wrong,
                                file.content().toUtf8().constData());
            }
        }
        std::printf("%s: %d files, %d fields, %d wrong in %d files\n", rawEnd ? "rawend" : "full", perMode,
                    total.fields, total.wrong, filesWrong);
    }
}
