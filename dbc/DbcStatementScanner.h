#pragma once
// The statements of a DBC text, each with its words and quoted texts already
// read: one forward pass by the format's grammar, which every section reader
// takes its statements from, so that no reader goes back into the file's text.
//
// - Outside texts, blanks, line breaks, block comments ("/*" up to the next
//   "*/"; an unclosed one is no comment) and line comments ("//" to the
//   line's end) are white space between words. Inside a text they are text.
// - A statement begins at a statement word (VERSION, BO_, CM_, ...) that
//   what its statement's grammar puts after it follows (BO_ a number, a name
//   and ':'; CM_ a text, or an object word and its id or name, then a text;
//   ...: a look at the next few words), or that begins its line (only
//   blanks and block comments before it), where even a malformed statement
//   is one its reader names. Anywhere else the word is a name: a signal
//   VERSION, a message FILTER; but no receiver or node of a node list,
//   which it ends (below).
// - The kinds the format ends with ";" (CM_, BA_, VAL_, ...) end at their
//   own ";" outside texts, over as many lines as it takes; a statement word
//   inside them opens nothing. Where the ";" is missing, such a statement
//   ends before a line that opens a statement which cannot continue it (the
//   object word BO_ of a BA_ can, where its id and a value follow, and so
//   can the relation and object words of a relation over lines). The
//   kinds without ";" (VERSION, NS_, BS_, BU_, BO_, SG_) end where the next
//   statement opens, on its own line or later on the same one; the NS_ list
//   (one symbol a line, or statement words several to a line; its ':' may
//   stand on the line after NS_, symbols beside it) ends only at
//   a statement word that opens its statement with more than symbols after
//   it on its line, since its symbols are statement words: the last such
//   word before the first that is no symbol. A signal's receivers and a
//   node list go on over a line break only onto a line of names (receivers
//   split by ',' on either side of it): any other line (one that lost its
//   statement word) is a stray of its own. On its line, a statement word
//   ends them: the format keeps those words for statements, so no node is
//   named by one, and what follows is a statement of its own where it reads
//   whole, else a stray. A message header goes on over a
//   line break only onto its transmitter, where its line lacks one: a line
//   of names after a whole header is a stray. On a header's line, words after
//   its transmitter part from a signal only at SG_, its name, switch marks
//   and ':' (not a ':' in a path), or its bit layout. A signal on a
//   message's line is a statement of its own however damaged: receivers and
//   a transmitter (names, which hold no ':') end at SG_, its name and switch
//   marks before ':' or a bit layout, and at a signal that lost its SG_ (a
//   name, switch marks, ':' and a bit layout), a stray; so is a quote
//   before a signal there (with that signal, where glued to it; after a
//   unit's text, also one glued to the receiver before it). A signal
//   whose ':'
//   is read goes on onto no line that begins with such a signal.
// - Where a stretch reads more than one way and the reading as written (every
//   text's escapes as written) leaves every statement of it whole, that
//   reading stands, whatever the others would keep: a text holding "\";",
//   then a statement, then a "//" before its close is one text, though ended
//   at its "\"" it would leave the statement after it whole too. The
//   stretch of a text runs from its statement to where the paths of its
//   readings meet again. Only where the reading as written leaves a
//   statement of it malformed (or no reading as written ends the text as its
//   statement asks) are the other readings of a text (a final backslash, a
//   text cut, a quote read as bare or stray) weighed against it; then the
//   reading that loses least stands. Each malformed statement (a word
//   holding a quote, a text holding a bare quote, a stray) loses one, and so
//   does each line that begins a statement reading whole and is read into a
//   text; a line read into a text that would be malformed anyway loses
//   nothing. A comment is a comment: each statement (or stray) a reading
//   reads out of a comment that, the text read as written, stands after it
//   loses one too; and of two readings that lose as much, the one that reads
//   fewer statements out of a comment opening after the text's quote (its
//   marks read into a text, a quoted word or a malformed statement by the
//   other) stands, so a text that reads whole holds the marks it holds.
//   Ties then go to the reading with the most statements read whole,
//   then to the one that keeps the most escapes as written (its final
//   backslash the latest). So a
//   quote that closes a quoted word where the grammar has a word is part of
//   it, a line that begins with a quote ends a statement without ';', and a
//   missing quote or ';' costs its own statement only. Every text is read
//   so: by the path of least loss through the file, as below.
// - A comment's text, an attribute's name and the value text of an attribute
//   value or default (a relation's too), a unit and the version are read by
//   the path of least loss through the file. Their candidate readings:
//   (a) the escapes as written ("\"" and "\\"), over any number of lines, where
//   its statement's ';' or next statement's line follows (a comment's also
//   where it closes its line; the version's, where the next statement or a
//   line follows; a unit's, where its receivers follow, over lines only where
//   some do, each a name; a name's anywhere); (b) a final backslash at each "\"" before
//   that close that a ';' follows (a Windows path such as "C:\temp\"; the
//   version's and a unit's, where (a) could close; a name's and a unit's, at
//   the first and the last such only, since weighing each of a run of them
//   would read the rest of the statement once for each; a name's, where that
//   rest reads whole; a relation's name, which no reader checks, none);
//   (c) a comment's text up to the next '";', which holds a bare quote;
//   (d) none, the statement unreadable (where (a) closes at its line's end,
//   comments aside, (a) stands for it); a unit is cut instead, where
//   it closes on its line (and, where that close stands in a comment
//   opening after its quote, before that comment too) or else at its
//   line's end, its signal kept and named. No unit's reading runs
//   into the next signal's line, or closes where a later signal's range
//   ends; one that reads otherwise than whole as written stops before an SG_
//   on its line that a name and a bit layout follow (cut there, where no
//   reading closes before it), but for a final backslash, which closes no
//   later text's quote. A text that closes as written on its line, holds no escape and ends
//   its statement there as the grammar asks (a name is a word) is read so
//   unweighed: no other reading could lose less. Each is weighed by taking
//   the scan up at the text with that reading: its own statement's loss and
//   the least loss of the scan from where it ends to the file's end, found by
//   scans made only to weigh, each position's answer computed once and kept. A
//   statement weighed is kept where it reads whole with its texts as the scan
//   read them (a comment, where its ';' follows its text). A statement kept by
//   its reader loses nothing for its text's lines read as written; read
//   otherwise, each line in it that begins a statement reading whole loses one;
//   a malformed one loses one, and one for each line in its texts that begins
//   with a statement word. Ties go to the most statements kept, then to the
//   reading nearest the text as written ((a), (b), (c), (d)), then to the most
//   statements, then to the latest final backslash; but (a) stands unweighed
//   where its statement is kept whole and the path after it loses nothing up
//   to where the other readings' paths meet it: at once where it loses
//   nothing to the content's end, else where each other path comes to its
//   first loss (followed over a bounded number of that path's own losses;
//   past that, weighed). A weighing that would nest
//   more than a few deep puts the positions it needs off (the ends of all its
//   readings in one run), weighs them first and then runs again, so the stack
//   stays small.
// - The texts of lists (a value description's, an ENUM value) are weighed
//   within their statement, by the same loss: the scan stops at a list's
//   text, and is taken up there once for each of its readings, each running
//   on to the list's next text or its statement's end; each place it comes
//   to is weighed once. Its readings: (a) as written, over any number of
//   lines; (b) a final backslash at the first and the last "\"" before that
//   close; each where the list goes on after it (its ';', the next value
//   and its text, an ENUM value's ',') or its statement ends, its ';' left
//   out (a line break and a statement, or the file's end); (d) none, the
//   statement unreadable (where (a) closes on its line at its end, comments
//   aside, and its statement ends there, (a) stands for it). What a
//   path through the list costs differs only by how its statement ends:
//   malformed (one, and each statement line in
//   its texts), or kept (each line that begins a statement reading whole
//   in a text read otherwise than as written). So each place keeps the
//   least loss of the rest of the list and the file for both, and the scan
//   takes at each text the reading of least loss given what its texts
//   before cost; a statement is kept where its words before the list, each
//   step from a text to the next and the last to its ';' read by its
//   grammar. A text that closes as written on its line with no escape in
//   it, after which the list goes on, is read so unweighed; so is one whose
//   reading as written, and that of every text after it, keeps the list
//   whole and leaves the path after its statement losing nothing up to where
//   the statement's other endings meet it.
//   A statement no reading makes whole is unreadable; it ends before
//   the next line that opens a statement (in no comment after its text as
//   written, nor in one that opens after its text's quote), or at the first
//   ';' before it (in no such comment) after which a statement reads whole.
// - A malformed statement ended by its ';' takes in the rest of its line up
//   to a '";' that holds no other quote, opens no statement and stands in no
//   comment: the close of a text that lost its opening quote, one statement
//   malformed, not two.
// - A quote opens a text only where the statement's grammar puts one: the
//   version, a comment's text, an attribute's name and value, a
//   definition's name and ENUM values, a default, a value description's
//   texts, a unit after its range (SG_, EV_, SGTYPE_, each read as a
//   signal's unit is). A value's text begins its word ("5\";" is a number
//   and a quote), though a quote glued to the word before it opens the text
//   the grammar puts next ("CM_ BU_ E1\"x\";", "1\"on\"", "\"S\"\"x\""),
//   and a word glued to a text's close is a word of its own. A quote right
//   after a backslash ("C:\\t\\\"", "\\\"p") is part of its word: no name
//   or number ends in a backslash. Anywhere else
//   (a signal's name or factor, a node list, SIG_GROUP_, BO_TX_BU_, an EV_
//   name, a relation's signal name, ...) it is part of a word, and the
//   statement notes where (quoteInWord).
// - A signal's unit that lost its opening quote ("[0|0] km/h\" E1") opens
//   no text, yet where it ends is found here too: its word, the first after
//   the range, ends it with a quote as its last character; or, where that
//   word holds none, the one quote of the words after it ends it, where
//   that quote ends its word (the receivers follow). The statement notes
//   where (unitUpToQuote); the quote still stands in a word.
// - Text between statements that is no statement is kept as a stray, for
//   the reader to name.
// - Every search is made once: the searches that the readings of later texts
//   repeat keep their answers (a text's line end and the next backslash,
//   for every stretch walked far), as do the walks past a candidate end (a
//   unit's receivers, a node list, a bit layout, a number, a statement read
//   whole, and past a comment the names, words and lists it reads) for each
//   position they start from, whatever their length (in the scans that
//   weigh, too: where the white space after a comment ends, and where a long
//   word ends and what it holds), as does the whole look
//   from where a comment leads many candidate ends, and block comment ends and
//   statement lines are indexed in one pass where they are needed, so the
//   scan is linear on any input. Whether a line goes on with names is kept
//   for every word a walk passes, since a block comment holding a line break
//   keeps the line going. The look past texts that end in a path reads the
//   statements after them however far they go, from a stack of bounded
//   depth: a look that reaches its depth puts the statements it would read
//   next off, all in one run, reads them first, then runs again, and keeps
//   where the white space after each ';' it lands on ends. The scans that
//   weigh a comment's readings
//   keep, by position, the least loss from there, how a statement ends from
//   words where no text can open any more, and the rest a ';' takes in; the
//   search for a ';' after which a statement reads whole keeps each stretch
//   it walked, and they pass comments by where their lines end.

