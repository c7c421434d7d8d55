// WavWriter: header layout, size updates and the switch from RIFF to RF64.
#include "encode/wav_writer.h"

#include <algorithm>
#include <cstring>

namespace audiolib::encode {

namespace {

constexpr uint32_t kMax32 = 0xFFFFFFFFu;

void put16(std::vector<uint8_t> &v, uint32_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void put32(std::vector<uint8_t> &v, uint32_t x)
{
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}
void put64(std::vector<uint8_t> &v, uint64_t x)
{
    put32(v, uint32_t(x));
    put32(v, uint32_t(x >> 32));
}
void putTag(std::vector<uint8_t> &v, const char *tag) { v.insert(v.end(), tag, tag + 4); }

uint32_t clamp32(uint64_t x) { return x > kMax32 ? kMax32 : uint32_t(x); }

} // namespace

uint32_t standardChannelMask(uint32_t channels)
{
    switch (channels) {
    case 1: return 0x4;   // FC
    case 2: return 0x3;   // FL FR
    case 3: return 0x7;   // FL FR FC
    case 4: return 0x33;  // FL FR BL BR
    case 5: return 0x37;  // FL FR FC BL BR
    case 6: return 0x3F;  // FL FR FC LFE BL BR
    case 7: return 0x70F; // FL FR FC LFE BC SL SR
    case 8: return 0x63F; // FL FR FC LFE BL BR SL SR
    default: return 0;
    }
}

std::vector<uint8_t> buildWavHeader(const WavLayout &layout, uint64_t dataBytes, bool rf64)
{
    const uint32_t bits = bitsPerSample(layout.type);
    const uint32_t blockAlign = layout.channels * bytesPerSample(layout.type);
    const bool floating = isFloat(layout.type);
    const uint64_t frames = blockAlign ? dataBytes / blockAlign : 0;
    const uint64_t pad = dataBytes & 1;

    std::vector<uint8_t> fmt;
    put16(fmt, layout.extensible ? 0xFFFE : (floating ? 3 : 1));
    put16(fmt, layout.channels);
    put32(fmt, layout.rate);
    put32(fmt, layout.rate * blockAlign);
    put16(fmt, blockAlign);
    put16(fmt, bits);
    if (layout.extensible) {
        put16(fmt, 22);
        put16(fmt, bits); // valid bits
        put32(fmt, standardChannelMask(layout.channels));
        // KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT: {0000000X-0000-0010-8000-00AA00389B71}
        static const uint8_t guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        put16(fmt, floating ? 3 : 1);
        fmt.insert(fmt.end(), guidTail, guidTail + 14);
    } else if (floating) {
        put16(fmt, 0); // cbSize of a non-PCM format
    }

    std::vector<uint8_t> h;
    putTag(h, rf64 ? "RF64" : "RIFF");
    put32(h, 0); // patched below
    putTag(h, "WAVE");
    if (layout.allowRf64) {
        putTag(h, rf64 ? "ds64" : "JUNK");
        put32(h, 28);
        if (rf64) {
            put64(h, 0); // RIFF size, patched below
            put64(h, dataBytes);
            put64(h, frames);
            put32(h, 0); // no table
        } else {
            h.insert(h.end(), 28, 0);
        }
    }
    putTag(h, "fmt ");
    put32(h, uint32_t(fmt.size()));
    h.insert(h.end(), fmt.begin(), fmt.end());
    if (floating) {
        putTag(h, "fact");
        put32(h, 4);
        put32(h, rf64 ? kMax32 : clamp32(frames));
    }
    putTag(h, "data");
    put32(h, rf64 ? kMax32 : clamp32(dataBytes));

    const uint64_t riffSize = h.size() - 8 + dataBytes + pad;
    const uint32_t riff32 = rf64 ? kMax32 : clamp32(riffSize);
    std::memcpy(&h[4], &riff32, 4); // little-endian host
    if (rf64) {
        const uint64_t r = riffSize;
        std::memcpy(&h[20], &r, 8);
    }
    return h;
}

WavWriter::WavWriter(FileOutput &out, const WavLayout &layout, uint64_t riffLimit)
    : out_(out), layout_(layout), riffLimit_(riffLimit)
{
    frameBytes_ = layout.channels * bytesPerSample(layout.type);
}

bool WavWriter::begin()
{
    const auto header = buildWavHeader(layout_, 0, false);
    headerBytes_ = uint32_t(header.size());
    return out_.write(header.data(), header.size());
}

bool WavWriter::append(const void *data, size_t bytes)
{
    if (out_.failed())
        return false;
    // The RIFF form ends where its 32-bit size field does (file size - 8, plus a pad byte).
    const uint64_t fileAfter = headerBytes_ + dataBytes_ + bytes + ((dataBytes_ + bytes) & 1);
    if (!rf64_ && fileAfter - 8 > riffLimit_) {
        if (layout_.allowRf64) {
            rf64_ = true;
            if (!updateHeader())
                return false;
        } else {
            const uint64_t room = riffLimit_ + 8 - headerBytes_ - dataBytes_ - 1;
            const size_t fit = size_t(std::min<uint64_t>(bytes, room) / frameBytes_ * frameBytes_);
            if (fit > 0 && out_.write(data, fit))
                dataBytes_ += fit;
            out_.setError("the file reached the 4 GiB limit of WAV files");
            return false;
        }
    }
    const uint64_t before = out_.size();
    const bool ok = out_.write(data, bytes);
    dataBytes_ += out_.size() - before;
    return ok;
}

bool WavWriter::updateHeader()
{
    const auto header = buildWavHeader(layout_, dataBytes_, rf64_);
    return out_.writeAt(0, header.data(), header.size());
}

bool WavWriter::finish()
{
    if (!out_.isOpen())
        return false;
    bool ok = !out_.failed();
    if (frameBytes_ && dataBytes_ % frameBytes_) {
        // A write failed in the middle of a frame: keep whole frames only.
        dataBytes_ -= dataBytes_ % frameBytes_;
        out_.truncate(headerBytes_ + dataBytes_);
    }
    if (dataBytes_ & 1) {
        const uint8_t zero = 0;
        if (!out_.writeAt(headerBytes_ + dataBytes_, &zero, 1))
            out_.truncate(headerBytes_ + dataBytes_), ok = false;
    }
    // Sizes are written even after a failure: rewriting the header needs no new space.
    if (!updateHeader())
        ok = false;
    return ok;
}

} // namespace audiolib::encode
