#pragma once
// Reads one LDF file into an LdfData. The section readers run in a fixed
// dependency order; dialect parsers (J2602, ISO 17987) add their rules only
// through the virtual hooks below.

#include <QFile>
#include <QObject>
#include <QMap>
#include <QRegularExpressionMatch>
#include <QSet>
#include <QString>

#include "ldf/LdfData.h"
#include "ldf/LdfText.h"

#include <optional>

namespace Common {

class LdfParser : public QObject {
    Q_OBJECT

public:
    explicit LdfParser(QObject* parent = nullptr);
    ~LdfParser() override = default;

    bool loadFile(const QString& path, const QString& encoding);
    // Same as loadFile on text already in memory (path used for messages).
    bool loadText(const QString& text, const QString& path = QString());
    // Same on a text already scanned, such as the one the parser class was
    // chosen by: the file is then scanned once.
    bool loadText(const LdfText& text, const QString& path = QString());
    void clear();
    // The scan's charactersVisited() after the last load, read or not.
    qint64 charactersScanned() const { return m_charactersScanned; }

    // The inside of the first section of that name that starts a statement at
    // the top level of the text (never one inside another block, a comment or
    // a quoted text), trimmed.
    static bool extractSection(const QString& content, const QString& name, QString& body);
    void logSummary() const;

    // --- hooks (dialects override) -------------------------------------
    // `nodeBlock`: the text inside the node's braces in Node_attributes;
    // `frameText`: the frame's definition, from its name to its closing
    // brace. Both come from the file's scan (comments blanked), so a dialect
    // reads them with LdfText as the base readers read theirs.
    virtual bool parseProtocolNodeAttributes(const QString& nodeBlock, LdfNode& node);
    // Whether parseProtocolNodeAttributes reads this statement of the node's
    // block, and so names it where it does not read: the node's reader then
    // does not name it too.
    virtual bool readsOwnAttribute(const LdfNode& node, const QString& head) const;
    virtual bool checkFramePublisher(const QString& frameText, LdfFrame& frame);
    virtual bool validateNodeAttributes(LdfNode& node);
    virtual bool checkFrameLimits(LdfFrame& frame);
    virtual bool checkScheduleTable(LdfScheduleTable& table);
    virtual bool applyFrameTiming(LdfFrame& frame);
    virtual void applyEventTriggeredFrameTiming(LdfFrame& frame, const LdfEventTriggeredFrame& eventFrame);
    virtual void logProtocolSummary() const;
    virtual void logNodeSummary() const;

    // --- section readers -----------------------------------------------
    // Each takes its section from the scanned file and reads it statement by
    // statement; the readers of one block take that block of the file.
    bool parseNodes(const LdfText& text);
    // One slave's block in Node_attributes.
    bool parseNodeAttributes(const LdfText& text, const LdfStatement& block, LdfNode& node);
    // The statements of that block.
    // `strayQuoted`: the block's statements holding a stray quote; a protocol
    // among them is named as one that does not read, the others as such.
    bool parseNodeAttributeValues(const QVector<LdfStatement>& statements, const QVector<LdfStatement>& strayQuoted,
                                  LdfNode& node);
    bool parseNodeTiming(const QVector<LdfStatement>& statements, LdfNode& node);
    bool parseEncodingTypes(const LdfText& text);
    bool parseEncodingValues(const LdfText& text, const LdfStatement& type, LdfEncodingType& encoding);
    bool parseSignals(const LdfText& text);
    // One statement of the Signals section, without its ";". `damageNamed`:
    // a stray mark in it was named already, so what it cost is not named again.
    bool parseSignalStatement(const QString& statement, LdfSignal& signal, bool damageNamed = false);
    // Its match as an array signal (isArray) or a scalar one.
    static QRegularExpressionMatch signalMatch(const QString& statement, bool& isArray);
    bool parseDiagnosticSignals(const LdfText& text);
    bool parseSignalRepresentation(const LdfText& text);

    bool parseFrames(const LdfText& text);
    bool parseFrameSignals(const LdfText& text, const LdfStatement& frameBlock, LdfFrame& frame);
    bool parseDiagnosticFrames(const LdfText& text);
    bool parseSporadicFrames(const LdfText& text);
    bool parseEventTriggeredFrames(const LdfText& text);
    bool parseScheduleTables(const LdfText& text);
    bool parseScheduleEntries(const LdfText& text, const LdfStatement& tableBlock, LdfScheduleTable& table);
    void applyScheduleTiming(LdfScheduleTable& table);
    bool isKnownFrameName(const QString& name) const;
    bool validateNodes();
    bool validateNode(LdfNode& node);
    bool checkProductIdRanges(LdfNode& node, uint16_t functionIdMax);
    // A configurable frame that no frame section defines (its name lost
    // there or here) is named and left out of the node's list.
    void skipUnknownConfigurableFrames(LdfNode& node);