#include <QString>
#include <QStringRef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dbc/DbcScanTables.h"

namespace Common {

class DbcStatementScanner {
public:
    enum class Kind : uint8_t {
        Other, // a statement no section reader reads (EV_, SIG_GROUP_, ...)
        Version,
        NewSymbols,
        BitTiming,
        Nodes,
        Message,
        Signal,
        Transmitters,
        Comment,
        AttributeDefinition,
        AttributeDefault,
        AttributeValue,
        ValueTable,
        ValueDescriptions,
        SignalValueType,
        MultiplexValues,
    };

    // How a text was read; a statement carries the furthest of its texts'.
    enum class Reading : uint8_t {
        AsWritten,      // the escapes as written
        FinalBackslash, // a "\" before a closing quote kept as the text's last character
        CommentUpToQuoteAndSemicolon, // a comment's text ends at the next '";'
        Unreadable,     // no reading makes it whole
    };

    struct Text {
        QString value;  // unescaped
        int open = 0;   // its opening quote in the content
        int close = 0;  // its closing quote in the content
    };

    struct Statement {
        Kind kind = Kind::Other;
        Reading reading = Reading::AsWritten;
        bool terminated = false; // ended by its own ";"
        int start = 0;           // its first word
        int end = 0;             // just past its last word or ";"
        // Where its words stand in words(): the statement as its pattern
        // reads it, every run of white space and comments as one blank, each
        // text as its stand-in (see standIn), and its ";" when it has one.
        int wordsAt = 0;
        int wordsSize = 0;
        int firstText = 0; // its texts in texts(), in order
        int textCount = 0;
        // Where the first text read with a final backslash closes, -1: none.
        int finalBackslash = -1;
        // A comment read up to '";': the first line inside its text that
        // opens a statement, -1: none.
        int statementLineInText = -1;
        // The first quote that stands inside a word, where the statement's
        // grammar puts no text, -1: none.
        int quoteInWord = -1;
        // A signal's unit written without its opening quote: how far in
        // words() the quote that closes it stands from its first character,
        // -1: none.
        int unitUpToQuote = -1;
        // A signal's unit that no reading makes whole, read as far as it
        // reads: up to its closing quote as written on its line, or to the
        // line's end. A quote after it is part of a receiver word.
        bool unitCut = false;
    };

    explicit DbcStatementScanner(const QString& content);
    ~DbcStatementScanner();
    DbcStatementScanner(DbcStatementScanner&&) = default;
    DbcStatementScanner& operator=(DbcStatementScanner&&) = default;

    const std::vector<Statement>& statements() const { return m_statements; }
    const std::vector<Text>& texts() const { return m_texts; }
    QStringRef words(const Statement& statement) const {
        return QStringRef(&m_words, statement.wordsAt, statement.wordsSize);
    }
    // Starts of text between statements that is no statement.
    const std::vector<int>& strays() const { return m_strays; }
    // Each block comment outside texts, [start, end), in order.
    const std::vector<std::pair<int, int>>& blockComments() const { return m_blockComments; }
    // Turns the block comments into blanks in the content that was scanned,
    // its line breaks kept, so that every position and line number stays.
    void blankBlockComments(QString& content) const;
    // Characters looked at by the scan: it stays linear in the content's size.
    qint64 steps() const { return m_steps; }

