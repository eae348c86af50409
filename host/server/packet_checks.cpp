#include "packet_checks.h"

namespace {

// Reads bits of a NAL unit's payload, its emulation prevention bytes left out.
struct BitReader {
    const uint8_t* data;
    size_t size;
    size_t byte = 0;
    int bit = 0;
    int zeros = 0;  // zero bytes just read, for the emulation prevention
    bool failed = false;
    int Bit() {
        if (byte >= size) {
            failed = true;
            return 0;
        }
        if (bit == 0 && zeros >= 2 && data[byte] == 3) {
            ++byte;
            zeros = 0;
            if (byte >= size) {
                failed = true;
                return 0;
            }
        }
        int value = (data[byte] >> (7 - bit)) & 1;
        if (++bit == 8) {
            zeros = data[byte] == 0 ? zeros + 1 : 0;
            bit = 0;
            ++byte;
        }
        return value;
    }
    // An unsigned Exp-Golomb code of at most 31 leading zeros.
    uint32_t Golomb() {
        int leading = 0;
        while (!failed && Bit() == 0)
            if (++leading > 31) {
                failed = true;
                return 0;
            }
        uint32_t value = 0;
        for (int i = 0; i < leading; ++i) value = (value << 1) | static_cast<uint32_t>(Bit());
        return (1u << leading) - 1 + value;
    }
};

// The start of the first slice of a picture: it begins the picture
// (first_mb_in_slice 0, first_slice_segment_in_pic_flag set), of a slice
// type and picture parameter set that can be.
bool FirstSliceSane(const uint8_t* nal, size_t size, bool hevc) {
    if (!hevc) {
        BitReader r{nal + 1, size - 1};
        uint32_t firstMb = r.Golomb(), type = r.Golomb(), pps = r.Golomb();
        return !r.failed && firstMb == 0 && type <= 9 && pps <= 255;
    }
    int type = (nal[0] >> 1) & 0x3f;
    BitReader r{nal + 2, size - 2};
    if (r.Bit() != 1) return false;            // first_slice_segment_in_pic_flag
    if (type >= 16 && type <= 23) r.Bit();     // no_output_of_prior_pics_flag
    uint32_t pps = r.Golomb();
    return !r.failed && pps <= 63;
}

// One NAL unit's header: the forbidden bit clear, for HEVC a temporal id,
// and whether it holds a slice of a picture.
bool NalHeaderSane(const uint8_t* nal, size_t size, bool hevc, bool* slice) {
    if (size == 0 || (nal[0] & 0x80)) return false;
    bool isSlice;
    if (!hevc) {
        int type = nal[0] & 0x1f;
        isSlice = type >= 1 && type <= 5;
    } else {
        if (size < 2 || (nal[1] & 7) == 0) return false;
        int type = (nal[0] >> 1) & 0x3f;
        if ((type >= 10 && type <= 15) || (type >= 22 && type <= 31)) return false;  // reserved picture types
        isSlice = type <= 21;
    }
    if (isSlice && !*slice && !FirstSliceSane(nal, size, hevc)) return false;
    *slice = *slice || isSlice;
    return true;
}

bool AnnexBWhole(const uint8_t* data, size_t size, bool hevc) {
    bool slice = false;
    size_t i = 0;
    // Zeros, then the first start code.
    while (i < size && data[i] == 0) ++i;
    if (i < 2 || i >= size || data[i] != 1) return false;
    size_t nal = ++i;
    while (i < size) {
        if (i + 2 < size && data[i] == 0 && data[i + 1] == 0 && data[i + 2] <= 3) {
            if (data[i + 2] == 3) {  // emulation prevention
                i += 3;
                continue;
            }
            if (data[i + 2] == 2) return false;
            // The end of this unit: zeros up to the next start code or the end.
            if (!NalHeaderSane(data + nal, i - nal, hevc, &slice)) return false;
            size_t z = i;
            while (z < size && data[z] == 0) ++z;
            if (z == size) return slice;
            if (data[z] != 1) return false;
            nal = i = z + 1;
            continue;
        }
        ++i;
    }
    return NalHeaderSane(data + nal, size - nal, hevc, &slice) && slice;
}

bool JpegMarkerKnown(uint8_t m) {
    return m == 0x01 || m >= 0xC0;  // 0x02..0xBF are reserved
}

// The segments the decoder reads before any picture data, each of the
// length its contents make: a frame header (SOF) of 8 or 12 bits and 1, 3
// or 4 components sampled 1 to 4 times, quantisation tables (DQT), Huffman
// tables (DHT) of at most 256 codes, a restart interval (DRI) and a scan
// header (SOS) of components the frame has.
bool JpegSegmentSane(uint8_t marker, const uint8_t* body, size_t size, int* components) {
    switch (marker) {
    case 0xC0: case 0xC1: case 0xC2: {
        if (size < 6 || (body[0] != 8 && body[0] != 12)) return false;
        int height = (body[1] << 8) | body[2], width = (body[3] << 8) | body[4], count = body[5];
        if (width == 0 || height == 0 || (count != 1 && count != 3 && count != 4) ||
            size != 6 + 3 * static_cast<size_t>(count))
            return false;
        for (int i = 0; i < count; ++i) {
            int h = body[7 + 3 * i] >> 4, v = body[7 + 3 * i] & 15;
            if (h < 1 || h > 4 || v < 1 || v > 4 || body[8 + 3 * i] > 3) return false;
        }
        *components = count;
        return true;
    }
    case 0xC4: {
        size_t at = 0;
        while (at < size) {
            if (size - at < 17 || (body[at] >> 4) > 1 || (body[at] & 15) > 3) return false;
            size_t codes = 0;
            for (int i = 1; i <= 16; ++i) codes += body[at + i];
            if (codes > 256 || size - at - 17 < codes) return false;
            at += 17 + codes;
        }
        return true;
    }
    case 0xDB: {
        size_t at = 0;
        while (at < size) {
            size_t table = (body[at] >> 4) == 0 ? 64 : (body[at] >> 4) == 1 ? 128 : 0;
            if (table == 0 || (body[at] & 15) > 3 || size - at - 1 < table) return false;
            at += 1 + table;
        }
        return true;
    }
    case 0xDD:
        return size == 2;
    case 0xDA: {
        if (size < 1) return false;
        int count = body[0];
        return count >= 1 && count <= 4 && count <= *components && size == 4 + 2 * static_cast<size_t>(count);
    }
    default:
        return true;
    }
}

}  // namespace

