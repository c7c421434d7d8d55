// WavWriter: header layout, size updates and the switch from RIFF to RF64.
#include "encode/wav_writer.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace audiolib::encode {

namespace {

constexpr uint32_t kMax32 = 0xFFFFFFFFu;

// A header under construction: little-endian fields appended to a fixed buffer that holds the
// largest header (RIFF 12, ds64/JUNK 36, extensible fmt 48, fact 12, data 8 bytes), with
// fields patched in place once the sizes are known. A fixed buffer instead of a growing
// vector: the header is built on every size update, and appends byte by byte into a vector
// that starts empty are what the compiler's overflow analysis cannot follow.
class HeaderBytes {
public:
    void put8(uint32_t x) { buf_.at(size_++) = uint8_t(x); }
    void put16(uint32_t x)
    {
        put8(x);
        put8(x >> 8);
    }
    void put32(uint32_t x)
    {
        put16(x & 0xFFFF);
        put16(x >> 16);
    }
    void put64(uint64_t x)
    {
        put32(uint32_t(x));
        put32(uint32_t(x >> 32));
    }
    void putTag(const char (&tag)[5])
    {
        for (int i = 0; i < 4; ++i)
            put8(uint8_t(tag[i]));
    }
    void putBytes(const uint8_t *p, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            put8(p[i]);
    }
    void putZeros(size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            put8(0);
    }
    void patch32(size_t at, uint32_t x)
    {
        for (int i = 0; i < 4; ++i)
            buf_.at(at + size_t(i)) = uint8_t(x >> (8 * i));
    }
    void patch64(size_t at, uint64_t x)
    {
        patch32(at, uint32_t(x));
        patch32(at + 4, uint32_t(x >> 32));
    }
    size_t size() const { return size_; }
    std::vector<uint8_t> bytes() const { return {buf_.begin(), buf_.begin() + std::ptrdiff_t(size_)}; }

private:
    std::array<uint8_t, 128> buf_{};
    size_t size_ = 0;
};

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

    HeaderBytes h;
    h.putTag(rf64 ? "RF64" : "RIFF");
    const size_t riffSizeAt = h.size();
    h.put32(0); // patched below
    h.putTag("WAVE");
    size_t ds64RiffSizeAt = 0;
    if (layout.allowRf64) {
        h.putTag(rf64 ? "ds64" : "JUNK");
        h.put32(28);
        if (rf64) {
            ds64RiffSizeAt = h.size();
            h.put64(0); // RIFF size, patched below
            h.put64(dataBytes);
            h.put64(frames);
            h.put32(0); // no table
        } else {
            h.putZeros(28);
        }
    }
    h.putTag("fmt ");
    const size_t fmtSizeAt = h.size();
    h.put32(0); // patched below
    const size_t fmtStart = h.size();
    h.put16(layout.extensible ? 0xFFFE : (floating ? 3 : 1));
    h.put16(layout.channels);
    h.put32(layout.rate);
    h.put32(layout.rate * blockAlign);
    h.put16(blockAlign);
    h.put16(bits);
    if (layout.extensible) {
        h.put16(22);
        h.put16(bits); // valid bits
        h.put32(standardChannelMask(layout.channels));
        // KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT: {0000000X-0000-0010-8000-00AA00389B71}
        static const uint8_t guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        h.put16(floating ? 3 : 1);
        h.putBytes(guidTail, sizeof guidTail);
    } else if (floating) {
        h.put16(0); // cbSize of a non-PCM format
    }
    h.patch32(fmtSizeAt, uint32_t(h.size() - fmtStart));
    if (floating) {
        h.putTag("fact");
        h.put32(4);
        h.put32(rf64 ? kMax32 : clamp32(frames));
    }
    h.putTag("data");
    h.put32(rf64 ? kMax32 : clamp32(dataBytes));

    const uint64_t riffSize = h.size() - 8 + dataBytes + pad;
    h.patch32(riffSizeAt, rf64 ? kMax32 : clamp32(riffSize));
    if (rf64)
        h.patch64(ds64RiffSizeAt, riffSize);
    return h.bytes();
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
