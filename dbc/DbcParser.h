#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringRef>
#include <QVector>
#include <bitset>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "dbc/DbcDatabase.h"
#include "dbc/DbcStatementScanner.h"

class QRegularExpression;
class QRegularExpressionMatch;

namespace Common {

// One problem found while reading a file, placed so that a user can find it.
struct DbcDiagnostic {
    QString file;
    int line = 0;   // 1-based; 0 when no single line is concerned
    QString object; // the message or signal concerned, empty when none
    QString text;

    bool isEmpty() const { return text.isEmpty(); }
    // "file:line: text", the form the log gets as well.
    QString toString() const;
};

// Reads one DBC file into the database it owns. Each kind of statement has
// its own virtual section parser; they run in a fixed order over the whole
// prepared text, and each takes its statements, their words and quoted texts
// already read, from one scan of that text (DbcStatementScanner), which alone
// decides where statements, texts and comments begin and end. A statement that does not fit is skipped
// with a warning that names it, and one read other than as written (a
// missing ";", a name other tools refuse, a signal line after another
// statement) is read with one; a load fails only when the file cannot be
// read or holds no normal message.
// Besides the log, a load keeps its reason for failing (`error`) and what it
// skipped or changed (`warnings`) for the caller to show.
class DbcParser : public QObject {
    Q_OBJECT
public:
    explicit DbcParser(QObject* parent = nullptr);
    ~DbcParser() override;

    bool load(const QString& filePath, const QString& encoding = QString());
    // The same steps as `load` after the file is decoded; `sourceName` stands
    // in for the path in log lines.
    bool loadText(const QString& text, const QString& sourceName = QString());

    const DbcDatabase& database() const { return m_database; }
    DbcDatabase& database() { return m_database; }
    QString filePath() const { return m_filePath; }

    // Why the last load failed; empty after a load that succeeded.
    const DbcDiagnostic& error() const { return m_error; }
    QString errorString() const { return m_error.toString(); }
    // Messages, signals and statements the last load skipped or changed.
    const QVector<DbcDiagnostic>& warnings() const { return m_warnings; }

    void sortSignalsByStartBit();

    static const QSet<QString>& specialMessageNames();
    // What the calling thread keeps from its loads for its next one, in
    // bytes: the file's bytes and text and the scan's buffers.
    static size_t keptBufferBytes();
    // The section readers' passes over what the last load keeps (its
    // nodes, definitions and signals indexed, the bits of the signals before
    // each, the blanks and lines a warning walks): grows faster than the file
    // only where their work does. The scan counts its own steps.
    qint64 steps() const { return m_steps; }
    static QString joinBitPositions(const std::set<uint16_t>& positions);

    // Section parsers, in the order a load runs them. Each returns true to
    // let the load go on.
    virtual bool parseVersion(const QString& content);
    virtual bool parseNewSymbols(const QString& content);
    virtual bool parseValueTables(const QString& content);
    virtual bool parseNodes(const QString& content);
    virtual bool parseMessages(const QString& content);
    virtual bool parseSignals(const QString& body, DbcMessage& message);
    virtual bool parseComments(const QString& content);
    virtual bool parseAttributes(const QString& content);
    virtual bool parseAttributeDefinitions(const QString& content);
    virtual bool parseAttributeDefaults(const QString& content);
    virtual bool parseAttributeValues(const QString& content);
    virtual bool parseValueDescriptions(const QString& content);
    virtual bool parseSignalValueTypes(const QString& content);
    virtual bool parseSignalMultiplexValues(const QString& content);
    virtual void logStatistics();

