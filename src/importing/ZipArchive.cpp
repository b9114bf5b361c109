/*
 * Opens a zip archive through minizip and gives its members as Qt streams. The archive and its
 * stream share one minizip handle, which has a single current member; a stream must therefore be
 * destroyed before the next is opened and before the archive goes.
 */
#include "ZipArchive.h"

#include <QFile>
#include <algorithm>
#include <minizip/unzip.h>

namespace {

constexpr int IgnoreCase = 2; // unzLocateFile: names compare without regard to case

} // namespace

ZipMember::ZipMember(void* zip, qint64 size) : m_zip(zip), m_size(size) {
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

ZipMember::~ZipMember() {
    unzCloseCurrentFile(m_zip);
}

qint64 ZipMember::bytesAvailable() const {
    return (m_failed ? 0 : m_size - m_read) + QIODevice::bytesAvailable();
}

qint64 ZipMember::readData(char* data, qint64 maxSize) {
    // The cap keeps the length within int; returning fewer bytes than asked is allowed for a
    // device.
    const int chunk = int(std::min<qint64>(maxSize, 1 << 20));
    const int got = unzReadCurrentFile(m_zip, data, unsigned(chunk));
    if (got < 0) {
        m_failed = true;
        setErrorString(QStringLiteral("zip error %1").arg(got));
        return -1;
    }
    m_read += got;
    // With the size corrected, bytesAvailable() counts nothing more to come and progress() reaches
    // 1.
    if (got == 0)
        m_size = m_read; // the member ended before the size its entry gave
    return got;
}

ZipArchive::~ZipArchive() {
    if (m_zip)
        unzClose(m_zip);
}

bool ZipArchive::open(const QString& path) {
    m_zip = unzOpen64(QFile::encodeName(path).constData());
    return m_zip != nullptr;
}

bool ZipArchive::contains(const QString& member) {
    return m_zip && unzLocateFile(m_zip, member.toUtf8().constData(), IgnoreCase) == UNZ_OK;
}

QByteArray ZipArchive::readAll(const QString& member) {
    const std::unique_ptr<ZipMember> device = openMember(member);
    return device ? device->readAll() : QByteArray();
}

std::unique_ptr<ZipMember> ZipArchive::openMember(const QString& member) {
    // Locating the member also makes it the handle's current one, which the info and open calls
    // below act on.
    if (!contains(member))
        return nullptr;
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(m_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        unzOpenCurrentFile(m_zip) != UNZ_OK)
        return nullptr;
    return std::make_unique<ZipMember>(m_zip, qint64(info.uncompressed_size));
}