    // A text stands in a statement's words as '"' + its index + '"', so
    // that a pattern sees it as one quoted word whatever it holds.
    static QString standIn(int textIndex);
    static void appendStandIn(QString& words, int textIndex);
    // The text a stand-in names; null when `standIn` is none.
    const Text* textOf(const QStringRef& standIn) const;
    // What the calling thread keeps from its scans for its next one, in bytes.
    static size_t keptBufferBytes();

private:
    // Each part has a file of its own: the forward scan (DbcStatementScanner.cpp),
    // the looks that tell where a statement opens (...Looks.cpp), the looks
    // past a text's candidate ends (...ReadsWhole.cpp), the walks over the
    // content's characters (...Walks.cpp), the weighing of texts and lists
    // (...Weighing.cpp) and the kept buffers (...Buffers.cpp). The answers
    // they keep are grouped below by the question each answers.

    // The scan's largest buffers, kept by each thread from one scan to its
    // next (see takeBuffers).
    struct ListRoom;
    struct Buffers {
        std::vector<Statement> statements;
        std::vector<Text> texts;
        QString words;
        std::vector<int> commentCloses, statementLines, lineCommentMarks, blockCommentMarks;
        std::unique_ptr<ListRoom> listRoom; // the outermost list weighing's
        // The answer maps and lent vectors, emptied with their room, in
        // forEachAnswerMap's order.
        std::vector<std::shared_ptr<void>> answerMaps;
        size_t answerMapBytes = 0;
        size_t bytes() const;
    };
    static Buffers& keptBuffers();
    void takeBuffers();
    void keepBuffers();
    // Calls `visit` with each map of kept answers and each set of lent
    // vectors, always in the same order.
    template <typename Visit>
    void forEachAnswerMap(Visit&& visit);
    // The slots its hash maps looked at: a lookup is work as a walk is.
    uint64_t hashProbes();

    // What the grammar puts after a text, which decides where it may end.
    enum class Follower : uint8_t {
        Any,         // a relation's attribute name: the grammar gives it no fixed place
        Semicolon,   // the statement's end: a comment, an attribute value or default
        EnumValue,   // "," or the statement's end
        Description, // a number and its text, or the statement's end
        Unit,        // the receivers, then the statement's end
        StatementEnd, // the version: the next statement word
        // An attribute's name: the rest of its statement (the type of a
        // definition, the value of a default, the object and value of a value).
        DefinitionName,
        DefaultName,
        ValueName,
        kCount
    };

    // A statement's scan in progress: the statement so far and where the
    // scan of its words stands, so that it can be taken up again at a text,
    // once for each reading of that text (see leastLossReading, listReading).
    struct ScanPoint {
        int keywordIndex = -1;
        Statement statement;
        int word = 0;               // the number of the word being read, from 0
        bool lastWasText = false;   // a piece right after a text is a word of its own
        bool afterRange = false;    // a "[min|max]" was read
        bool unitPlacePassed = false; // a word stood where the unit's text goes: receivers follow
        bool enumType = false;      // a definition's type ENUM was read
        bool numberBefore = false, numberWord = false; // the word before and this one are numbers
        int objectText = -1;        // the text's word after an object word, -1: none read
        bool quotedWordOpen = false; // an odd number of quotes stood in words so far
        int headerColonWord = -1;   // a message header's word holding its ':', -1: none read
        int count = 0;              // words and texts so far
        int i = 0;
        int next = -1;              // where the scan goes on, once known
        int runFrom = 0, runTo = 0; // words one blank apart, copied as one run
        int quoteInWord = -1;
        // At the text it stands at: what stood before its quote.
        bool spaceBeforeText = false, textGlued = false;
        // What the texts read so far cost where the statement ends malformed
        // (the statement lines in them) and where it is kept (those that
        // begin a statement reading whole, in texts read otherwise than as
        // written).
        int linesIfMalformed = 0, linesIfKept = 0;
        int linesCounted = 0; // of the statement's texts
        // Whether the words before the list's first text read by the
        // statement's grammar; -1: not asked yet.
        int8_t headReadsWhole = -1;
        int headUpTo = -1; // the list's text up to which it was asked
    };
    struct Candidate;
    // Each returns where the scan goes on.
    int scanStatement(int start, int keyword);
    // Scans on from `point`. `resume`: the reading of the text `point`
    // stands at. `stopAtList`: a scan that explores a list's readings stops
    // at its next text (returning -1, `point` left there).
    int scanOn(ScanPoint& point, const Candidate* resume, bool stopAtList);
    // At the words past a comment or a line break in the head of the
    // statement costFrom scans: takes the rest kept for that head there (the
    // scan goes on at point.next), or adds it to the rests to keep.
    bool takeRestPastComment(ScanPoint& point, bool lineBreak);
    // Whether the head's words before point.i already break what its
    // statement's grammar puts there, so that no rest reads it whole (nor
    // its look, nor its list's head): 1 broken, 0 never known so, -1 not
    // known yet (ask again further on). Asked of the statements whose rest
    // the scan reads the same for any head in the same state.
    int headBreaksGrammar(const ScanPoint& point);
    int scanStray(int start);
    // Where a receivers' word from `begin` ends: at `end`, or just past a
    // ',' that a statement word follows.
    int receiverWordEnd(int begin, int end);
    // Just past the quote that closes, as written on its line, a quote at
    // `open` where the grammar has a word, when the statement's ';' follows
    // it and no comment's marks stand in it; -1 otherwise.
    int quotedWordEndAt(int open);
    // The first ';' in [from, to) after which a statement begins that reads
    // whole (before `to`): where a statement no reading makes whole ends,
    // so that the statements after it on its line are kept; -1: none.
    int semicolonBeforeWholeStatement(int from, int to);
    // Just past the ';' of a '";' that ends, on the same line, the rest after
    // the ';' at `semicolon`, where that rest holds no other quote or comment
    // and opens no statement; -1 otherwise. A malformed statement takes it
    // in: it is the close of a text that lost its opening quote ("pressed;\";").
    int closedRestEnd(int semicolon);
    // Whether a comment opens at `i`: "//", or "/*" that a "*/" closes.
    bool opensComment(int i);
    // Reads the text opening at `open` into m_texts as `chosen`; false when
    // it is none (no reading makes its statement whole).
    bool readText(Statement& statement, int open, const Candidate& chosen);
    // Whether what follows a text closing at `close` is what the grammar
    // puts there; Clean when, besides, only white space stands between the
    // statement's end and the next statement that opens (and, after a unit,
    // its receivers stand between). Ordered: a Clean reading also fits.
    enum class Fit : uint8_t { No, Fits, Clean, kCount };
    // `enough`: a fit the caller needs no more than, so that a look ahead
    // that could only tell a better one is left out.
    Fit fitAfter(Follower follower, int close, Fit enough = Fit::Clean);
    // The same from `i`, where the white space after the text ends.
    Fit fitFrom(Follower follower, int i, bool lineBreak, Fit enough);
    // The first quote at or after `from` (which follows a quote or the
    // content's start) after an even run of backslashes; -1 when none.
    int quoteAfter(int from);
    // The quote that closes the text opening at `open`, escapes as written.
    int closingQuoteAsWritten(int open);
    // The same where the text holds no backslash and closes on its line
    // within kNearWalk (most texts): -1 otherwise, where it may still close.
    int plainCloseNear(int open);
    // Where the receivers of a unit that stand at `i` end (the statement's
    // end), -1 when a quote stands among them. `shared`: a comment led the
    // look here, so that its answers are kept.
    int receiversEnd(int i, bool shared = false);
    // Whether the receivers after a unit closing at `close` are names (and
    // ','), up to where they end: a unit read over lines closes only so.
    bool receiversAreNamesAfter(int close);
    // Whether the line whose first word stands at `i` holds only names up
    // to its end or a statement: only such a line goes on with the
    // receivers of a signal on the line before it.
    bool receiversGoOnAt(int i);
    // Whether the line whose first word stands at `i` goes on with an NS_
    // list: one symbol alone (or its ':', where `colon`), or statement words
    // the first of which opens no statement there.
    bool symbolLineAt(int i, bool colon);
    // Where, from the word at `i` on its line, the first word stands that is
    // no statement word written alone; -1 when none does up to the line's end.
    int symbolsEndOnLine(int i);
    // Where, from the word at `i` on a line of NS_ symbols, the statement
    // after them opens; -1: none does.
    int statementAfterSymbols(int i);
    // The first backslash at or after `from`; -1: none.
    int firstBackslashFrom(int from);
    int quoteBeforeSemicolon(int from);
    // The quote that closes, escapes as written, a text that a look reads.
    int closingQuoteOfLook(int open);