    bool validateNode(const QString& name, const std::vector<DbcNode>& nodes);
    bool validateMessage(const DbcMessage& message);
    bool validateDiagnosticMessage(const DbcMessage& message);
    bool validateSignal(const DbcSignal& signal);
    bool checkSignalOverlap(const DbcMessage& message, const DbcSignal& signal);
    bool parseAttributeValueRange(DbcAttributeDefinition& definition, const QString& rangeText);
    void applyFrameFormat(DbcMessage& message, const QString& value, bool quoted);
    void addSignalAttribute(uint32_t messageId, const QString& signalName, const DbcAttributeValue& attribute);
    bool validateValueTable(const QString& name, const std::vector<DbcValueTable>& tables);
    // False when no pair reads; *pairsOnly tells whether the list holds
    // nothing but pairs of a number and a text, blanks between.
    bool parseValueDescriptionList(QMap<int32_t, QString>& map, const QString& text, bool* pairsOnly = nullptr);
    bool validateSignalValueType(const DbcSignalValueType& valueType);
    void applySignalValueType(DbcMessage& message, const DbcSignalValueType& valueType);
    void markMultiplexedSignal(DbcMessage& message, const DbcSignalMultiplexValue& multiplexValue);

private:
    using FrameBits = std::bitset<512>;
    // The frame bits of a message's signals so far, for the overlap check:
    // which bits any signal covers and which an unswitched one does, so that
    // a signal is checked against them all at once, however many came before
    // it. Once one meets them, each bit's first signal is kept from then on.
    class FrameCover {
    public:
        // The next signal of the list.
        void add(const FrameBits& bits, bool switched);
        // The first signal (index in the list) whose bits meet `bits`,
        // switched ones left out for a switched signal; -1 when none.
        int firstMeeting(const FrameBits& bits, bool switched);

    private:
        void index(const FrameBits& bits, bool switched, int signal);
        FrameBits m_any, m_unswitched;
        std::vector<std::pair<FrameBits, bool>> m_signals;
        // The first signal to cover each bit, and the first unswitched one;
        // empty until a signal meets an earlier one.
        std::vector<int> m_firstAny, m_firstUnswitched;
    };
    // A message's signals by name, built once a statement needs one: the
    // first and the last of each name, and each one's next of the same name.
    // Kept for as long as the list's storage and length stay the same.
    struct SignalNames {
        const DbcSignal* storage = nullptr;
        size_t count = 0;
        QHash<QString, QPair<int, int>> firstAndLast;
        std::vector<int> next;
    };
    const SignalNames& signalNamesOf(const DbcMessage& message);
    DbcSignal* firstSignalNamed(DbcMessage& message, const QString& name);

