// Decoded pictures made into served frames, exactly as the ffmpeg command
// makes them with -pix_fmt bgr24: converted by libswscale as 5.1's
// automatically inserted scale filter converts (flags=bicubic, the frame's
// own colour matrix and range, MPEG-2 chroma siting for yuv420p), then
// turned upright as its autorotate turns them (transpose, or hflip and
// vflip, on the bgr24 picture), and written as the rows of a 24-bit DIB:
// bottom row first, each padded with zeros to DibStride.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

struct AVFrame;
struct BgrConverter;

// Pictures of `width` x `height` as decoded; `rotation`: 0, 90 (transpose
// clock), 180 (hflip, vflip) or 270 (transpose cclock). `threads`:
// libswscale's slice threads.
BgrConverter* CreateBgrConverter(int32_t width, int32_t height, int rotation, int threads);
void DestroyBgrConverter(BgrConverter* converter);

// Converts `picture` into `rows` (`bytes` bytes, at least DibStride x the
// served height). False with one line when it cannot, or when the picture
// is of another size than the movie's (a stream that changes its size).
bool ConvertToDib(BgrConverter* converter, const AVFrame* picture, uint8_t* rows, size_t bytes,
                  std::string* problem);

// The rows of a `width` x `height` bgr24 picture (top row first, `pitch`
// bytes apart) turned by `rotation` into DIB rows. Pure.
void TurnIntoDib(const uint8_t* picture, int64_t pitch, int32_t width, int32_t height, int rotation,
                 uint8_t* rows);