bool H26xPacketWhole(const uint8_t* data, size_t size, int lengthSize, bool hevc) {
    if (!data || size == 0) return false;
    if (lengthSize == 0) return AnnexBWhole(data, size, hevc);
    if (lengthSize < 1 || lengthSize > 4) return false;
    bool slice = false;
    size_t at = 0;
    while (at < size) {
        if (size - at < static_cast<size_t>(lengthSize)) return false;
        uint64_t length = 0;
        for (int i = 0; i < lengthSize; ++i) length = (length << 8) | data[at + i];
        at += lengthSize;
        if (length == 0 || length > size - at) return false;
        if (!NalHeaderSane(data + at, static_cast<size_t>(length), hevc, &slice)) return false;
        at += static_cast<size_t>(length);
    }
    return slice;
}

int H26xLengthSize(const uint8_t* extradata, size_t size, bool hevc) {
    if (!extradata || size == 0 || extradata[0] != 1) return 0;  // Annex B starts with a start code
    if (!hevc) return size >= 7 ? (extradata[4] & 3) + 1 : 0;
    return size >= 23 ? (extradata[21] & 3) + 1 : 0;
}

bool MpegVideoPacketWhole(const uint8_t* data, size_t size) {
    if (!data || size < 4 || data[0] != 0 || data[1] != 0 || data[2] != 1) return false;
    // Zeros of 23 bits and more come only before a start code (stuffing)
    // or at the end.
    for (size_t i = 0; i + 2 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 0) continue;
        size_t z = i;
        while (z < size && data[z] == 0) ++z;
        if (z < size && data[z] != 1) return false;
        i = z;
    }
    return true;
}

bool Vp9PacketWhole(const uint8_t* data, size_t size) {
    if (!data || size == 0) return false;
    // A superframe: the index at the end, its first byte repeated at its start.
    const uint8_t last = data[size - 1];
    if ((last & 0xe0) == 0xc0) {
        const size_t frames = (last & 7) + 1, bytes = ((last >> 3) & 3) + 1;
        const size_t index = 2 + bytes * frames;
        if (size < index || data[size - index] != last) return false;
        size_t at = 0;
        for (size_t f = 0; f < frames; ++f) {
            size_t length = 0;
            for (size_t b = 0; b < bytes; ++b) length |= static_cast<size_t>(data[size - index + 1 + f * bytes + b]) << (8 * b);
            if (length == 0 || length > size - index - at || (data[at] >> 6) != 2) return false;
            at += length;
        }
        return at == size - index;
    }
    return (data[0] >> 6) == 2;  // frame_marker
}

bool JpegPacketWhole(const uint8_t* data, size_t size) {
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
    bool scan = false;
    int components = 0;  // of the frame header, before any scan
    size_t at = 2;
    while (at + 1 < size) {
        if (data[at] != 0xFF) return false;
        while (at + 1 < size && data[at + 1] == 0xFF) ++at;  // fill bytes
        if (at + 1 >= size) return false;
        uint8_t marker = data[at + 1];
        at += 2;
        if (!JpegMarkerKnown(marker) || marker == 0xD8) return false;
        if (marker == 0xD9) {
            // Padding after the end: zeros only.
            for (size_t i = at; i < size; ++i)
                if (data[i] != 0) return false;
            return scan;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (size - at < 2) return false;
        size_t length = (static_cast<size_t>(data[at]) << 8) | data[at + 1];
        if (length < 2 || length > size - at) return false;
        if (!JpegSegmentSane(marker, data + at + 2, length - 2, &components)) return false;
        at += length;
        if (marker != 0xDA) continue;
        scan = true;
        // The entropy-coded data, up to the next marker.
        while (at + 1 < size) {
            if (data[at] == 0xFF && data[at + 1] != 0x00 && !(data[at + 1] >= 0xD0 && data[at + 1] <= 0xD7)) break;
            at += data[at] == 0xFF ? 2 : 1;
        }
    }
    return false;
}