    // Whether a statement opens at `i`: a statement word there, followed by
    // what that statement's grammar puts after it (a look at the next few
    // words). Anywhere else the word is a name.
    bool opensStatementAt(int i);
    // Whether `i` is the first word of its line, only blanks and block
    // comments before it.
    bool beginsLineAt(int i);
    // The start of the line holding `i`.
    int lineStartOf(int i);
    std::pair<int, int> m_lineStart{0, 0}; // a line start and how far no line break follows it
    std::pair<int, int> m_firstWordOfLine{-1, -1}; // the last firstWordOfLine: where, and its answer
    // Whether a statement begins at `i` for a reading's end: a statement
    // word that begins its line, or one whose statement reads whole.
    bool statementFollowsAt(int i);
    // Whether the statement whose word stands at `i` reads whole, to its
    // end, by its reader's grammar: its numbers and names where the grammar
    // has them, its texts as written or, the last before its ';', with a
    // final backslash (finalBackslashOfLook).
    bool readsWholeAt(int i);
    // The same for the statement word `keyword` at `i`, read on from
    // `from`; `afterName`: an attribute's name is read. `end` (if given)
    // is set just past its ';'. `judged`: that statement as the scan read
    // it, judged by its texts as read (see costOf), not as a look reads
    // them. `listAt`: only up to the text of its list opening there, which
    // is not read yet. `headEnd`: only the words before it (a head the scan
    // is in), `*headEndReached` set where the walk came to it; false then
    // says the head's own words break the grammar (a signal is judged up to
    // its ':' only, the look at its layout reading on past comments).
    bool readWhole(int i, int keyword, int from, bool afterName, int* end, const Statement* judged = nullptr,
                   int listAt = -1, int headEnd = std::numeric_limits<int>::max(), bool* headEndReached = nullptr);
    // Where a look reads the text opening at `open` with a final backslash:
    // the first "\"" before it closes as written that a ';' follows, and
    // after it the file's end, a statement word that begins its line or a
    // statement that reads whole, its own last text read so too; -1: none.
    int finalBackslashOfLook(int open);
    // The same, read once; where it puts statements off (see
    // m_pathLookPutOff), -1 and nothing kept.
    int finalBackslashOfLookOnce(int open);
    // Where the white space after the ';' at `semicolon` ends, for that
    // look: the escaped quotes of a text may each land on the same ';'.
    int spaceAfterSemicolonOfLook(int semicolon);
    // Whether after an attribute's name closing at `close` the rest of its
    // statement reads whole, the next statement or the file's end after it.
    bool restReadsWholeAfterName(Follower follower, int close);
    // The end of a number (sign, digits, fraction, exponent) at `i`; -1: none.
    int numberEndAt(int i);
    // The end of the run of digits at `i`.
    int digitsEndAt(int i);
    // The end of a value description's number at `k`: white space, its
    // text's quote or a comment after it; -1: none.
    int descriptionNumberEnd(int k);
    // Whether at `k`, past the white space after a value description's
    // text, the file ends, the list's ';' stands, or the next number and the
    // quote of its text.
    bool descriptionFollowsAt(int k);
    // Whether, from the word at `i`, value numbers and their texts run to the
    // statement's ';' (a value description's list): each text as written or
    // with a final backslash that the next number and its text (or the ';')
    // follow, as the scan may read it.
    bool descriptionsEndAt(int i);
    // Whether, from the word at `i`, words and texts run to a ';'.
    bool wordsEndAt(int i);
    // Whether the statement word at `k`, first on its line, goes on with the
    // words of the statement before it: a relation word or an object word
    // whose own statement does not follow it (a relation over lines).
    bool goesOnOverLineAt(int k);
    // Whether, from `i`, the elements `step` reads run to a ';': `step`
    // returns where the element at its argument ends, -1 when none stands
    // there. Answers are kept per start, apart for each `list` (0 or 1).
    template <typename Step>
    bool runsToSemicolon(int i, int list, Step step);
    // The same, or a statement word that begins its line, which the scan
    // takes as a statement even when what follows is malformed (alone, or a
    // header or signal line its reader then names), so that it is neither a
    // name in the statement before it nor lost.
    bool beginsStatementAt(int i);
    // Whether a signal line begins at `i`: SG_, a name (a switch mark after
    // it) and ':'. Names never stand before a ':', so among a signal's
    // receivers or after a header's transmitter such a line is a signal of
    // its own, even with its layout damaged (a message written on one line).
    // `switchMarksOnly`: only switch marks stand between the name and ':'.
    bool signalHeadAt(int i, bool switchMarksOnly = false);
    // Whether a signal of its own stands at `i` among a signal's receivers
    // or after a header's transmitter, which are names that neither ':' nor
    // a bit layout follows: a signal head (as signalHeadAt), or SG_ and a
    // name (switch marks after it) before a bit layout whose ':' was lost.
    // A signal that lost its SG_ is told apart as its word ends
    // (lostWordSignalAfter).
    bool signalAmongNamesAt(int i, bool switchMarksOnly = false);
    // Whether the quote at `i` stands before a signal among names, or one
    // that lost its SG_ (white space between, a line break too, or glued
    // to it): a stray, which ends the names before it.
    bool quoteBeforeSignalAt(int i, bool switchMarksOnly);
    // Whether a signal line that lost its SG_ begins at `i`: a name, switch
    // marks, ':' and a bit layout, which no other statement's words are.
    bool lostWordSignalAt(int i);
    // The same for the word [begin, end) read already (its ':' may end it,
    // or stand in it between the name and the layout).
    bool lostWordSignalAfter(int begin, int end);
    // The first SG_ after `open`, on its line, that its name and bit layout
    // follow; -1: none. A unit's readings stop before it.
    int signalOnLineAfter(int open);
    // From `from` (after "BU_:"): names only, up to the next statement word,
    // a ';' or the end. `shared` as for receiversEnd.
    bool nodeListAt(int from, bool shared = false);
    // At `at` (after "BS_:"): a baud rate, the next statement word or the end.
    bool baudRateOrEndAt(int at);
    // At `from`: a signal's "start|length@order sign", then its scaling's '('.
    bool bitLayoutAt(int from);
    // The same, giving where its '(' stands; -1: none.
    int bitLayoutEnd(int from);
    // Whether the words from `from` on begin as `pattern` says: alternatives
    // split by '|', each a list of elements one blank apart, "?" after one
    // that may be left out: T a text, N a number, W a name, v a value (a
    // text or a number), x any word but a statement word that opens its
    // own statement there, o an object word (BU_, BO_, SG_, EV_), r a
    // relation word, b a signal's bit layout and its scaling's '(', m a
    // signal's switch mark (M, m1, m1M), l a node list, a a baud rate or
    // nothing, ':' and ';' themselves, and a statement word as written. A
    // leading '~' reads a quote as part of a word.
    struct LookPattern;
    bool followsAt(int from, const LookPattern& pattern);
    static const LookPattern& patternOf(int keyword);
    // End of the word at `i` for followsAt: ';', ':', ',' and a quote (a
    // text's start) are words of their own. `shape` tells whether it is a
    // name, a number, both or neither.
    int lookWordEnd(int i, bool quotesInWords, uint8_t* shape);
    // What continues the statement opened by the statement word `opener`
    // (its index in the table) at its word number `words`; nullptr: nothing.
    static const LookPattern* continuation(int opener, int words);
    // Whether a ':' follows the name at `i` on its line, blanks apart.
    bool colonAfterName(int i) const;
    // The first line after `from` whose first word's statement reads
    // whole; -1: none.
    int openingLineAfter(int from);
    // Whether only blanks and comments stand after the quote at `close` up
    // to its line's end.
    bool endsItsLine(int close);
    // Whether the text opening at `open` would close, over a line break, at
    // the quote that opens the unit of a signal line after it (its range's
    // "]" right before): the quote is that unit's, never this text's end.
    bool opensLaterUnit(int open, int close);
    // The first line after `from` that opens a signal (its name, bit layout
    // and scaling follow); -1: none.
    int signalLineAfter(int from);

