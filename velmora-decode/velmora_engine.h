/*
 * The mark engine's public C interface.
 *
 * Six functions reach the engine: four read an image (one decode pass, the
 * image search with and without a crop, and a quick locate) and two draw (the
 * mark's path text and the scan card's JSON). Every function takes only
 * pointers to caller memory and unsigned 32-bit integers, returns a
 * fixed-layout record by value, keeps nothing between calls, calls nothing
 * back and never takes ownership of caller memory. All six are reentrant and
 * may run on any thread at the same time.
 *
 * No C++ exception ever leaves a function of this interface. When the engine
 * fails inside a call (in practice: it cannot get the memory an image or a
 * drawing needs), all six answer alike: the call returns its refusal record,
 * as for refused arguments (status 2 with stage_reached -1, found -1 for the
 * locate), and writes nothing to the caller's buffer. Nothing is kept, so a
 * later call with more memory available may succeed.
 */
#ifndef VELMORA_ENGINE_H
#define VELMORA_ENGINE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Stages of one decode pass, 0..6; 6 means the card was read. */
#define VELMORA_STAGE_COUNT 7

/* Longest accepted identity material, in bytes (a P-256 DER key is 91). */
#define VELMORA_MATERIAL_MAX_BYTES 4096u

/* Largest accepted image side, in pixels. */
#define VELMORA_IMAGE_MAX_SIDE 16384u

/* Bytes per pixel of every image argument; byte 3 of a pixel is ignored. */
#define VELMORA_PIXEL_BYTES 4u

/* Status values of the image records. */
#define VELMORA_STATUS_READ 0
#define VELMORA_STATUS_NOT_READ 1
#define VELMORA_STATUS_REFUSED 2

/* Status values of VelmoraRenderResult. */
#define VELMORA_RENDER_WRITTEN 0
#define VELMORA_RENDER_REFUSED 2
#define VELMORA_RENDER_NEED_BUFFER 3

/* The search's result. */
typedef struct VelmoraSearchResult {
    /* 0 card read; 1 no card read; 2 arguments refused. */
    int32_t status;
    /* 6 when read; else the stage at which the reported attempt stopped
     * (0..5); -1 when nothing ran. */
    int32_t stage_reached;
    /* The mark number when read, else 0. */
    uint64_t locator;
    /* Smallest stage confidence of the reported attempt, per mille; 0 when
     * it has none. */
    int32_t confidence_milli;
    /* Milliseconds from entry to return, saturated at 4294967295. */
    uint32_t millis;
    /* Per stage 0..6 the reported attempt's confidence, -1 where it recorded
     * none. */
    int32_t stage_confidence_milli[VELMORA_STAGE_COUNT];
    /* Absent symbols of the reading that decoded; 0 otherwise. */
    int32_t erasures;
    /* The reported attempt's region, in frame pixels. */
    uint32_t crop_x;
    uint32_t crop_y;
    uint32_t crop_w;
    uint32_t crop_h;
    /* Attempts finished. */
    uint32_t attempts_run;
    /* Attempts in the plan. */
    uint32_t attempts_planned;
    /* 1 when the deadline ended the search without a read, else 0. */
    int32_t timed_out;
    /* 1 when the reported attempt's patch was turned a quarter turn clockwise
     * before decoding, else 0. */
    int32_t rot90;
    /* 1 when the reported attempt's gray levels were inverted, else 0. */
    int32_t inverted;
} VelmoraSearchResult;

/* One decode pass's result: the first seven fields of VelmoraSearchResult,
 * with the same types and meanings. */
typedef struct VelmoraDecodeResult {
    int32_t status;
    int32_t stage_reached;
    uint64_t locator;
    int32_t confidence_milli;
    uint32_t millis;
    int32_t stage_confidence_milli[VELMORA_STAGE_COUNT];
    int32_t erasures;
} VelmoraDecodeResult;

/* The quick locate's result. */
typedef struct VelmoraLocateResult {
    /* 1 found, 0 none, -1 arguments refused. */
    int32_t found;
    /* The first proposal's rectangle, in frame pixels. */
    uint32_t x;
    uint32_t y;
    uint32_t w;
    uint32_t h;
    uint32_t score_milli;
    /* Number of proposals, at most 8. */
    uint32_t proposals;
    uint32_t millis;
} VelmoraLocateResult;

/* The drawing functions' result. */
typedef struct VelmoraRenderResult {
    /* 0 text written; 2 arguments refused; 3 buffer absent or too small
     * (length holds the size needed). */
    int32_t status;
    /* The mark number derived from the material. */
    uint64_t mark_id;
    /* The mark's width in sub-units; always 0 for the scan card. */
    int64_t width;
    /* The master amplitude used, always 256. */
    uint32_t amplitude;
    /* The text's length in bytes, saturated at 4294967295. */
    uint32_t length;
} VelmoraRenderResult;

/*
 * Image arguments: `pixels` holds `height` rows of `width` pixels, 4 bytes
 * per pixel, rows `row_bytes` apart; only the first 4 * width bytes of each
 * row are read, and they are copied before anything else happens. The
 * pointer is borrowed for the duration of the call only.
 */

/* One decode pass over the whole image. */
VelmoraDecodeResult velmora_decode(const uint8_t *pixels, uint32_t width, uint32_t height,
                                   uint32_t row_bytes);

/* The image search without a crop; timeout_ms 0 means 10000 ms. */
VelmoraSearchResult velmora_search_uncropped(const uint8_t *pixels, uint32_t width,
                                             uint32_t height, uint32_t row_bytes,
                                             uint32_t timeout_ms);

/* The image search; crop_w or crop_h 0 means no crop. A crop that does not
 * fit inside the image refuses the call. */
VelmoraSearchResult velmora_search(const uint8_t *pixels, uint32_t width, uint32_t height,
                                   uint32_t row_bytes, uint32_t timeout_ms, uint32_t crop_x,
                                   uint32_t crop_y, uint32_t crop_w, uint32_t crop_h);

/* The image search bounded by its work instead of a deadline: the first
 * `max_attempts` attempts of the plan at most (0 means the whole plan), in
 * the plan's order, however long they take. What it reads depends on the
 * image alone, never on how busy the machine is. The crop is as for
 * velmora_search. */
VelmoraSearchResult velmora_search_attempts(const uint8_t *pixels, uint32_t width,
                                            uint32_t height, uint32_t row_bytes,
                                            uint32_t max_attempts, uint32_t crop_x,
                                            uint32_t crop_y, uint32_t crop_w, uint32_t crop_h);

/* The quick locate on a (preview-sized) frame. */
VelmoraLocateResult velmora_locate(const uint8_t *pixels, uint32_t width, uint32_t height,
                                   uint32_t row_bytes);

/*
 * Drawing: `material` (1..4096 bytes, borrowed for the call) is the mark's
 * identity material, its public key as DER SubjectPublicKeyInfo. Call first
 * with dst NULL and dst_cap 0 to learn `length` (status 3), then again with a
 * buffer of at least `length` bytes (status 0). The text is written without a
 * terminating zero; a buffer that is too small is left untouched.
 */

/* The mark's wave as path text at scale 1/1. */
VelmoraRenderResult velmora_render_mark(const uint8_t *material, uint32_t material_len,
                                        uint8_t *dst, uint32_t dst_cap);

/* The scan card's geometry as one compact JSON text. */
VelmoraRenderResult velmora_scan_card(const uint8_t *material, uint32_t material_len,
                                      uint8_t *dst, uint32_t dst_cap);

#ifdef __cplusplus
}
#endif

#endif /* VELMORA_ENGINE_H */
