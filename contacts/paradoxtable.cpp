#include "contacts/paradoxtable.h"

#include "base/cp1251.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTime>

// pxlib's header declares C functions without saying so.
extern "C" {
#include <paradox.h>
}

#include <cstring>
#include <memory>

namespace telmira::contacts {
namespace {

void collectError(pxdoc_t*, int, const char* message, void* data) {
    auto* errors = static_cast<QString*>(data);
    if (errors->isEmpty())
        *errors = QString::fromLocal8Bit(message).trimmed();
}

struct DocCloser {
    void operator()(pxdoc_t* doc) const {
        PX_close(doc);
        PX_delete(doc);
    }
};

quint32 bigEndian32(const unsigned char* p) {
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}
quint32 littleEndian32(const unsigned char* p) {
    return quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | quint32(p[0]);
}

bool allZero(const unsigned char* p, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i])
            return false;
    return true;
}

// The text of a table's code page; Windows-1251 by default (and for 1251 itself).
QString decodeText(const QByteArray& bytes, int codePage) {
    if (codePage == 866) {
        QStringDecoder decoder("IBM866");
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    const std::string utf8 =
        cp1251ToUtf8(std::string_view(bytes.constData(), size_t(bytes.size())));
    return QString::fromStdString(utf8);
}

// The blob file, read whole once: the data of a memo or blob field is found in it from the
// offset the record holds.
class BlobFile {
public:
    explicit BlobFile(const QString& path) {
        if (path.isEmpty())
            return;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            bytes_ = file.readAll();
        present_ = file.isOpen();
    }
    bool present() const { return present_; }

    // The blob at `offset` (the block's offset with the entry index in its low byte) of
    // `size` bytes; empty with `error` set when the file does not hold it.
    QByteArray read(quint32 offset, quint32 size, QString& error) const {
        const quint32 block = offset & 0xffffff00u;
        const quint32 index = offset & 0xffu;
        auto bad = [&]() {
            error = QStringLiteral("файл BLOB-полей повреждён (смещение %1)").arg(offset);
            return QByteArray();
        };
        const auto* data = reinterpret_cast<const unsigned char*>(bytes_.constData());
        const quint64 total = quint64(bytes_.size());
        if (quint64(block) + 12 > total)
            return bad();
        if (index == 0xff) {
            // a block of its own: type 2, then the count of 4 KiB blocks, the length, the
            // modification number, and the data from byte 9
            if (data[block] != 2 || littleEndian32(data + block + 3) != size ||
                quint64(block) + 9 + size > total)
                return bad();
            return bytes_.mid(qsizetype(block) + 9, qsizetype(size));
        }
        // a block shared by up to 64 small blobs: type 3, then a table of 5-byte entries from
        // byte 12 (offset in 16-byte units, length in 16-byte units, modification number,
        // length modulo 16). The length in units is rounded up by some writers and down by
        // others; the record's length must agree with it either way.
        if (data[block] != 3 || index >= 64 || quint64(block) + 12 + (index + 1) * 5 > total)
            return bad();
        const unsigned char* entry = data + block + 12 + index * 5;
        const quint32 start = quint32(entry[0]) * 16;
        const quint32 units = entry[1];
        const bool lengthAgrees =
            size % 16 == entry[4] && (size / 16 == units || (size + 15) / 16 == units);
        if (entry[0] == 0 || !lengthAgrees || quint64(block) + start + size > total)
            return bad();
        return bytes_.mid(qsizetype(block + start), qsizetype(size));
    }

private:
    QByteArray bytes_;
    bool present_ = false;
};

QString blobPathBeside(const QString& dbPath) {
    const QFileInfo info(dbPath);
    const QDir dir = info.absoluteDir();
    const QString base = info.completeBaseName();
    for (const QString& name : dir.entryList(QDir::Files))
        if (QFileInfo(name).completeBaseName().compare(base, Qt::CaseInsensitive) == 0 &&
            QFileInfo(name).suffix().compare(QStringLiteral("mb"), Qt::CaseInsensitive) == 0)
            return dir.filePath(name);
    return QString();
}

// One field of a record; `error` is set when the field's data cannot be read.
QVariant decodeField(const ParadoxField& field, const unsigned char* p, int codePage,
                     const BlobFile& blobs, QString& error) {
    const int n = field.length;
    switch (field.type) {
    case pxfAlpha: {
        int used = 0;
        while (used < n && p[used])
            ++used;
        if (used == 0)
            return QVariant();
        return decodeText(QByteArray(reinterpret_cast<const char*>(p), used), codePage);
    }
    case pxfShort:
        if (n != 2 || allZero(p, 2))
            return QVariant();
        return qint64(qint16(quint16((p[0] ^ 0x80) << 8 | p[1])));
    case pxfLong:
    case pxfAutoInc:
    case pxfDate:
    case pxfTime: {
        if (n != 4 || allZero(p, 4))
            return QVariant();
        const qint32 value = qint32(bigEndian32(p) ^ 0x80000000u);
        if (field.type == pxfDate) {
            // days from 1 January of year 1, that day being day 1
            const QDate date = QDate::fromJulianDay(qint64(value) + 1721425);
            return date.isValid() ? QVariant(date) : QVariant();
        }
        if (field.type == pxfTime) {
            if (value < 0 || value >= 24 * 3600 * 1000)
                return QVariant();
            return QTime::fromMSecsSinceStartOfDay(value);
        }
        return qint64(value);
    }
    case pxfLogical:
        if (n != 1 || p[0] == 0)
            return QVariant();
        return bool(p[0] & 0x7f);
    case pxfNumber:
    case pxfCurrency: {
        if (n != 8 || allZero(p, 8))
            return QVariant();
        unsigned char b[8];
        std::memcpy(b, p, 8);
        if (b[0] & 0x80)
            b[0] &= 0x7f;
        else
            for (unsigned char& c : b)
                c = ~c;
        quint64 bits = 0;
        for (unsigned char c : b)
            bits = bits << 8 | c;
        double value;
        std::memcpy(&value, &bits, 8);
        return value;
    }
    case pxfBytes:
        return QByteArray(reinterpret_cast<const char*>(p), n);
    case pxfMemoBLOb:
    case pxfFmtMemoBLOb:
    case pxfBLOb:
    case pxfOLE:
    case pxfGraphic: {
        if (n < 10)
            return QVariant();
        // the head of the data in the record, then the blob's offset, length and
        // modification number
        const unsigned char* tail = p + n - 10;
        const quint32 offset = littleEndian32(tail);
        const quint32 size = littleEndian32(tail + 4);
        if (size == 0)
            return QVariant();
        QByteArray bytes;
        // a blob short enough to fit the head lies in the record alone, without an offset
        if (offset == 0 && size <= quint32(n - 10))
            bytes = QByteArray(reinterpret_cast<const char*>(p), qsizetype(size));
        else if (!blobs.present()) {
            error = QStringLiteral("нет файла BLOB-полей (.mb)");
            return QVariant();
        } else
            bytes = blobs.read(offset, size, error);
        if (!error.isEmpty())
            return QVariant();
        if (field.type == pxfMemoBLOb || field.type == pxfFmtMemoBLOb)
            return decodeText(bytes, codePage);
        return bytes;
    }
    default:
        return QVariant();
    }
}

} // namespace

