// Whether a packet of a compressed stream is whole: its structure as the
// format lays it down, read without decoding, during the index pass. A
// packet that is not whole usually gives no frame at all in the ffmpeg
// command, which then numbers every later frame one less than the index
// would: a movie with such a packet in its middle is decoded in order by
// the command instead. Damage inside the coded data is not seen here (the
// decoder conceals it, and the server checks those frames as it decodes
// them). Pure.
#pragma once

#include <stddef.h>
#include <stdint.h>

// H.264 or HEVC: NAL units with `lengthSize`-byte big-endian sizes (1 to 4,
// as in mp4 and Matroska) or, for lengthSize 0, after start codes (as in
// MPEG-TS). Whole: the units tile the packet exactly, none is empty, each
// has its forbidden bit clear (and, in Annex B, no forbidden zero run), and
// at least one holds a picture's slice, the first of which begins the
// picture with a slice type and parameter set number that can be.
bool H26xPacketWhole(const uint8_t* data, size_t size, int lengthSize, bool hevc);

// The NAL size length of H.264 or HEVC extradata in mp4/Matroska form
// (avcC, hvcC); 0 for Annex B extradata or none.
int H26xLengthSize(const uint8_t* extradata, size_t size, bool hevc);

// MPEG-1 or MPEG-2 video: the packet starts with a start code, and runs of
// zeros come only before start codes or at the end.
bool MpegVideoPacketWhole(const uint8_t* data, size_t size);

// VP9: each frame (of a superframe, whose index must add up) starts with
// the frame marker.
bool Vp9PacketWhole(const uint8_t* data, size_t size);

// A JPEG picture (MJPEG): it starts with SOI, holds a scan (SOS), ends
// with EOI (zeros after it allowed); its frame header, tables and scan
// headers are of sane values and lengths; and within the entropy-coded
// data every 0xFF is stuffed or a restart marker. (The decoder conceals
// damage inside the coded data and still gives the frame; what it cannot
// decode at all is a damaged header.)
bool JpegPacketWhole(const uint8_t* data, size_t size);