    // The first position at or after `i` that is neither white space nor a
    // comment; `lineBreak` (if given) tells whether a line break was passed.
    // Block comments passed are kept when `keep` is set (the scan's own
    // walk, outside texts).
    int skipSpace(int i, bool* lineBreak = nullptr, bool keep = false);
    // The same for a look past a text's closing quote: the white space after
    // a block comment is walked once, whichever look reaches it.
    int skipSpaceAfterText(int i, bool* lineBreak);
    // The walk of both that keeps what it walks: the one of the looks past
    // texts, or (`kWeighing`) the one of a scan made to weigh a reading,
    // which keeps where a long run of white space ends too, counts a step
    // for each comment, keeps the block comments it passes where `keep` is
    // set, and only ever sets `lineBreak`, as skipSpace does.
    template <bool kWeighing>
    int skipSpaceKeeping(int i, bool* lineBreak, bool keep);
    // End of the word at `i`: white space, ';', a comment, or a '"' where
    // `quotesOpenTexts`.
    int wordEndAt(int i, bool quotesOpenTexts);
    [[gnu::always_inline]] int wordEndWithin(int i, int limit, bool quotesOpenTexts); // the same, walked up to `limit`
    // Whether the word [begin, end) holds `c` (':' or ']'), kept for long words.
    [[gnu::always_inline]] bool wordHolds(int begin, int end, ushort c);
    bool longWordHolds(int begin, int end, ushort c); // the same for a word longer than kNearWord
    // The index in the statement word table of the word at `i` (up to a
    // ':'), -1 when it is no statement word.
    int keywordAt(int i) const;
    int findKeywordAt(int i) const;
    // The same for the word [begin, end) that wordEndAt gave.
    int keywordIn(int begin, int end) const;
    // Just past the "*/" of a block comment that opens at `open`; -1 when
    // none opens there, or no "*/" closes it (then it is no comment).
    int blockCommentEnd(int open);
    // The line break that ends the line holding `i`, or the content's end.
    int lineEnd(int i);
    // The same for the looks past texts, which may ask from anywhere on a
    // line again: no character is walked twice.
    int lineEndOnce(int i);
    // The same for the line a text opens on: the last answer serves the
    // texts after it on that line; the scans that weigh a reading go back
    // to earlier texts, so a line walked far is kept as lineEndOnce keeps it.
    int lineEndOfText(int open);
    // The first `c` at or after `i`, or the content's end, where searches
    // ask from anywhere: each stretch walked is kept in `walkedStretches`
    // (start -> found), so no character is walked twice.
    // The stretch answered last is kept beside them: asks fall in it again
    // and again, and a stretch once walked stays true. Where it is the map's
    // last, an ask past it needs no lookup either (most go on through the
    // content).
    struct WalkedStretches {
        DbcPositionMap<int> map;
        int lastFrom = 0, lastFound = -1;
        bool lastIsLast = false;
    };
    int firstOnce(WalkedStretches& walkedStretches, int i, ushort c);
    // The same, walked directly where it stands within kNearWalk.
    int firstNearOrOnce(WalkedStretches& walkedStretches, int i, ushort c);
    static constexpr int kNearWalk = 256;
    // The first line start after `from` whose first word is a statement word.
    int statementLineAfter(int from);
    // Where the first word of the line starting at `lineStart` stands, past
    // its blanks and block comments.
    int firstWordOfLine(int lineStart);

    // The loss of a reading, as a path through the file: malformed
    // statements, strays, and statement lines read into texts; ties go to
    // the most statements kept, then (by the reading) to the one nearest the
    // text as written, then to the most statements.
    struct PathCost {
        int loss = 0;       // statements not kept, strays, lines read into texts
        int kept = 0;       // statements their readers keep
        int statements = 0; // statements, kept or not
        PathCost& operator+=(const PathCost& other) {
            loss += other.loss;
            kept += other.kept;
            statements += other.statements;
            return *this;
        }
        PathCost operator-(const PathCost& other) const {
            return PathCost{loss - other.loss, kept - other.kept, statements - other.statements};
        }
    };
    // One reading of a text: where it closes (-1: none, its statement
    // unreadable) and how.
    struct Candidate {
        int close = -1;
        Reading reading = Reading::Unreadable;
        // A unit cut at `close` (where it closes on its line, else its
        // line's last character): its signal is kept, named.
        bool cut = false;
        int valueEnd = -1; // where a unit cut at its line's end ends, -1: at `close`
        bool plain = false; // as written, no backslash before `close`: no escape to read
        // Nearest the text as written first; a cut unit stands for none.
        Reading rank() const { return cut ? Reading::Unreadable : reading; }
    };
    // The reading of least loss of the text, of no list, that the scan at
    // `point` stands at, each weighed by taking the scan up there.
    Candidate leastLossReading(const ScanPoint& point, Follower follower);
    // The readings of that text worth weighing, in `candidates`; or, where
    // one reading stands without weighing, that one. Kept out of the frame
    // of leastLossReading, which stays on the stack while it weighs.
    [[gnu::noinline]] std::optional<Candidate> readingsToWeigh(const ScanPoint& point, Follower follower,
                                                               std::vector<Candidate>& candidates);
    // Whether `a` (the cost of a path, with `aReading` of the text weighed)
    // loses less than `b`, ties broken as the header says.
    static bool cheaper(const PathCost& a, const Candidate& aReading, const PathCost& b, const Candidate& bReading);
    // As cheaper, `taken` of each the statements its path reads out of a
    // comment that opens after its text's quote (see takenFromComment): of
    // two that lose as much, the one that leaves the comment whole stands.
    static bool cheaper(const PathCost& a, int aTaken, const Candidate& aReading, const PathCost& b, int bTaken,
                        const Candidate& bReading);

