#include "SkyPlateService/output/StandardTuio.h"

#include <cmath>
#include <cstdint>

#include "Protocol/TuioAddresses.h"
#include "osc/OscOutboundPacketStream.h"

namespace skyplate::service::output {

using engine::TouchEntry;
using engine::TouchRecord;
using engine::TouchTable;

namespace {
const char* const kCursorAddress = protocol::kTuioCursorAddress;
const char* const kBlobAddress = protocol::kTuioBlobAddress;

int SlotOf(int index) { return index / TouchTable::kEntriesPerSlot; }

// Velocities span at least this much time. Scans reach the host and its sessions with milliseconds of
// jitter (more on a busy machine), and a dispatch may see two scans published a millisecond apart: a
// velocity from the last two positions alone would swing by tens of per cent from one bundle to the
// next. A least-squares line through the positions of the last 60 ms keeps that to a few per cent; it
// is exact for a steady movement and lags a change of pace by about half the span.
constexpr int64_t kVelocitySpanUs = 60000;
}  // namespace

bool StandardTuio::Values::SameMotion(const Values& other) const {
    return x == other.x && y == other.y && vx == other.vx && vy == other.vy && accel == other.accel;
}

bool StandardTuio::Values::SameExtent(const Values& other) const {
    return width == other.width && height == other.height && area == other.area;
}

StandardTuio::StandardTuio(const std::string& hostName) {
    for (int slot = 0; slot < TouchTable::kSlots; ++slot)
        sources_[slot] = "skyplate:" + std::to_string(slot + 1) + "@" + hostName;
}

void StandardTuio::Update(const TouchTable& table) {
    const TouchEntry* entries = table.entries();
    for (int i = 0; i < TouchTable::kEntries; ++i) {
        Cursor& cursor = cursors_[i];
        const TouchEntry& entry = entries[i];
        if (!entry.alive) {
            cursor.alive = false;
            continue;
        }
        const int slot = SlotOf(i);
        const int64_t publishedAt = slot < TouchTable::kSlots ? table.PublishedAt(slot) : 0;
        if (!cursor.alive || cursor.generation != entry.generation) {
            Start(cursor, entry, publishedAt);
            if (slot < TouchTable::kSlots) seen_[slot] = true;
        } else if (publishedAt != cursor.history[cursor.newest].at) {
            Move(cursor, entry.record, publishedAt);
        }
    }
}

void StandardTuio::Start(Cursor& cursor, const TouchEntry& entry, int64_t publishedAt) {
    cursor = Cursor{};
    cursor.alive = true;
    cursor.generation = entry.generation;
    // Never reused while the service runs: 2^31 touches are more than 200 days of ten fingers tapping
    // ten times a second. (Past that the count starts again at 1 rather than overflow.)
    cursor.session = nextSession_;
    nextSession_ = nextSession_ == INT32_MAX ? 1 : nextSession_ + 1;
    const TouchRecord& record = entry.record;
    cursor.history[0] = Sample{publishedAt, record.x, record.y, 0};
    cursor.samples = 1;
    cursor.now.x = record.x;
    cursor.now.y = record.y;
    cursor.now.width = record.width;
    cursor.now.height = record.height;
    cursor.now.area = record.area;
}

// How many samples back the span starts: the newest sample at least the span before publishedAt, or
// the oldest one while the touch is younger.
int StandardTuio::BaselineAge(const Cursor& cursor, int64_t publishedAt) {
    int age = 0;
    while (age + 1 < cursor.samples &&
           publishedAt - cursor.history[(cursor.newest - age + kHistory) % kHistory].at < kVelocitySpanUs)
        ++age;
    return age;
}

void StandardTuio::Move(Cursor& cursor, const TouchRecord& record, int64_t publishedAt) {
    // The least-squares slope of x and y against time, over the span's samples and the new position;
    // times relative to the new one keep the sums small.
    const int baseAge = BaselineAge(cursor, publishedAt);
    double n = 1, st = 0, sx = record.x, sy = record.y, stt = 0, stx = 0, sty = 0;
    for (int age = 0; age <= baseAge; ++age) {
        const Sample& sample = cursor.history[(cursor.newest - age + kHistory) % kHistory];
        const double t = static_cast<double>(sample.at - publishedAt) / 1e6;
        n += 1;
        st += t;
        sx += sample.x;
        sy += sample.y;
        stt += t * t;
        stx += t * sample.x;
        sty += t * sample.y;
    }
    const Sample& base = cursor.history[(cursor.newest - baseAge + kHistory) % kHistory];
    const double seconds = static_cast<double>(publishedAt - base.at) / 1e6;
    const double spread = n * stt - st * st;
    Values& now = cursor.now;
    float speed = cursor.history[cursor.newest].speed;
    if (seconds > 0 && spread > 0) {
        const double vx = (n * stx - st * sx) / spread;
        const double vy = (n * sty - st * sy) / spread;
        speed = static_cast<float>(std::hypot(vx, vy));
        now.vx = static_cast<float>(vx);
        now.vy = static_cast<float>(vy);
        now.accel = static_cast<float>((speed - base.speed) / seconds);
    }
    cursor.newest = (cursor.newest + 1) % kHistory;
    cursor.history[cursor.newest] = Sample{publishedAt, record.x, record.y, speed};
    if (cursor.samples < kHistory) ++cursor.samples;
    now.x = record.x;
    now.y = record.y;
    now.width = record.width;
    now.height = record.height;
    now.area = record.area;
}

void StandardTuio::WriteBundle(osc::OutboundPacketStream& stream, int slot, int32_t frameSequence) {
    stream << osc::BeginBundleImmediate;
    WriteCursorMessages(stream, slot, frameSequence);
    WriteBlobMessages(stream, slot, frameSequence);
    stream << osc::EndBundle;
    const int first = slot * TouchTable::kEntriesPerSlot;
    for (int i = first; i < first + TouchTable::kEntriesPerSlot; ++i) {
        Cursor& cursor = cursors_[i];
        if (!cursor.alive) continue;
        cursor.sent = cursor.now;
        cursor.sentOnce = true;
    }
}

void StandardTuio::WriteCursorMessages(osc::OutboundPacketStream& stream, int slot, int32_t frameSequence) {
    const int first = slot * TouchTable::kEntriesPerSlot;
    const int end = first + TouchTable::kEntriesPerSlot;
    stream << osc::BeginMessage(kCursorAddress) << "source" << sources_[slot].c_str() << osc::EndMessage;
    stream << osc::BeginMessage(kCursorAddress) << "alive";
    for (int i = first; i < end; ++i) {
        if (cursors_[i].alive) stream << static_cast<osc::int32>(cursors_[i].session);
    }
    stream << osc::EndMessage;
    for (int i = first; i < end; ++i) {
        const Cursor& cursor = cursors_[i];
        if (!cursor.alive || (cursor.sentOnce && cursor.now.SameMotion(cursor.sent))) continue;
        const Values& v = cursor.now;
        stream << osc::BeginMessage(kCursorAddress) << "set" << static_cast<osc::int32>(cursor.session) << v.x << v.y
               << v.vx << v.vy << v.accel << osc::EndMessage;
    }
    stream << osc::BeginMessage(kCursorAddress) << "fseq" << static_cast<osc::int32>(frameSequence) << osc::EndMessage;
}

void StandardTuio::WriteBlobMessages(osc::OutboundPacketStream& stream, int slot, int32_t frameSequence) {
    const int first = slot * TouchTable::kEntriesPerSlot;
    const int end = first + TouchTable::kEntriesPerSlot;
    stream << osc::BeginMessage(kBlobAddress) << "source" << sources_[slot].c_str() << osc::EndMessage;
    stream << osc::BeginMessage(kBlobAddress) << "alive";
    for (int i = first; i < end; ++i) {
        if (cursors_[i].alive) stream << static_cast<osc::int32>(cursors_[i].session);
    }
    stream << osc::EndMessage;
    constexpr float kNoRotation = 0;  // a touch region has no orientation of its own
    for (int i = first; i < end; ++i) {
        const Cursor& cursor = cursors_[i];
        const bool unchanged =
            cursor.sentOnce && cursor.now.SameMotion(cursor.sent) && cursor.now.SameExtent(cursor.sent);
        if (!cursor.alive || unchanged) continue;
        const Values& v = cursor.now;
        stream << osc::BeginMessage(kBlobAddress) << "set" << static_cast<osc::int32>(cursor.session) << v.x << v.y
               << kNoRotation << v.width << v.height << v.area << v.vx << v.vy << kNoRotation << v.accel << kNoRotation
               << osc::EndMessage;
    }
    stream << osc::BeginMessage(kBlobAddress) << "fseq" << static_cast<osc::int32>(frameSequence) << osc::EndMessage;
}

}  // namespace skyplate::service::output
