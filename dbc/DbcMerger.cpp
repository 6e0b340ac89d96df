#include "dbc/DbcMerger.h"
#include "hxcommon/AtomicFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextCodec>

#include "common/log/HxLog.h"
#include "dbc/DbcText.h"
#include "dbc/DbcWriter.h"

namespace {

// A signal line of the existing file. The multiplexing word stands apart from
// the name ("Mode M", "Temp m3", "Sub m1M", a bare "m"), blanks may stand
// around "|", "@" and the sign, and numbers may carry an exponent ("1e-05");
// a line missed here would put the new blocks in the middle of a
// message, which then loses its remaining signals to them.
const QRegularExpression& signalLinePattern() {
    static const QString number = QStringLiteral("[+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?");
    static const QRegularExpression pattern = DbcText::compiled(
        QStringLiteral("SG_\\s+(\\w+)(?:\\s+(M|m|m\\d+M?))?\\s*:\\s*(\\d+)\\s*\\|\\s*(\\d+)\\s*@\\s*(\\d+)\\s*([-+])\\s*"
                       "\\(\\s*(%1)\\s*,\\s*(%1)\\s*\\)\\s*\\[\\s*(%1)\\s*\\|\\s*(%1)\\s*\\]\\s*\"(.*)\"\\s*(.*?)")
            .arg(number));
    return pattern;
}

} // namespace

QString DbcMerger::formatMessageBlock(const DbcMessage& message) const {
    QString block = QStringLiteral("BO_ %1 %2: %3 %4\n")
                        .arg(DbcWriter::writtenId(message))
                        .arg(message.name)
                        .arg(message.size)
                        .arg(message.transmitter);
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
    QStringList lines = text.split(QLatin1Char('\n'));

    int lastSignalLine = -1;
    for (int i = lines.size() - 1; i >= 0; --i) {
        if (signalLinePattern().match(lines.at(i)).hasMatch()) {
            lastSignalLine = i;
            break;
        }
    }
    QStringList blocks;
    for (const DbcMessage& message : messages)
        blocks.append(formatMessageBlock(message));
    if (lastSignalLine >= 0) {
        int at = lastSignalLine + 1;
        lines.insert(at++, QStringLiteral("\n"));
        for (const QString& block : blocks)
            lines.insert(at++, block);
    } else {
        for (int i = blocks.size() - 1; i >= 0; --i)
            lines.prepend(blocks.at(i));
    }

    // Written to a temporary file and renamed on success, so merging into the
    // source path can never leave it half written.
    QTextCodec::ConverterState writeState(QTextCodec::IgnoreHeader);
    const QString merged = lines.join(QLatin1Char('\n'));
    const QByteArray out = codec->fromUnicode(merged.constData(), merged.size(), &writeState);
    return Common::writeFileAtomicallyLogged(outputPath, out, "DBC merge failed by save file",
                                             "DBC merge failed by save file", &m_error);
}
