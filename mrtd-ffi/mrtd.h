/*
 * The chip-protocol engine's C interface: PACE against a travel document's
 * chip, then secure messaging over the channel it establishes.
 *
 * The engine never talks to the chip. Every function takes bytes the caller
 * received and hands back bytes the caller must send. Results go into
 * buffers the caller supplies; the engine hands out only its two handles.
 *
 * Copy-out rule of every function that writes bytes or text: when the length
 * pointer is not null the full length is written to it first; the bytes are
 * then copied when the buffer is not null and at least that long, otherwise
 * the function returns -2 and copies nothing. There is no truncation.
 *
 * Return codes: 0 success; 1 (mrtd_pace_step only) the run is complete;
 * -1 invalid arguments (a null handle, or a null input pointer with a
 * non-zero length); -2 output buffer null or too short; -3 the operation
 * failed, and the handle holds the error's text and status word.
 *
 * A -2 leaves a run where it was: the same call with a larger buffer goes on
 * and writes the same command.
 *
 * Error texts are UTF-8 without a terminating NUL. A status word is non-zero
 * only when the chip itself refused a command. No function aborts on input
 * from the chip or the caller; a handle is used by one thread at a time.
 */
#ifndef MRTD_H
#define MRTD_H

#include <stdint.h>

#ifdef __cplusplus
/* Nothing the engine does throws across this interface. */
#define MRTD_NOEXCEPT noexcept
extern "C" {
#else
#define MRTD_NOEXCEPT
#endif

typedef struct mrtd_pace_run mrtd_pace_run;
typedef struct mrtd_channel mrtd_channel;

/* The interface version: 1. */
int32_t mrtd_abi_version(void) MRTD_NOEXCEPT;

/*
 * Chooses a PACE protocol from EF.CardAccess and starts a run with the
 * zone password. The three texts are NUL-terminated UTF-8, each followed by
 * its check digit: the document number as the zone holds it (fillers
 * included), the date of birth and the date of expiry as YYMMDD. Returns
 * null after writing why by the copy-out rule (the error length pointer may
 * be null).
 */
mrtd_pace_run* mrtd_pace_begin(const uint8_t* card_access, uint32_t card_access_length, const char* document_number,
                               const char* date_of_birth, const char* date_of_expiry, char* error,
                               uint32_t error_capacity, uint32_t* error_length) MRTD_NOEXCEPT;

/* The first command, MSE:Set AT. */
int32_t mrtd_pace_first_command(mrtd_pace_run* run, uint8_t* command, uint32_t capacity, uint32_t* length) MRTD_NOEXCEPT;

/*
 * Takes the chip's complete answer (data and status word) to the last
 * command; writes the next command (0) or reports the run complete (1,
 * length set to 0).
 */
int32_t mrtd_pace_step(mrtd_pace_run* run, const uint8_t* response, uint32_t response_length, uint8_t* command,
                       uint32_t capacity, uint32_t* length) MRTD_NOEXCEPT;

/* The secure-messaging channel of a completed run, once; null otherwise. */
mrtd_channel* mrtd_pace_finish(mrtd_pace_run* run) MRTD_NOEXCEPT;

/* The status word of the run's last error; 0 for a null run. */
uint16_t mrtd_pace_status(const mrtd_pace_run* run) MRTD_NOEXCEPT;

/* The run's last error text. Returns 0, -1 or -2. */
int32_t mrtd_pace_error(const mrtd_pace_run* run, char* text, uint32_t capacity, uint32_t* length) MRTD_NOEXCEPT;

/* Frees the run and everything it holds; null is ignored. */
void mrtd_pace_free(mrtd_pace_run* run) MRTD_NOEXCEPT;

/*
 * The protected form of a plain command. `data` may be null when
 * `data_length` is 0. `le`: negative for no Le, 1 to 255 for that Le byte,
 * 0 or above 255 for Le 00.
 */
int32_t mrtd_sm_protect(mrtd_channel* channel, uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, const uint8_t* data,
                        uint32_t data_length, int32_t le, uint8_t* command, uint32_t capacity, uint32_t* length) MRTD_NOEXCEPT;

/* The plain data of the chip's complete protected answer, without status. */
int32_t mrtd_sm_unprotect(mrtd_channel* channel, const uint8_t* response, uint32_t response_length, uint8_t* data,
                          uint32_t capacity, uint32_t* length) MRTD_NOEXCEPT;

/* The status word of the channel's last error; 0 for a null channel. */
uint16_t mrtd_channel_status(const mrtd_channel* channel) MRTD_NOEXCEPT;

/* The channel's last error text. Returns 0, -1 or -2. */
int32_t mrtd_channel_error(const mrtd_channel* channel, char* text, uint32_t capacity, uint32_t* length) MRTD_NOEXCEPT;

/* Frees the channel and wipes its keys; null is ignored. */
void mrtd_channel_free(mrtd_channel* channel) MRTD_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* MRTD_H */
