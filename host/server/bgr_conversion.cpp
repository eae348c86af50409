/*
 * Turns decoded pictures into the rows of a 24-bit DIB. ConvertToDib checks the picture, has
 * Configure rebuild the libswscale context and the intermediate picture when format or range
 * change, sets the colour matrix for this frame, scales into the intermediate picture and lets
 * TurnIntoDib rotate and flip that into the caller's rows. Pictures that are bgr24 already skip
 * libswscale and go straight to TurnIntoDib. The converter carries its configuration and the last
 * named colour range from one picture to the next, so pictures must be given in stream order, and
 * one at a time for each converter.
 */
#include "bgr_conversion.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "packed_dib.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

// The expected size is the movie's and stays fixed, while `width`, `height` and `format` describe
// what `sws` and `bgr` were last configured for. They start at values no real picture has, so the
// first picture configures the converter. It owns both `sws` and `bgr`.
struct BgrConverter {
    int32_t expectedWidth = 0, expectedHeight = 0;
    int rotation = 0;
    int threads = 1;
    SwsContext* sws = nullptr;
    int width = 0, height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    int frameRange = AVCOL_RANGE_UNSPECIFIED;  // the scale filter's in_frame_range
    AVFrame* bgr = nullptr;                    // the filter's output picture
};

namespace {

// libavfilter's buffer pool aligns widths and rows to 32 (video.c's
// BUFFER_ALIGN); libswscale's choice of routine may follow the alignment.
const int kFilterAlign = 32;

// Returns false so that a caller can set the text and leave in one statement.
bool Fail(std::string* problem, const std::string& text) {
    *problem = text;
    return false;
}

// vf_scale.c's parse_yuv_type for in_color_matrix "auto".
const int* CoefficientsOf(int colorspace) {
    // Values without a usable table, such as 0 (RGB) and 8 (YCgCo), fall back to the BT.601
    // matrix; 1 (BT.709) and 9 (BT.2020) keep their own.
    if (colorspace < 1 || colorspace > 10 || colorspace == 8) colorspace = AVCOL_SPC_BT470BG;
    return sws_getCoefficients(colorspace);
}

// vf_scale.c's config_props for an input of this size, format and range.
bool Configure(BgrConverter* c, const AVFrame* in, std::string* problem) {
    // The old context and picture go first. For bgr24 both then stay null, so the caller must take
    // its shortcut before it touches either.
    sws_freeContext(c->sws);
    c->sws = nullptr;
    av_frame_free(&c->bgr);
    c->width = in->width;
    c->height = in->height;
    c->format = static_cast<AVPixelFormat>(in->format);
    if (c->format == AV_PIX_FMT_BGR24) return true;  // the filter passes such frames on untouched

    SwsContext* s = sws_alloc_context();
    if (!s) return Fail(problem, "out of memory");
    av_opt_set_int(s, "srcw", in->width, 0);
    av_opt_set_int(s, "srch", in->height, 0);
    av_opt_set_int(s, "src_format", in->format, 0);
    av_opt_set_int(s, "dstw", in->width, 0);
    av_opt_set_int(s, "dsth", in->height, 0);
    av_opt_set_int(s, "dst_format", AV_PIX_FMT_BGR24, 0);
    av_opt_set_int(s, "sws_flags", SWS_BICUBIC, 0);
    av_opt_set_double(s, "param0", SWS_PARAM_DEFAULT, 0);
    av_opt_set_double(s, "param1", SWS_PARAM_DEFAULT, 0);
    av_opt_set_int(s, "threads", c->threads, 0);
    // Left alone when no frame has named a range, so that libswscale keeps its own default for the
    // format.
    if (c->frameRange != AVCOL_RANGE_UNSPECIFIED)
        av_opt_set_int(s, "src_range", c->frameRange == AVCOL_RANGE_JPEG, 0);
    // MPEG-2 chroma siting, which the filter sets for yuv420p alone.
    av_opt_set_int(s, "src_h_chr_pos", -513, 0);
    av_opt_set_int(s, "src_v_chr_pos", c->format == AV_PIX_FMT_YUV420P ? 128 : -513, 0);
    av_opt_set_int(s, "dst_h_chr_pos", -513, 0);
    av_opt_set_int(s, "dst_v_chr_pos", -513, 0);
    // The options above have to be set before this call, which chooses the conversion routines
    // from them.
    if (sws_init_context(s, nullptr, nullptr) < 0) {
        sws_freeContext(s);
        const char* name = av_get_pix_fmt_name(c->format);
        return Fail(problem, std::string("libswscale cannot convert ") + (name ? name : "this picture") + " to bgr24");
    }
    c->sws = s;

    AVFrame* out = av_frame_alloc();
    if (!out) return Fail(problem, "out of memory");
    out->width = in->width;
    out->height = in->height;
    out->format = AV_PIX_FMT_BGR24;
    int linesizes[4] = {0};
    // The width is aligned first and the row length after it. A picture 100 pixels wide is laid
    // out as 128, giving rows of 384 bytes, already a multiple of 32; at a height of 50 the buffer
    // below takes 384 * 50 + 47 = 19247 bytes.
    if (av_image_fill_linesizes(linesizes, AV_PIX_FMT_BGR24, FFALIGN(in->width, kFilterAlign)) < 0) {
        av_frame_free(&out);
        return Fail(problem, "out of memory");
    }
    out->linesize[0] = FFALIGN(linesizes[0], kFilterAlign);
    // The frame owns this buffer through `buf[0]`, so av_frame_free releases it too. `data[0]`
    // still has to be pointed at it by hand.
    out->buf[0] = av_buffer_allocz(static_cast<size_t>(out->linesize[0]) * in->height + 16 + kFilterAlign - 1);
    if (!out->buf[0]) {
        av_frame_free(&out);
        return Fail(problem, "out of memory");
    }
    out->data[0] = out->buf[0]->data;
    c->bgr = out;
    return true;
}

void CopyPixel(uint8_t* to, const uint8_t* from) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
}

}  // namespace

