#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringRef>
#include <QVector>
#include <bitset>
#include <set>
#include <vector>

#include "dbc/DbcDatabase.h"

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
// prepared text. A statement that does not fit is skipped with a warning that
// names it, and one read other than as written (a missing ";", a name other
// tools refuse, a signal line after another statement) is read with one; a
// load fails only when the file cannot be read or holds no normal message.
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
    static bool extractSection(const QString& content, const QString& keyword, QString& section);
    static bool extractNewSymbolsSection(const QString& content, QString& section);
    static QStringList splitKeywordBlocks(const QVector<QStringRef>& lines, const QString& keyword);
    static QStringList splitKeywordBlocks(const QStringList& lines, const QString& keyword);
    static QString extractMessageBody(const QString& content, int start);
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
    void applyFrameFormat(DbcMessage& message, const QString& value);
    void addSignalAttribute(uint32_t messageId, const QString& signalName, const DbcAttributeValue& attribute);
    bool validateValueTable(const QString& name, const std::vector<DbcValueTable>& tables);
    bool parseValueDescriptionList(QMap<int32_t, QString>& map, const QString& text);
    bool validateSignalValueType(const DbcSignalValueType& valueType);
    void applySignalValueType(DbcMessage& message, const DbcSignalValueType& valueType);
    void markMultiplexedSignal(DbcMessage& message, const DbcSignalMultiplexValue& multiplexValue);

private:
    using FrameBits = std::bitset<512>;

    static QString prepared(const QString& text);
    void resetDiagnostics();
    // Records a problem at `position` of the content (-1: none) and logs the
    // same line at warning or error level.
    void warn(int position, const QString& object, const QString& text, bool errorLevel = false);
    void fail(int position, const QString& object, const QString& text);
    DbcDiagnostic diagnostic(int position, const QString& object, const QString& text) const;
    int lineAt(int position) const;
    // Content ranges [begin, end) of quoted texts (the texts of comments,
    // which may run over lines, and all other texts, which end with their
    // line): nothing inside one is read as a statement.
    struct TextSpans {
        std::vector<std::pair<int, int>> spans; // in content order, apart
        bool contains(int position) const;
    };
    // The first line after the one at `from` (and before `limit`, -1: the
    // end) that opens a statement, SG_ lines too when asked; else `limit`.
    static int nextStatementLine(const QString& content, int from, int limit, bool signalLinesToo,
                                 const TextSpans& quotedTexts);
    // True when the line starting at `lineStart` opens a statement (an SG_
    // line too when asked).
    static bool lineOpensStatement(const QString& content, int lineStart, bool signalLinesToo);
    // End of the body of the message whose header ends at `from`: the first
    // line opening another statement, or `limit`.
    static int messageBodyEnd(const QString& content, int from, int limit, const TextSpans& quotedTexts);
    // Reads one SG_ statement; false (with a warning) when it is skipped.
    bool readSignalStatement(const QStringRef& statement, int position, DbcSignal& signal,
                             bool* bareSwitchWord = nullptr);
    // Reads the SG_ statements of one line into the message (overlap checked,
    // receivers added as nodes); true when at least one was taken.
    bool readSignalLine(const QStringRef& line, int position, DbcMessage& message, bool checkOverlap,
                        std::vector<FrameBits>& acceptedBits);
    // SG_ lines between the end of a message's body and the next header (a
    // statement of another kind stood between them) are attached to the
    // message, each with a warning.
    void attachStraySignals(const QString& content, int from, int to, DbcMessage& message);
    // BO_TX_BU_ statements: the further transmitters of a message.
    void parseMessageTransmitters(const QString& content);
    // After SG_MUL_VAL_: settles the signals written with a bare "m" and
    // names messages with more than one top switch.
    void settleMultiplexing();
    void attachTimingDefaults();
    bool runSections(const QString& content);
    // One VAL_TABLE_, VAL_, SIG_VALTYPE_ or SG_MUL_VAL_ statement, its lines
    // joined by blanks and ending with ";". `position` is where it starts in
    // the content (-1: unknown); `terminated` is false for a statement whose
    // ";" is missing, read up to the line that opens the next statement.
    struct CollectedStatement {
        QString text;
        int position = -1;
        bool terminated = true;
    };
    // The statements of that kind in the content. Within a load one pass
    // over the lines collects all four kinds; other content is split as
    // splitKeywordBlocks splits it.
    std::vector<CollectedStatement> collectedStatements(const QString& content, const QString& keyword);
    // Warns when a collected statement had no ";" of its own.
    void warnUnterminated(const CollectedStatement& statement, const QString& kind, const QString& object);
    DbcMessage* findMessageAsWritten(uint32_t writtenId) const;
    DbcSignal* findSignalAsWritten(uint32_t writtenId, const QString& name) const;
    bool hasNode(const QString& name) const { return m_nodeNames.contains(name); }
    void appendNode(DbcNode node);
    bool reportOverlap(const DbcMessage& message, const DbcSignal& signal, const FrameBits& bits,
                       const std::vector<FrameBits>& acceptedBits);
    void resolveBitRateSwitch();
    void parseCommentStatement(const QString& statement, int position);
    // A CM_ found where a comment may start: `end` is just past its ";", -1
    // when it could not be read (no text, or no closing quote and ";").
    // `endsInBackslash`: its closing quote stands after a backslash kept in
    // the text (a path such as "C:\temp\";).
    struct CommentStatement {
        int position = -1;
        int openQuote = -1;
        int end = -1;
        bool endsInBackslash = false;
    };
    // The comments of the content in order; within a load found once and
    // shared by the mask and parseComments.
    const std::vector<CommentStatement>& commentStatements(const QString& content);
    // Fills m_quotedTexts with the quoted texts of the content (comments'
    // texts and all others), before any other statement is read.
    void maskQuotedTexts(const QString& content);
    // Names a BA_DEF_, BA_DEF_DEF_ or BA_ line that its pattern does not read.
    void warnUnreadAttribute(const QString& content, int position);

    DbcDatabase m_database;
    QString m_filePath;
    DbcDiagnostic m_error;
    QVector<DbcDiagnostic> m_warnings;
    std::vector<int> m_lineStarts; // content positions where lines start, during a load
    int m_position = -1;           // content position of the statement being checked
    int m_bodyOffset = -1;         // content position of the body given to parseSignals
    QSet<QString> m_nodeNames;
    // Positions of "BO_", "BA_" and "CM_" in the content, found in one pass
    // and shared by the section parsers of one load.
    struct KeywordPositions {
        std::vector<int> bo, ba, cm;
    };
    const KeywordPositions& keywordPositions(const QString& content);
    const QString* m_keywordsSource = nullptr;
    KeywordPositions m_keywords;
    KeywordPositions m_scratchKeywords;

    const QString* m_commentsSource = nullptr;
    std::vector<CommentStatement> m_comments;
    TextSpans m_quotedTexts;

    const QString* m_statementsSource = nullptr;
    QHash<QString, std::vector<CollectedStatement>> m_statements;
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
    QSet<const DbcMessage*> m_framedMessages; // messages with their own VFrameFormat
    qulonglong m_writtenSize = 0;             // size number of the header being read
};

} // namespace Common