    // File bytes to text: the named codec (a byte-order mark still wins), or,
    // without a usable name, UTF-8 when the bytes are valid UTF-8 and
    // Windows-1252 otherwise.
    static QString decodeFileBytes(const QByteArray& bytes, const QString& encoding, bool warnUnknownCodec = true);
    static constexpr qint64 maxFileBytes = 32 * 1024 * 1024;
    // A file's text, decoded as above; null, with the error logged, when it
    // cannot be opened ("Failed to open <fileKind>: …") or holds more than
    // maxFileBytes.
    static std::optional<QString> readFileText(const QString& path, const QString& encoding, const char* fileKind,
                                               bool warnUnknownCodec = true);
    // At most limit + 1 bytes of an open file (one more than the limit tells
    // the caller it is too large). Asks for no more than the file holds:
    // QIODevice::read(n) reserves n bytes before reading.
    static QByteArray readAtMost(QFile& file, qint64 limit);

    // Length LIN 1.3 gives a frame by its identifier (2, 4 or 8 bytes).
    static uint8_t lengthFromIdentifier(uint8_t id);

    LdfData ldfData;
    QString filePath;
    QMap<QString, LdfSignal> signalMap;
    QMap<QString, LdfEncodingType> encodingMap;

protected:
    // A number of a statement through the one number reader. One that does
    // not read (or does not fit `max`) is named in a warning with its
    // statement and gives no value, never a guessed 0; what the reading then
    // keeps is the caller's choice (initialValue keeps the text as written).
    static std::optional<uint64_t> readInteger(const QString& number, const QString& statement,
                                               uint64_t max = UINT64_MAX);
    static std::optional<double> readReal(const QString& number, const QString& statement);
    bool isMasterName(const QString& name) const { return name == ldfData.master.name; }
    // Whether the file's protocol stands in for the node's own, which did
    // not read (named): the node's attributes are read as the file's
    // protocol reads them, but nothing says the node is of a dialect, whose
    // checks and demands pass it by rather than refuse or name it for a guess.
    bool protocolStandsIn(const LdfNode& node) const { return m_protocolStandsIn.contains(node.name); }
    const LdfScheduleTable* findScheduleTable(const QString& name) const;
    // Shared by both dialects: the largest delay of the event-triggered
    // frame's collision-resolving table becomes the frame's maximum period.
    void applyCollisionTablePeriod(LdfFrame& frame, const LdfEventTriggeredFrame& eventFrame) const;
    // The statements of the node block parseProtocolNodeAttributes is given:
    // those the reader split already where the scan read the block whole
    // (the same, without a second walk), else a split of `nodeBlock`.
    QVector<LdfStatement> nodeBlockStatements(const QString& nodeBlock) const;

private:
    bool parseHeader(const LdfText& text);
    bool runSectionReaders(const LdfText& text);
    // The section's block; null, with the messages of a missing or unclosed
    // section, when there is none to read.
    static const LdfStatement* findSection(const LdfText& text, const QString& name);
    // The statements of a block of the file; one whose ";" is missing (cut
    // where the next one begins, or ended by the block's "}") is named in a
    // warning, one holding a word with a quote in it is named and left
    // out (or, given `strayQuoted`, left there for the caller to name), and
    // one that held a quote standing alone is named. Where braces belong to
    // statements, a section the grammar does not know standing there is
    // named and left out.
    static QVector<LdfStatement> statementsOf(const LdfText& text, const LdfStatement& block, LdfBraces braces,
                                              QVector<LdfStatement>* strayQuoted = nullptr);
    // A ';' missing, or a text cut by a line break (read as far as its line).
    static void warnUnterminated(const LdfStatement& statement);
    static void warnStrayQuote(const LdfStatement& statement);
    // A block the grammar does not know, skipped whole.
    static void warnUnknownSection(const QString& head);
    // A block whose "{" is missing, read as if it stood after its name.
    static void warnMissingOpening(const LdfText& text, const LdfMissingOpening& block);
    // A block left open (or whose "}" moved onto the next head), ended before that head.
    static void warnMissingClosing(const LdfText& text, const LdfMissingClosing& block);
    // A quote alone where nothing else stands (an empty head) is named by its `line`.
    static void warnLoneQuote(const LdfStatement& statement, int line = 0);
    // A quote no text opens at, in a section no reader reads, is named as
    // in any other, though nothing of it is read.
    static void warnQuotesOfUnreadBlock(const LdfText& text, const LdfStatement& block);
    // A statement of no form its reader knows, left out; `where` names the
    // section or block it stands in.
    static void warnUnreadStatement(const QString& where, const LdfStatement& statement);
    // A list of names ("S1, S2"; no texts) that holds an empty item ("S1, ,
    // S2", "S1,"): the item is left out and named, the names around it kept. A
    // blank list is an empty item where a comma before it says a list follows
    // (`opened`).
    static void warnEmptyListItem(const QString& list, bool opened, const char* ofWhat, const QString& statement);
    // Whether the scan named a stray mark inside the statement.
    static bool holdsNamedStray(const LdfText& text, const LdfStatement& statement);
    // An initial value is kept as text (the codecs read it), an array as
    // "{a, b}" however the file lays it out; a number the reader cannot read
    // is named now rather than turned into 0 unseen.
    static QString initialValue(const QString& written, const QString& statement);
    void logStatistics() const;
    bool isConfigurableFrame(const QString& frameName) const;

    qint64 m_charactersScanned = 0;
    QSet<QString> m_protocolStandsIn; // the names of those nodes
    QStringList m_nodeNames; // the master's and the slaves' of Nodes
    const QVector<LdfStatement>* m_wholeNodeBlock = nullptr; // see nodeBlockStatements
};

} // namespace Common