    static QString prepared(QString text);
    void resetDiagnostics();
    // Records a problem at `position` of the content (-1: none) and logs the
    // same line at warning or error level.
    void warn(int position, const QString& object, const QString& text, bool errorLevel = false);
    void fail(int position, const QString& object, const QString& text);
    DbcDiagnostic diagnostic(int position, const QString& object, const QString& text) const;
    int lineAt(int position) const;
    using Statement = DbcStatementScanner::Statement;
    using Kind = DbcStatementScanner::Kind;
    // The scan of `content`: within a load the load's one scan, otherwise
    // (a section parser called with another text) a scan of that text. Its
    // texts are the ones the stand-ins of the statements being read name.
    const DbcStatementScanner& scanOf(const QString& content);
    const std::vector<Statement>& statementsOf(const QString& content) { return scanOf(content).statements(); }
    // The value of the text a stand-in names; any other word as it stands.
    QString textValue(const QStringRef& word) const;
    // The statement's words for its pattern, ";" added when it has none of
    // its own; warns once when a final backslash was read as a text's last
    // character.
    QStringRef statementText(const Statement& statement);
    // The same without the warning, for a reader that gives it only where
    // it keeps what the statement holds.
    QStringRef statementWords(const Statement& statement);
    // The statement's text matched against `pattern`; no match when no
    // reading made it whole.
    QRegularExpressionMatch readableMatch(const QRegularExpression& pattern, const Statement& statement);
    QStringRef wordsOf(const Statement& statement) const { return m_readingScan->words(statement); }
    // The warning for a statement whose final backslash was read as a text's
    // last character, naming its line.
    void warnFinalBackslash(const Statement& statement);
    // The warning for a list of value descriptions read only in part, `what`
    // naming whose list it is.
    void warnPartlyRead(const Statement& statement, const QString& what);
    // The start of the line on which `word` first stands in [from, to) of
    // the text being read; `from` when it is not found there.
    int lineStartOf(const QString& word, int from, int to) const;
    // True when the statement is its keyword alone (an entry of a symbol
    // list written outside it).
    bool isBareKeyword(const Statement& statement) const;
    // How a warning quotes a statement: its first line as written, trimmed
    // and cut at 200 UTF-16 units (a character outside the basic plane
    // never halved); the search for the line's end stops there.
    QString shown(const Statement& statement) const;
    QString lineTextAt(int position) const;
    // The same, up to `end` where it comes before the line's end.
    QString lineTextAt(int position, int end) const;
    // The first position at or after `position` that is no blank or tab.
    int pastBlanks(int position) const;
    // Reads one SG_ statement; false (with a warning) when it is skipped.
    bool readSignalStatement(const Statement& statement, int position, DbcSignal& signal,
                             bool* bareSwitchWord = nullptr, bool* derivedRange = nullptr);
    // Reads one SG_ statement into the message (overlap checked, receivers
    // added as nodes); true when it was taken.
    bool readSignal(const Statement& statement, int position, DbcMessage& message, bool checkOverlap,
                    FrameCover& cover);
    // SG_ statements between the end of a message's body and the next header
    // (a statement of another kind stood between them) are attached to the
    // message, each with a warning.
    void attachStraySignals(const std::vector<Statement>& statements, size_t from, size_t to, DbcMessage& message);
    // BO_TX_BU_ statements: the further transmitters of a message.
    void parseMessageTransmitters(const QString& content);
    // After SG_MUL_VAL_: settles the signals written with a bare "m" and
    // names messages with more than one top switch.
    void settleMultiplexing();
    void attachTimingDefaults();
    bool runSections(const QString& content);
    // Warns when a statement had no ";" of its own: once, by the next
    // warning about the statement where one comes (a word in place of the
    // ';' makes the statement malformed too), else on its own.
    void warnUnterminated(const Statement& statement, const QString& kind, const QString& object);
    // Gives the warning of warnUnterminated that no other took up.
    void flushUnterminated();
    DbcMessage* findMessageAsWritten(uint32_t writtenId) const;
    DbcSignal* findSignalAsWritten(uint32_t writtenId, const QString& name) const;
    bool hasNode(const QString& name) const { return m_nodeNames.contains(name); }
    void appendNode(DbcNode node);
    bool reportOverlap(const DbcMessage& message, const DbcSignal& signal, const FrameBits& bits,
                       FrameCover& cover);
    // The node of that name, null when none; through an index of the node
    // list, built again when the list changed length.
    DbcNode* nodeNamed(const QString& name);
    // The first attribute definition of that name (and object type, unless
    // null), through an index of the definitions built again when they
    // changed length.
    DbcAttributeDefinition* definitionNamed(const QString& name, const QString* objectType = nullptr);
    // The index of the first value of an ENUM definition of the model named
    // `name`, -1 when none is: through an index of the definition's values,
    // built at its first lookup. Each lookup is a step.
    int enumValueIndex(const DbcAttributeDefinition& definition, const QString& name);
    // Forgets the indexes of the model's lists.
    void forgetIndexes();
    // Held by each section parser and helper that finds by name: within a
    // load the indexes last the load (the parser alone changes the lists);
    // one called on its own starts from fresh ones, since its caller may
    // have changed the model.
    class IndexScope {
    public:
        explicit IndexScope(DbcParser& parser);
        ~IndexScope() { --m_parser.m_indexScopes; }
        IndexScope(const IndexScope&) = delete;
        IndexScope& operator=(const IndexScope&) = delete;

    private:
        DbcParser& m_parser;
    };
    void resolveBitRateSwitch();
    void parseCommentStatement(const Statement& statement);
    // Reads every statement of `kind` that `pattern` matches with `onMatch`
    // (one without its ";" with a warning naming the attribute, group
    // `nameGroup`) and names each other one.
    template <typename OnMatch>
    void forEachAttributeStatement(const QString& content, Kind kind, const QRegularExpression& pattern,
                                   int nameGroup, OnMatch&& onMatch);
    // Names a BA_DEF_, BA_DEF_DEF_ or BA_ statement that its pattern does not read.
    void warnUnreadAttribute(const Statement& statement);
    // Names each stretch of text between statements that is no statement.
    void warnStrays();
    // Whether the stray at `position` is the rest of the statement before it,
    // parted from it by a comment inside it (its line comment, or a block
    // comment over lines) and already named where it stands: named once.
    // `warnedLines`: the lines of the warnings given so far, sorted.
    bool restOfNamedStatement(const std::vector<Statement>& statements, const std::vector<int>& warnedLines,
                              int position) const;
    // Keeps the strays of the load that are message headers which lost
    // their BO_ (or hold a stray quote before it).
    void findHeaderStrays();
    // Whether a header stray stands right before statements[index]: a run
    // of signal lines after it is that header's, skipped with it.
    bool afterHeaderStray(const std::vector<Statement>& statements, size_t index) const;
    // Names each statement word that stands alone, and each statement that
    // no section reader reads but that is malformed: a text no reading
    // closes, or a quote where its grammar puts no text.
    void warnUnreadStatements();

