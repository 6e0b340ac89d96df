#pragma once
// The CSV and ASC texts of converted BLF traces, and the output file they go
// to. Each writer is a process-wide singleton holding the two export
// options. Frames are taken one at a time (header, frame, footer) so a
// conversion never holds the whole trace; writeFile() does the same over a
// vector.

#include <QSaveFile>
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "trace/blf/BLFFrame.h"

namespace BLF {

class BLFTextWriter {
public:
    virtual ~BLFTextWriter() = default;

    bool exportInternalEvents = true;
    bool exportAdditionalInfo = true;

    // Whether a frame gets a line: data and remote frames always, internal
    // events when they are exported.
    bool writes(const BLFFrame& frame) const { return frame.isDataFrame() || exportInternalEvents; }
    // `hasFd`: the file holds CAN FD frames (the CSV layout depends on it);
    // `date` the header date text (ASC).
    virtual void appendHeader(std::string& out, bool hasFd, const std::string& date) const = 0;
    // Appends the frame's line (with its line end) when the writer writes it.
    virtual void appendFrame(std::string& out, const BLFFrame& frame) const = 0;
    virtual void appendFooter(std::string& out) const = 0;
    virtual const char* formatName() const = 0;
    // Whether appendHeader() needs to know if the file holds FD frames.
    virtual bool layoutDependsOnFd() const { return false; }

    // Writes every frame; false when the vector is empty or the file cannot
    // be written (an existing file then stays as it was).
    bool writeFile(const QString& path, const std::vector<BLFFrame>& frames);
};

class BLFCsvWriter : public BLFTextWriter {
public:
    static BLFCsvWriter& getInstance();
    static QString frameTypeName(int frameType);

    QString buildHeader(bool hasFd) const;
    QString formatRow(const BLFFrame& frame) const;

    void appendHeader(std::string& out, bool hasFd, const std::string& date) const override;
    void appendFrame(std::string& out, const BLFFrame& frame) const override;
    void appendFooter(std::string&) const override {}
    const char* formatName() const override { return "CSV"; }
    bool layoutDependsOnFd() const override { return exportAdditionalInfo; }

private:
    // The header of the file being written decides whether rows carry the
    // FD columns.
    mutable bool m_fdColumns = false;
};

class BLFAscWriter : public BLFTextWriter {
public:
    static BLFAscWriter& getInstance();
    static QString formatId(uint32_t id, bool extended);

    QString formatLine(const BLFFrame& frame) const;

    void appendHeader(std::string& out, bool hasFd, const std::string& date) const override;
    void appendFrame(std::string& out, const BLFFrame& frame) const override;
    void appendFooter(std::string& out) const override;
    const char* formatName() const override { return "ASC"; }
};

// One converted file being written: text is gathered in a reused buffer and
// handed, 1 MiB at a time, to a writer thread that puts it into a QSaveFile
// while the next block is formatted. Nothing replaces an existing file until
// finish() commits, so a failed or cancelled conversion leaves it as it was.
class BLFOutputFile {
public:
    BLFOutputFile() = default;
    ~BLFOutputFile();
    BLFOutputFile(const BLFOutputFile&) = delete;
    BLFOutputFile& operator=(const BLFOutputFile&) = delete;

    bool begin(const QString& path);
    // Appends the writer's text of a frame; false once writing has failed.
    bool append(const BLFTextWriter& writer, const BLFFrame& frame);
    std::string& buffer() { return m_buffer; }
    bool flushIfFull();
    bool finish();
    // Drops the output: an existing file stays as it was.
    void cancel();
    const QString& errorText() const { return m_error; }

private:
    // Hands the buffer to the writer thread (waiting for the block before
    // it); false once a write has failed.
    bool handOver();
    void writerLoop();
    void stopWriter();
    void startWriteBack();

    std::unique_ptr<QSaveFile> m_file;
    std::string m_buffer;
    QString m_error;
    qint64 m_writeBackStart = 0;

    // The block in the writer's hands; m_pending belongs to the writer while
    // m_hasPending is set.
    std::thread m_writer;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::string m_pending;
    bool m_hasPending = false;
    bool m_stopWriter = false;
    bool m_writeFailed = false;
};

} // namespace BLF
