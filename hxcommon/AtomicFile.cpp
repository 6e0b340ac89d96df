#include "hxcommon/AtomicFile.h"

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

} // namespace Common