int ParadoxTable::fieldIndex(const QString& name) const {
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

std::optional<ParadoxTable> ReadParadoxTable(const QString& dbPath, QString& error) {
    error.clear();
    QString pxError;
    std::unique_ptr<pxdoc_t, DocCloser> doc(
        PX_new3(&collectError, nullptr, nullptr, nullptr, &pxError));
    if (!doc) {
        error = QStringLiteral("%1: не хватает памяти").arg(dbPath);
        return std::nullopt;
    }
    if (PX_open_file(doc.get(), QFile::encodeName(dbPath).constData()) < 0) {
        error = QStringLiteral("%1: не таблица Paradox (%2)").arg(dbPath, pxError);
        return std::nullopt;
    }
    ParadoxTable table;
    float codePage = 0;
    if (PX_get_value(doc.get(), "codepage", &codePage) == 0)
        table.codePage = int(codePage);
    const int fieldCount = PX_get_num_fields(doc.get());
    pxfield_t* fields = PX_get_fields(doc.get());
    const int recordSize = PX_get_recordsize(doc.get());
    int sum = 0;
    for (int i = 0; fields && i < fieldCount; ++i) {
        table.fields.push_back({decodeText(QByteArray(fields[i].px_fname), table.codePage),
                                int(static_cast<unsigned char>(fields[i].px_ftype)),
                                fields[i].px_flen});
        sum += fields[i].px_flen;
    }
    if (fieldCount <= 0 || !fields || sum > recordSize) {
        error = QStringLiteral("%1: повреждён заголовок таблицы").arg(dbPath);
        return std::nullopt;
    }
    const BlobFile blobs(blobPathBeside(dbPath));
    std::vector<char> record(static_cast<size_t>(recordSize));
    const int count = PX_get_num_records(doc.get());
    for (int r = 0; r < count; ++r) {
        if (!PX_get_record(doc.get(), r, record.data())) {
            error = QStringLiteral("%1: не читается запись %2 (%3)")
                        .arg(dbPath)
                        .arg(r + 1)
                        .arg(pxError);
            return std::nullopt;
        }
        QVariantList row;
        const auto* p = reinterpret_cast<const unsigned char*>(record.data());
        for (const ParadoxField& field : table.fields) {
            QString fieldError;
            row << decodeField(field, p, table.codePage, blobs, fieldError);
            if (!fieldError.isEmpty()) {
                error = QStringLiteral("%1: запись %2, поле %3: %4")
                            .arg(dbPath)
                            .arg(r + 1)
                            .arg(field.name, fieldError);
                return std::nullopt;
            }
            p += field.length;
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

} // namespace telmira::contacts