    DbcDatabase m_database;
    QString m_filePath;
    DbcDiagnostic m_error;
    QVector<DbcDiagnostic> m_warnings;
    // Content positions where lines start, during a load, once a warning needs them.
    mutable std::vector<int> m_lineStarts;
    int m_position = -1;           // content position of the statement being checked
    int m_bodyOffset = -1;         // content position of the body given to parseSignals
    QSet<QString> m_nodeNames;
    QHash<QString, int> m_nodeIndex; // first node of each name
    static constexpr size_t kNotIndexed = ~size_t(0);
    size_t m_nodesIndexed = kNotIndexed; // the number of nodes the index holds
    QHash<QString, int> m_definitionIndex;                    // first definition of each name
    QHash<QPair<QString, QString>, int> m_typedDefinitionIndex; // and of each name and object type
    size_t m_definitionsIndexed = kNotIndexed;
    // The first value of each name, by definition, and the number of values
    // each index was built from.
    struct EnumValueIndex {
        int count = 0;
        QHash<QString, int> first;
    };
    QHash<const DbcAttributeDefinition*, EnumValueIndex> m_enumValueIndexes;
    const DbcAttributeDefinition* m_enumIndexedDefinitions = nullptr; // the list the indexes are of
    size_t m_enumIndexedCount = kNotIndexed;                          // and its length
    QHash<const DbcMessage*, SignalNames> m_signalNames;
    int m_indexScopes = 0;
    // Blank runs the warnings' line quotes have walked: start to end.
    mutable std::map<int, int> m_walkedBlanks;
    mutable qint64 m_steps = 0; // see steps()
    QSet<int> m_finalBackslashLines; // lines already named for a final backslash
    std::vector<int> m_headerStrays;  // strays of the load that are headers, in order
    // A statement without ";" not yet named: where it stands, and its warning.
    struct Unterminated {
        int start = -1;
        int end = -1;
        QString object;
        QString text;
    } m_unterminated;
    const QString* m_scanSource = nullptr; // the content of the load being read
    std::unique_ptr<DbcStatementScanner> m_scan;      // its scan
    std::unique_ptr<DbcStatementScanner> m_otherScan; // that of a text given to a section parser directly
    // The scan whose statements are being read, and its content.
    const DbcStatementScanner* m_readingScan = nullptr;
    const QString* m_readingContent = nullptr;
    QString m_withSemicolon; // the words of a statement without its ";", and one
    // Where each message's header statement starts, by name (the first).
    QHash<QString, int> m_headerPositions;
    // The message body parseSignals is given during a load, and its SG_
    // statements in the load's scan.
    const QString* m_body = nullptr;
    size_t m_bodyFirst = 0, m_bodyLast = 0;
    // Signals written with a bare "m" (no switch value): (message id, signal
    // name) and the statement's position, settled after SG_MUL_VAL_.
    struct BareSwitchWord {
        uint32_t messageId = 0;
        QString messageName;
        QString signalName;
        int position = -1;
    };
    std::vector<BareSwitchWord> m_bareSwitchWords;
    QSet<QString> m_valueTableNames; // names in valueTables, for the duplicate check
    // Signals whose line wrote no range ([0|0]): theirs was derived from the
    // raw field, which means nothing once SIG_VALTYPE_ makes them IEEE values.
    QSet<QPair<uint32_t, QString>> m_derivedRanges;
    QSet<const DbcMessage*> m_framedMessages; // messages with their own VFrameFormat
    qulonglong m_writtenSize = 0;             // size number of the header being read
};

} // namespace Common