    // The texts of a list (value descriptions, ENUM values) are weighed
    // within their statement: the scan is taken up at each text once for
    // each of its readings, and the readings of the rest of the list are
    // weighed once for each place the scan stops at, by how the statement
    // can end: malformed, or kept (what its texts' lines cost differs by
    // that alone).
    enum ListEnding : uint8_t { EndsMalformed, Kept, kListEndings };
    // Where a list's text stands and in what state the scan came to it.
    struct ListPlace {
        int start = 0, open = 0;
        uint32_t state = 0;
        bool operator==(const ListPlace& other) const {
            return start == other.start && open == other.open && state == other.state;
        }
    };
    struct ListPlaceHash {
        size_t operator()(const ListPlace& place) const {
            // A place weighed apart from its statement has start -1: shift unsigned.
            return std::hash<uint64_t>()((uint64_t(uint32_t(place.open)) << 32) ^ (uint64_t(uint32_t(place.start)) << 8)
                                         ^ place.state);
        }
    };
    ListPlace listPlaceOf(const ScanPoint& point) const;
    static constexpr size_t kStretchEnds = 8; // other endings a list place keeps
    // A place's other endings, held in place: a long list keeps one set for
    // each of its texts.
    struct StretchEnds {
        int ends[kStretchEnds];
        uint8_t count = 0;
        const int* begin() const { return ends; }
        const int* end() const { return ends + count; }
        size_t size() const { return count; }
        bool empty() const { return count == 0; }
        int back() const { return ends[count - 1]; }
        void push_back(int end) { ends[count++] = end; }
        void assignOne(int end) { ends[0] = end, count = 1; }
    };
    // The least loss, for each ending, of the rest of the list from a place
    // (its texts' lines, its statement, the rest of the file), and the
    // reading of its text that gives it.
    struct ListWeights {
        PathCost cost[kListEndings];
        int taken[kListEndings] = {}; // statements read out of a comment (see takenFromComment)
        Candidate best[kListEndings];
        bool reaches[kListEndings] = {};
        // Where the scan goes on after the statement when its text here and
        // every one after it is read as written and the list reads whole
        // (-1: it does not), and where it goes on after the statement's other
        // endings from here (-1 among them: too many to tell its stretch).
        int wholeAsWrittenNext = -1;
        Candidate asWritten;
        StretchEnds otherEnds;
    };
    // What does the rest of a list weigh from a place? Kept by place with no
    // statement start, shared by every statement that comes to the same text
    // in the same state (the readings of a comment before it landing on many
    // statement words whose heads run, past a block comment, to one list);
    // by its statement's start only where a scan from a place asked whether
    // that statement reads whole.
    struct ListAnswers {
        std::unordered_map<ListPlace, ListWeights, ListPlaceHash> weights;
        bool askedStart = false; // the scan of a list's rest asked so
    };
    ListAnswers m_lists;
    // The weights kept for `place` (its start -1), shared or by `start`;
    // nullptr: none. `byStart` tells which. Counts the entries of the
    // buckets it looks in.
    const ListWeights* listWeightsAt(ListPlace place, int start, bool* byStart = nullptr);
    bool m_weighingList = false; // a scan of weighList's: its texts' values are not read
    // The reading of least loss of the list text the scan at `point` stands at.
    Candidate listReading(ScanPoint& point);
    // Weighs the readings of the list from `point` on into m_lists;
    // on a position put off (see costFrom), nothing is kept.
    void weighList(const ScanPoint& point);
    // One step from a place of weighList's: a reading of its text, then the
    // scan on to the list's next text (a place) or its statement's end.
    struct ListStep {
        Candidate reading;
        int to = -1;          // the place it comes to, by index; -1: the statement's end
        ListPlace known;      // a place weighed before, where `to` is -2
        int next = -1;        // at the statement's end: where the scan goes on
        bool whole = false;   // read by the list's grammar (at the end: the statement kept)
        int ifMalformed = 0, ifKept = 0; // the statement lines in its text
    };
    struct ListPlaceScan {
        ListPlace key;
        ScanPoint point;
        size_t stepsFrom = 0, stepsTo = 0; // its steps in ListRoom::steps
    };
    // What a list weighing walks: its places, their steps in one run, and
    // their weights. Its room is kept from one weighing to the next, one set
    // for each depth (a weighing goes on into the lists after its
    // statement), so that a long list's weighing does not give back and take
    // afresh the pages it needs again.
    struct ListRoom {
        std::vector<ListPlaceScan> places;
        std::vector<ListStep> steps;
        std::vector<size_t> order;
        std::vector<ListWeights> weights;
        std::vector<Candidate> readings; // of the place weighed
        // The places by key (open addressing, -1: free), and the slots
        // taken, so that a weighing frees only what the last one took.
        std::vector<int> byKey;
        std::vector<size_t> taken;
        mutable size_t probes = 0; // slots looked at, counted into the scan's steps
        size_t bytes() const;
        void clear();
        // The index of the place with `key`, -1 where there is none yet.
        int find(const ListPlace& key) const;
        void add(ListPlaceScan place);
    private:
        size_t slotOf(const ListPlace& key) const;
    };
    std::vector<std::unique_ptr<ListRoom>> m_listRooms;
    size_t m_listDepth = 0;
    // Where the list text opening at `open` closes as written on its line,
    // no escape in it, the list going on after it: no other reading could
    // lose less. -1: it does not.
    int plainListText(int keywordIndex, int open);
    // The readings worth weighing of the list text opening at `open`, one
    // that is not plain: as written, a final backslash at the first and the
    // last "\"" that the list goes on after or its statement ends, none.
    // Put into `readings`, whose room is kept: a list weighs one set for
    // each text.
    void listReadings(int keywordIndex, int open, std::vector<Candidate>& readings);
    std::vector<Candidate> m_listReadings; // listReading's
    // Whether the list goes on after a text closing at `close`, as far as
    // the next piece tells: its ';', or the next value and the quote of its
    // text (an ENUM value, ','); a value description's, also the file's end.
    bool listGoesOnAfter(int keywordIndex, int close);
    // Whether what stands after a list's text closing at `close` reads by
    // the list's grammar up to its next text at `to` (-1: up to its ';').
    bool listStepReadsWhole(int keywordIndex, int close, int to);
    // Whether the statement at `point` reads by its grammar up to its list's
    // text at `open`, its texts as read (kept in the point as it goes on).
    bool listHeadReadsWhole(ScanPoint& point, int open);
    // The statement lines inside the lines of a text from `open` to `close`:
    // all of them where `all`, else those that begin a statement reading whole.
    int linesIn(int open, int close, bool all);
    // The least loss of the scan from `at` to the content's end, each
    // position's answer computed once.
    PathCost costFrom(int at);
    PathCost costOf(const Statement& statement);
    // How many of the first `index` statement lines begin a statement that
    // reads whole.
    int wholeLinesBefore(int index);
    std::vector<int> m_wholeStatementLines;
    // What a scan has added so far, so that a scan made only to be weighed
    // leaves nothing behind.
    struct Mark {
        size_t statements, texts, strays, blockComments;
        int words;
        int quoteInWord;
    };
    Mark mark() const;
    void rollBack(const Mark& mark);
    DbcLentVectors<std::pair<int, PathCost>> m_passedRoom; // costFrom's statement starts passed
    DbcLentVectors<Candidate> m_candidatesRoom;             // leastLossReading's
    DbcLentVectors<int> m_nextsRoom;                         // and where the scan goes on after each
    // A statement that costFrom weighs, whose head (its words up to a
    // comment or a line break, no text or quote among them) many readings of
    // a text before it land on, each at a statement word of its own, and
    // whose rest past there they share: what it costs and where the path
    // goes on, by where its rest begins, its state and its head as written
    // (of any length or lines; heads taking turns each keep their own).
    // A head whose own words already break its statement's grammar leaves
    // the statement malformed whatever follows, so that its cost hangs on
    // the rest alone: such a rest is kept once by its place and state, for
    // every broken head that comes there (heads that each run on to the
    // next comment, all different).
    struct RestPastComment {
        int at = 0;                       // where its rest begins
        int headStart = 0, headLength = 0; // its head in the content; -1: any broken head
        uint64_t state = 0;
        int next = 0;
        PathCost cost;
    };
    // How a statement ends from words where no text can open any more.
    struct Tail {
        int end, next, quoteInWord;
        bool terminated;
    };
    // How does the rest of a statement, or a stray, end from words a scan
    // that weighs came to before? Many readings of a text before them land
    // there, each at a statement word of its own.
    struct RestAnswers {
        DbcHashMap<int64_t, RestPastComment> pastComment; // by its place and head
        // By where and in what state the scan came to the words (see scanOn).
        DbcHashMap<int64_t, Tail> tailFrom;
        DbcPositionMap<int> closedRestFrom; // closedRestEnd, by its ';'
        // Where a stray ends from its words past a comment or a line break,
        // by where they begin and how its first line ended.
        DbcHashMap<int64_t, int> strayEndFrom;
        std::vector<int64_t> strayWalk; // the keys the stray's walk passed
    };
    RestAnswers m_rests;
    // Of the statement costFrom scans: the rest it took (its cost), and those
    // to keep once its cost is known, by key; the hash of its head as far as
    // hashed, each character once. A weighing within the scan keeps those of
    // its own apart.
    struct RestInScan {
        int start = -1; // the statement costFrom scans
        bool taken = false;
        PathCost takenCost;
        std::vector<std::pair<int64_t, RestPastComment>> toKeep;
        uint64_t headHash = 0;
        int headHashedTo = 0;
        int8_t headBroken = -1; // see headBreaksGrammar; -1: ask again
        int colonLookedTo = 0;  // a signal's head, for a ':'
    };
    RestInScan m_restInScan;
    // Where does the path of least loss from a position go, and what does it
    // lose? For each position costFrom kept: the least loss from there to
    // the content's end, where the path comes to its next statement (or the
    // content's end), its first position whose statement (or stray) loses
    // (see firstLossFrom), and how many statements and strays it comes to
    // before an end asked (see pathStartsBefore).
    struct PathAnswers {
        DbcPositionMap<PathCost> cost;
        DbcPositionMap<int> next;
        DbcPositionMap<int> firstLoss;
        std::vector<int> firstLossWalk; // the positions firstLossFrom passed
        DbcPositionMap<std::pair<int, int>> startsBefore; // by position: the end asked and the count
        std::vector<int> startsWalk;                      // the positions pathStartsBefore passed
    };
    PathAnswers m_paths;
    // The least loss from a position the weighing kept (0 at the content's
    // end), -1: not kept.
    int lossFrom(int at) const;
    // What a reading of a text that closes as written at `asWritten` (-1:
    // nowhere) and whose scan goes on at `next` loses for reading out of a
    // comment: where, the text read as written, a comment after it holds
    // `next`, each statement (or stray) the path of least loss from `next`
    // comes to before that comment's end loses one, as a statement line
    // read into a text does. Asked once that path is weighed.
    int lossInComment(int asWritten, int next);
    // How many statements (or strays) a reading of the text opening at
    // `open` whose scan goes on at `next` reads out of a comment that opens
    // after that quote and holds `next`, whatever the reading made of the
    // comment's marks (read them into its text, or into a malformed
    // statement): the comment a reading that leaves it whole keeps. Weighed
    // after the loss, so that a text that reads whole holds what it holds.
    int takenFromComment(int open, int next);
    // Where the comment ends (a line comment's line break, past a block
    // comment's "*/") that holds `at` and opens after `open`, its marks
    // taken where they stand, quotes aside; -1 where none does. Searched in
    // an index of every comment mark, made once on first need. `mark`, where
    // given, is set to where that comment opens.
    int commentOpenedAfter(int open, int at, int* mark = nullptr);
    // Whether the text opening at `open` closes at `close` inside a comment
    // opened after its quote (commentOpenedAfter), asked of the index only
    // where the text holds a comment's mark: most files' texts never do, and
    // their loads make no index.
    bool closesInCommentOpenedInside(int open, int close);
    std::vector<int> m_lineCommentMarks; // each "//", at its first '/'
    std::vector<int> m_blockCommentMarks; // each "/*", at its '/'
    bool m_commentMarksIndexed = false;
    void indexCommentMarks();
    // Indexes the statement lines and the comment marks, in one walk.
    void indexLines();
    // Whether a comment ("//", or "/*" that a "*/" closes) opens after
    // `from` and before `to`, its marks taken where they stand.
    bool commentOpensBetween(int from, int to);
    // Whether the quoted word [open, close] on one line holds a "//" and no
    // block comment, and a block comment opens after it on that line: then
    // the "//" is the word's, as the line comment it would open would hide
    // the block comment's "/*" and read what the comment holds as the file's.
    bool lineCommentInWordHidesBlockComment(int open, int close);
    // Where the comment ends (a line comment's line break, past a block
    // comment's "*/") that holds `at`, outside texts as written after the
    // text closing at `close`; -1 where none does, or a quote outside
    // comments stands before `at` (what follows it is not told). Each walk
    // from a text's close goes to that quote once; its comments are kept.
    int commentAsWrittenHolding(int close, int at);
    // Which comments stand, outside texts as written, after a text's close?
    // Each walk's in order, and by the close where each walk's begin.
    struct CommentsAfterText {
        std::vector<std::pair<int, int>> comments; // [start, end)
        DbcPositionMap<std::pair<int, int>> byClose; // first and count
    };
    CommentsAfterText m_commentsAfterText;
    // The first statement line after the text opening at `open` that, the
    // text read as written, stands in no comment after it, nor in one that
    // opens after `open`; -1: none. A statement no reading makes whole ends
    // before it.
    int statementLineAfterText(int open);
    // How many statements and strays the path of least loss from `at` comes
    // to before `end`, `at` itself where one begins there.
    int pathStartsBefore(int at, int end);
    // The first position on the path of least loss from `at` whose
    // statement (or stray) loses, the content's end where none does; -1
    // where the path was not weighed. Kept for each position passed.
    int firstLossFrom(int at);
    static constexpr int kStretchLosses = 64; // losses followed on another path
    // Whether the path from `next` loses nothing up to where the paths from
    // `others` all meet it (where it loses nothing to the content's end,
    // however far on they meet): a reading whose statement reads whole and
    // whose scan goes on at `next` leaves every statement of its stretch whole.
    bool wholeOverStretch(int next, const std::vector<int>& others);
    std::vector<int> m_stretchOthers; // listReading's, room kept from one text to the next
    struct SemicolonWalk {
        int start = 0, stop = 0, found = -1;
    };
    // Where, from a position, is the first ';' after which a statement reads
    // whole? The stretches semicolonBeforeWholeStatement walked: start ->
    // (stop, the ';' at stop - 1 after which a statement reads whole, or -1:
    // none); and the stretch used last: asks fall in it again and again, and
    // stretches never overlap, so it answers as the map would.
    struct SemicolonAnswers {
        DbcPositionMap<std::pair<int, int>> walks;
        SemicolonWalk last;
    };
    SemicolonAnswers m_semicolons;
    // The close of the text of `statement` as the scan read it that opens
    // at `open`, -1: none.
    int judgedClose(const Statement& statement, int open) const;
    // The reading the scan took of `text`, as written or with a final backslash.
    Candidate readingAsRead(const Text& text) const;
    int m_weighDepth = 0;
    static constexpr int kWeighDepth = 2;
    int m_weighPutOff = -1;
    // Put off in the same run as m_weighPutOff: the ends of a weighing's
    // readings that could not be weighed at its depth, all sought at once.
    std::vector<int> m_morePutOffs;

