#include "dbc/DbcMerger.h"
#include "hxcommon/AtomicFile.h"

#include <QFile>
#include <QTextCodec>
#include <algorithm>

#include "common/log/HxLog.h"
#include "dbc/DbcStatementScanner.h"
#include "dbc/DbcWriter.h"

namespace {

using Common::DbcStatementScanner;

// Where the new blocks go: at the end of the line that ends the last signal
// statement's own text, so that its trailing blanks and comments and every
// line after it stay as written; -1 when the text holds no signal statement.
// The scan alone knows which lines are signal lines: one inside a comment's
// text or a block comment only looks like one.
int insertionPoint(const QString& text) {
    const DbcStatementScanner scan(text);
    const std::vector<DbcStatementScanner::Statement>& statements = scan.statements();
    const auto last = std::find_if(statements.rbegin(), statements.rend(), [](const auto& statement) {
        return statement.kind == DbcStatementScanner::Kind::Signal;
    });
    if (last == statements.rend())
        return -1;
    QString blanked = text;
    scan.blankBlockComments(blanked);
    int end = last->end;
    while (end > last->start && blanked.at(end - 1).isSpace())
        --end;
    int at = text.indexOf(QLatin1Char('\n'), end);
    if (at < 0)
        at = text.size();
    // A block comment that opens on that line and runs past its end keeps
    // its lines together: the blocks go before it.
    for (const auto& [open, close] : scan.blockComments())
        if (open < at && at < close)
            return open;
    return at;
}

} // namespace

QString DbcMerger::formatMessageBlock(const DbcMessage& message) const {
    QString block = DbcWriter::headerLine(message) + QLatin1Char('\n');
    for (const DbcSignal& signal : message.signalList)
        block += DbcWriter::signalLine(signal, false) + QLatin1Char('\n');
    // A statement of its own line: it ends the body, as in any DBC file.
    if (!message.transmitterList.isEmpty())
        block += QStringLiteral("BO_TX_BU_ %1 : %2;\n")
                     .arg(DbcWriter::writtenId(message))
                     .arg(message.transmitterList.join(QLatin1Char(',')));
    return block;
}

bool DbcMerger::refuse(const QString& reason) const {
    m_error = reason;
    logError("DBC merge failed: {}", reason.toStdString());
    return false;
}

bool DbcMerger::mergeMessagesIntoFile(const QString& sourcePath, const QString& outputPath,
                                      const std::vector<DbcMessage>& messages, const QString& encoding) const {
    m_error.clear();
    for (const DbcMessage& message : messages) {
        const QString invalid = DbcWriter::invalidName(message);
        if (!invalid.isEmpty())
            return refuse(QStringLiteral("Not a valid DBC identifier, nothing written: %1").arg(invalid));
    }
    QFile source(sourcePath);
    QString reason;
    if (!Common::openForReading(source, &reason, QIODevice::Text))
        return refuse(QStringLiteral("Cannot read %1: %2").arg(sourcePath, reason));
    QTextCodec* codec = nullptr;
    if (!encoding.trimmed().isEmpty())
        codec = QTextCodec::codecForName(encoding.trimmed().toLatin1());
    if (!codec)
        codec = QTextCodec::codecForLocale();
    const QByteArray bytes = source.readAll();
    source.close();
    QTextCodec::ConverterState readState;
    QString text = codec->toUnicode(bytes.constData(), bytes.size(), &readState);
    // Every line of the source is written back: bytes the codec cannot read
    // would come back as replacement characters in text nobody asked to change.
    if (readState.invalidChars > 0 || readState.remainingChars > 0)
        return refuse(QStringLiteral("%1 is not valid %2 text").arg(sourcePath, QString::fromLatin1(codec->name())));
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList blocks;
    for (const DbcMessage& message : messages)
        blocks.append(formatMessageBlock(message));
    const int at = insertionPoint(text);
    if (at >= 0)
        text.insert(at, QStringLiteral("\n\n\n") + blocks.join(QLatin1Char('\n')));
    else
        text.prepend(blocks.join(QLatin1Char('\n')) + QLatin1Char('\n'));

    // Written to a temporary file and renamed on success, so merging into the
    // source path can never leave it half written.
    QTextCodec::ConverterState writeState(QTextCodec::IgnoreHeader);
    const QByteArray out = codec->fromUnicode(text.constData(), text.size(), &writeState);
    return Common::writeFileAtomicallyLogged(outputPath, out, "DBC merge failed by save file",
                                             "DBC merge failed by save file", &m_error);
}