// Both buffers belong to the caller and must not overlap, since rows are written while the picture
// is still being read. `rotation` has to be 0, 90, 180 or 270, and `rows` must hold the stride
// times the served height.
void TurnIntoDib(const uint8_t* picture, int64_t pitch, int32_t width, int32_t height, int rotation,
                 uint8_t* rows) {
    const bool turned = rotation == 90 || rotation == 270;
    const int32_t servedWidth = turned ? height : width;
    const int32_t servedHeight = turned ? width : height;
    const int64_t stride = DibStride(servedWidth, 24);
    const int64_t used = static_cast<int64_t>(servedWidth) * 3;
    // Only the padding is cleared, as the pixel bytes are all overwritten below. A served width of
    // 5 uses 15 bytes of a 16-byte row, which leaves one byte to clear.
    for (int32_t y = 0; y < servedHeight; ++y) {
        uint8_t* row = DibRowFromTop(rows, stride, servedHeight, y);
        memset(row + used, 0, static_cast<size_t>(stride - used));
    }
    // Copied row by row because the pitch of the picture and the DIB stride can differ, and the
    // row order is reversed.
    if (rotation == 0) {
        for (int32_t y = 0; y < height; ++y)
            memcpy(DibRowFromTop(rows, stride, height, y), picture + y * pitch, static_cast<size_t>(used));
        return;
    }
    // Rows are taken from the bottom and pixels from the right, which is a vertical and a
    // horizontal flip in one pass. Pixels move as whole triples, or blue and red would change
    // places.
    if (rotation == 180) {
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* from = picture + (height - 1 - y) * pitch;
            uint8_t* to = DibRowFromTop(rows, stride, height, y);
            for (int32_t x = 0; x < width; ++x) CopyPixel(to + 3 * x, from + 3 * (width - 1 - x));
        }
        return;
    }
    // A quarter turn, in tiles that stay in the cache: served pixel (x, y)
    // is the picture's (y, height-1-x) turned clockwise (transpose=clock),
    // (width-1-y, x) turned counter-clockwise (transpose=cclock).
    const int32_t kTile = 32;
    for (int32_t y0 = 0; y0 < servedHeight; y0 += kTile)
        for (int32_t x0 = 0; x0 < servedWidth; x0 += kTile) {
            // The last tile of a row or column is cut short: a served width of 70 gives tiles
            // ending at 32, 64 and 70.
            int32_t y1 = std::min(servedHeight, y0 + kTile), x1 = std::min(servedWidth, x0 + kTile);
            for (int32_t y = y0; y < y1; ++y) {
                uint8_t* to = DibRowFromTop(rows, stride, servedHeight, y);
                for (int32_t x = x0; x < x1; ++x) {
                    // For a picture 3 wide and 2 high, served pixel (0, 0) comes from row 1,
                    // column 0 at 90 degrees, the bottom left corner, and from row 0, column 2 at
                    // 270 degrees, the top right one.
                    const uint8_t* from = rotation == 90 ? picture + (height - 1 - x) * pitch + 3 * y
                                                         : picture + x * pitch + 3 * (width - 1 - y);
                    CopyPixel(to + 3 * x, from);
                }
            }
        }
}