    const ushort* m_data;
    int m_size;
    qint64 m_steps = 0;
    std::vector<Statement> m_statements;
    std::vector<Text> m_texts;
    std::vector<int> m_strays;
    std::vector<std::pair<int, int>> m_blockComments;
    QString m_words; // the words of every statement, one after another

    // Indexed once, on first need: each "*/" (at its '*'), and the lines
    // whose first word is a statement word.
    std::vector<int> m_commentCloses;
    bool m_commentClosesIndexed = false;
    std::vector<int> m_statementLines;
    bool m_statementLinesIndexed = false;
    // Answers kept for searches that later texts repeat from further on:
    // (from, found), found -1 meaning none from `from` to the end.
    struct Search {
        int from = -1;
        int found = -1;
        bool answers(int at) const { return from >= 0 && at >= from && (found < 0 || at <= found); }
    };
    // Texts open at increasing positions, so each search runs on from where
    // the last one stopped, and every character is looked at once by each.
    Search m_asWritten;
    Search m_beforeSemicolon;
    Search m_backslash;
    Search m_textLine;
    Search m_openingLine;
    Search m_signalLine;
    // Of signalOnLineAfter: from where, the answer, and the line's end.
    struct LineSearch {
        int from = -1, found = -1, stop = -1;
        bool answers(int at) const { return from >= 0 && at >= from && at < (found >= 0 ? found : stop); }
    } m_signalOnLine;
    Search m_lookAsWritten;
    // Of symbolsEndOnLine on the line asked last: from where, the answer,
    // where the walk stopped, and statementAfterSymbols' (-2: not asked).
    struct SymbolRun {
        int from = -1, found = -1, stop = -1, opener = -2;
        bool answers(int at) const { return from >= 0 && at >= from && at <= (found >= 0 ? found : stop); }
    } m_symbolRun;
    // Does the statement at a position read whole, and what do the looks
    // past a text's candidate ends find on the way? By where each starts.
    struct WholeLookAnswers {
        DbcPositionMap<bool> readsWhole;          // readsWholeAt
        DbcPositionMap<bool> restFrom;            // runsToSemicolon, by start and list
        DbcPositionMap<bool> restAfterName;       // restReadsWholeAfterName, by close and follower
        DbcPositionMap<int> finalBackslash;       // finalBackslashOfLook, by where the text opens
        DbcPositionMap<int> spaceAfterSemicolon;  // spaceAfterSemicolonOfLook, by the ';'
        // The fit of a look from a place a comment leads to (m_pastComment),
        // by place, follower, enough and whether a line break stood before it.
        DbcHashMap<int64_t, Fit> fitFrom;
        DbcPositionMap<bool> descriptionFollows; // descriptionFollowsAt past a comment
    };
    WholeLookAnswers m_wholeLooks;
    // Where do a signal's receivers end, do they go on onto the next line,
    // and are they names? By each word a long walk passed.
    struct ReceiverAnswers {
        DbcPositionMap<int> endFrom;    // receiversEnd
        DbcPositionMap<bool> goOn;      // receiversGoOnAt
        DbcPositionMap<bool> named;     // receiversAreNamesAfter, by where they start
        std::vector<int> walk;          // the words receiversEnd passed, of the walk in progress
        std::vector<int> goOnWalk;      // the words a line of receivers passed
    };
    ReceiverAnswers m_receivers;
    // Where does a walk over words or white space end from a position, and
    // what did it find? By where each starts.
    struct WalkAnswers {
        DbcPositionMap<bool> nodeList;   // whether a node list reads, by each word passed
        DbcPositionMap<int> bitLayout;   // bitLayoutEnd
        DbcPositionMap<int> digits;      // a long run of digits
        // Where a name or an object's word (by start and which), and a list
        // split by ',' (by start and kind), ends in a statement read whole,
        // past a comment that may lead many looks there; -1: the list does
        // not read.
        DbcPositionMap<int> wordEnd, list;
        DbcPositionMap<std::pair<int, uint8_t>> lookWord; // a long word's end and shape, for followsAt
        // Where a word longer than kNearWord ends and the first quote in it
        // past kNearWord (-1: none), by its start and whether quotes open texts.
        DbcHashMap<int64_t, std::pair<int, int>> longWord;
        DbcHashMap<int64_t, std::pair<int, bool>> longWordHolds; // wordHolds', by start and which, with the end
        // Where white space after a block comment ends, by where the comment
        // ends; in the scans that weigh, after a line comment too, and from
        // where a long run of it starts.
        DbcPositionMap<std::pair<int, bool>> spaceAfterComment;
        // Of firstWordOfLine: where the first word after a block comment at a
        // line's start stands, by where the comment ends; the ends a walk passed.
        DbcPositionMap<int> wordAfterComment;
        std::vector<int> commentEndsPassed;
        DbcPositionMap<bool> beginsLineAfterBlanks; // beginsLineAt's, kept past a long run of blanks
    };
    WalkAnswers m_walks;
    // Of the memoized walks in progress: the words a node list passed.
    std::vector<int> m_walked;
    std::pair<int, bool> m_beginsLine{-1, false};
    // Stretches of lines already walked by lineEndOnce: start -> line end.
    WalkedStretches m_walkedLines;
    WalkedStretches m_walkedToBackslash; // the same for firstBackslashFrom
    // Where the last walk of white space that passed a comment ended: a place
    // the looks past many candidate ends may share.
    int m_pastComment = -1;
    std::vector<int> m_landings; // of the white-space walk in progress (it calls no other)
    static constexpr int kNearWord = 64;
    mutable std::pair<int, int> m_keywordAt{-1, -1}; // the last keywordAt: where, and its answer
    std::pair<int, bool> m_opensAt{-1, false}; // the last opensStatementAt: where, and its answer
    int m_lookDepth = 0; // followsAt within followsAt: 'x' looks one level deep
    // Texts ending in a path, one statement after another: how many the
    // look of one reads past with a final backslash before it puts the next
    // off, so that the stack stays small; each answer is kept.
    static constexpr int kPathLookDepth = 4;
    static constexpr int kPathLookDepthWeighing = 2;
    int m_pathLookDepth = 0;
    // The statement a look put off, to be read first, -1: none. Until it is
    // read, no answer that waits on it is kept.
    int m_pathLookPutOff = -1;
    std::vector<int> m_morePathLookPutOffs; // put off in the same run as m_pathLookPutOff
    int m_quoteInWord = -1; // of the statement being scanned
};

} // namespace Common
