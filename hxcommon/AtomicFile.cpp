#include "hxcommon/AtomicFile.h"

#include <QFile>
#include <QSaveFile>

namespace Common {

AtomicWriteResult writeFileAtomically(const QString& path, const QByteArray& bytes, QString* errorText) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (errorText)
            *errorText = file.errorString();
        return AtomicWriteResult::OpenFailed;
    }
    if (file.write(bytes) != bytes.size()) {
        if (errorText)
            *errorText = file.errorString();
        file.cancelWriting();
        return AtomicWriteResult::WriteFailed;
    }
    if (!file.commit()) {
        if (errorText)
            *errorText = file.errorString();
        return AtomicWriteResult::WriteFailed;
    }
    return AtomicWriteResult::Ok;
}

QString keepDamagedCopy(const QString& path, const QByteArray& bytes) {
    // The bytes already read are kept: exactly what was refused, without a
    // second read of a file that may have changed since.
    const QString aside = path + QStringLiteral(".damaged");
    QFile file(aside);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return QString();
    return aside;
}

} // namespace Common