// Makes no libswscale context yet, because the pixel format is known only from the first picture.
// A thread count of zero or less becomes 1. The caller releases the result with
// DestroyBgrConverter.
BgrConverter* CreateBgrConverter(int32_t width, int32_t height, int rotation, int threads) {
    BgrConverter* c = new BgrConverter;
    c->expectedWidth = width;
    c->expectedHeight = height;
    c->rotation = rotation;
    c->threads = threads > 0 ? threads : 1;
    return c;
}

void DestroyBgrConverter(BgrConverter* c) {
    if (!c) return;
    // Both calls accept null, so a converter that never saw a picture, or saw only bgr24, can be
    // released the same way.
    sws_freeContext(c->sws);
    av_frame_free(&c->bgr);
    delete c;
}

// Every failure returns before TurnIntoDib runs, so `rows` is either written in full or left
// untouched.
bool ConvertToDib(BgrConverter* c, const AVFrame* in, uint8_t* rows, size_t bytes, std::string* problem) {
    if (in->width <= 0 || in->height <= 0 || !in->data[0]) return Fail(problem, "a picture without pixels");
    if (in->width != c->expectedWidth || in->height != c->expectedHeight) {
        char text[96];
        snprintf(text, sizeof(text), "a picture of %dx%d in a movie of %dx%d", in->width, in->height,
                 c->expectedWidth, c->expectedHeight);
        return Fail(problem, text);
    }
    const bool turned = c->rotation == 90 || c->rotation == 270;
    const int32_t servedWidth = turned ? in->height : in->width;
    const int32_t servedHeight = turned ? in->width : in->height;
    // The size is worked out for the turned picture, as the padding can differ: 5x3 needs 16 * 3 =
    // 48 bytes upright, but 12 * 5 = 60 after a quarter turn.
    if (DibStride(servedWidth, 24) * servedHeight > static_cast<int64_t>(bytes))
        return Fail(problem, "a picture larger than its slot");

    // The filter configures itself again when the size or format changes,
    // or the frames come to name another range.
    bool changed = in->width != c->width || in->height != c->height || in->format != c->format;
    // A frame that names no range does not reset the remembered one, so a stream that names it
    // only now and then is not configured anew each time.
    if (in->color_range != AVCOL_RANGE_UNSPECIFIED && in->color_range != c->frameRange) {
        c->frameRange = in->color_range;
        changed = true;
    }
    if (changed && !Configure(c, in, problem)) return false;
    if (c->format == AV_PIX_FMT_BGR24) {
        TurnIntoDib(in->data[0], in->linesize[0], in->width, in->height, c->rotation, rows);
        return true;
    }

    // Per frame, as the filter does with in_color_matrix=auto: the frame's
    // own matrix for both tables, its own range when it names one.
    int* inverse = nullptr;
    int* table = nullptr;
    int sourceFull = 0, destinationFull = 0, brightness = 0, contrast = 0, saturation = 0;
    // Read first because the setter below takes all the values at once: the destination range,
    // brightness, contrast and saturation are handed back as they were.
    sws_getColorspaceDetails(c->sws, &inverse, &sourceFull, &table, &destinationFull, &brightness, &contrast,
                             &saturation);
    const int* coefficients = CoefficientsOf(in->colorspace);
    // Overrides the context's range for this frame only if the frame names one; otherwise the
    // value just read stays in force.
    if (in->color_range != AVCOL_RANGE_UNSPECIFIED) sourceFull = in->color_range == AVCOL_RANGE_JPEG;
    sws_setColorspaceDetails(c->sws, coefficients, sourceFull, coefficients, destinationFull, brightness, contrast,
                             saturation);
    int ret = sws_scale_frame(c->sws, c->bgr, in);
    if (ret < 0) return Fail(problem, "libswscale failed to convert a picture");
    // Uses the row length of the intermediate picture, which its alignment can make longer than
    // three bytes per pixel.
    TurnIntoDib(c->bgr->data[0], c->bgr->linesize[0], in->width, in->height, c->rotation, rows);
    return true;
}
