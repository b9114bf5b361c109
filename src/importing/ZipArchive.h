#pragma once
// The members of a zip archive (.xlsx, .ods), read through minizip, the same zip library
// libxlsxwriter writes with. QuaZip is not used: it exports its own copy of minizip's functions
// under the same names, and in a program that also writes workbooks those would take the place
// of the ones libxlsxwriter calls.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <memory>

// One member of an archive, read as a stream.
class ZipMember : public QIODevice {
public:
    ZipMember(void* zip, qint64 size);
    ~ZipMember() override;
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    // How far the member has been read, from 0 to 1.
    double progress() const { return m_size > 0 ? double(m_read) / double(m_size) : 1.0; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    void* m_zip;
    qint64 m_size;
    qint64 m_read = 0;
    bool m_failed = false;
};

class ZipArchive {
public:
    ZipArchive() = default;
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    bool open(const QString& path);
    bool contains(const QString& member);
    // A small member read whole; empty when it is missing or unreadable.
    QByteArray readAll(const QString& member);
    // A member read as a stream, at most one at a time; nullptr when it is missing.
    std::unique_ptr<ZipMember> openMember(const QString& member);

private:
    void* m_zip = nullptr;
};
