// TimeZone::fromTzif: the zone files of the IANA database (RFC 8536), versions 1 to 4.

#include "shared/utils/time_zone.h"

namespace {

// Reads big-endian numbers and moves pos past them. The reads check no bounds themselves:
// readHeader and readBlock first ask has() for the whole stretch they are about to take.
struct ByteReader {
    QByteArrayView data;
    qsizetype pos = 0;
    // Compares with what is left instead of adding n to pos, so a huge n cannot overflow the sum.
    bool has(qint64 n) const { return n >= 0 && n <= data.size() - pos; }
    quint32 u32()
    {
        const auto *p = reinterpret_cast<const uchar *>(data.data() + pos);
        pos += 4;
        return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    }
    qint64 i64()
    {
        // Two statements fix the order: the high word comes first in the file, and operands of a
        // single expression could be evaluated either way round.
        const quint64 hi = u32();
        const quint64 lo = u32();
        return qint64((hi << 32) | lo);
    }
    quint8 u8() { return quint8(data[pos++]); }
};

struct TzifHeader {
    char version = 0;
    quint32 isutcnt = 0, isstdcnt = 0, leapcnt = 0, timecnt = 0, typecnt = 0, charcnt = 0;
};

bool readHeader(ByteReader &r, TzifHeader &h)
{
    if (!r.has(44) || r.data.sliced(r.pos, 4) != QByteArrayView("TZif"))
        return false;
    h.version = r.data[r.pos + 4];
    // Skips the magic (4), the version (1) and 15 reserved bytes; the six counts then fill the
    // header's 44 bytes.
    r.pos += 20;
    h.isutcnt = r.u32();
    h.isstdcnt = r.u32();
    h.leapcnt = r.u32();
    h.timecnt = r.u32();
    h.typecnt = r.u32();
    h.charcnt = r.u32();
    if (h.version != 0 && (h.version < '2' || h.version > '9'))
        return false;
    // Transitions name their type in one byte, so more than 256 types could not be addressed.
    return h.typecnt > 0 && h.typecnt <= 256 && h.charcnt > 0 && (h.isutcnt == 0 || h.isutcnt == h.typecnt) &&
           (h.isstdcnt == 0 || h.isstdcnt == h.typecnt);
}

// Works in 64 bits because the counts come straight from the file. With 2 transitions, 2 types, 8
// characters and nothing else, 4-byte times give 8 + 2 + 12 + 8 = 30 bytes.
qint64 blockSize(const TzifHeader &h, int timeSize)
{
    return qint64(h.timecnt) * timeSize + h.timecnt + qint64(h.typecnt) * 6 + h.charcnt +
           qint64(h.leapcnt) * (timeSize + 4) + h.isstdcnt + h.isutcnt;
}

struct TzifBlock {
    std::vector<qint64> times;
    std::vector<int> indexes;
    std::vector<TimeZoneOffset> records;
};

bool readBlock(ByteReader &r, const TzifHeader &h, int timeSize, TzifBlock &out)
{
    // Checked before the vectors are sized, so a false count cannot ask for far more memory than
    // the data backs.
    if (!r.has(blockSize(h, timeSize)))
        return false;
    out.times.resize(h.timecnt);
    // Going through qint32 keeps the sign of 32-bit times before 1970: 0xFFFFFFFF becomes -1, not
    // 4294967295.
    for (quint32 i = 0; i < h.timecnt; ++i)
        out.times[i] = timeSize == 8 ? r.i64() : qint64(qint32(r.u32()));
    out.indexes.resize(h.timecnt);
    for (quint32 i = 0; i < h.timecnt; ++i) {
        out.indexes[i] = r.u8();
        if (quint32(out.indexes[i]) >= h.typecnt)
            return false;
    }
    struct RawType {
        qint32 offset;
        quint8 dst, abbr;
    };
    std::vector<RawType> types(h.typecnt);
    for (RawType &t : types) {
        t.offset = qint32(r.u32());
        t.dst = r.u8();
        t.abbr = r.u8();
        if (t.dst > 1 || t.abbr >= h.charcnt)
            return false;
    }
    const QByteArrayView chars = r.data.sliced(r.pos, h.charcnt);
    r.pos += h.charcnt;
    out.records.clear();
    out.records.reserve(h.typecnt);
    for (const RawType &t : types) {
        // abbr is an offset into the shared characters, so types may share a string or the tail of
        // one.
        const QByteArrayView rest = chars.sliced(t.abbr);
        const qsizetype end = rest.indexOf('\0');
        if (end < 0)
            return false;
        out.records.push_back(TimeZoneOffset{t.offset, t.dst == 1, QString::fromLatin1(rest.first(end))});
    }
    // Leap-second records and the standard/UT indicators do not change offsets.
    r.pos += qint64(h.leapcnt) * (timeSize + 4) + h.isstdcnt + h.isutcnt;
    return true;
}

} // namespace

std::optional<TimeZone> TimeZone::fromTzif(QString name, QByteArrayView data)
{
    ByteReader r{data};
    TzifHeader h;
    if (!readHeader(r, h))
        return std::nullopt;
    TzifBlock block;
    if (!readBlock(r, h, 4, block))
        return std::nullopt;
    QByteArrayView footer;
    if (h.version >= '2') {
        // The 64-bit block reaches past 2038; the footer rule takes over after it.
        TzifHeader h2;
        // The 32-bit block had to be read to reach this header; its contents are now replaced in
        // the same TzifBlock.
        if (!readHeader(r, h2) || !readBlock(r, h2, 8, block))
            return std::nullopt;
        if (!r.has(1) || r.data[r.pos] != '\n')
            return std::nullopt;
        const QByteArrayView rest = r.data.sliced(r.pos + 1);
        const qsizetype end = rest.indexOf('\n');
        if (end < 0)
            return std::nullopt;
        footer = rest.first(end);
    }
    return fromTransitions(std::move(name), std::move(block.times), std::move(block.indexes), std::move(block.records),
                           footer);
}
