/* The IVI-C session library: a process-wide table of session handles, each with
 * a data pointer owned by the caller and an error record (code and description).
 *
 * - Handles are positive 32-bit values, issued in increasing order and never
 *   reused within a process: a disposed handle stays invalid for good.
 * - Every function is thread-safe.
 * - Session 0 (VI_NULL) stands for "no session yet": SetError, GetError and
 *   ClearError on it use an error record of the calling thread, so a failed
 *   open on one thread never shows up on another.
 * - Unknown or disposed handles give IVISESSION_ERROR_INVALID_SESSION_HANDLE. */
#ifndef IVI_IVI_SESSION_H
#define IVI_IVI_SESSION_H

#include "visa/visa.h"

#define IVISESSION_API __attribute__((visibility("default")))

/* Status codes of the library (IVI error family). */
#define IVISESSION_ERROR_INVALID_SESSION_HANDLE ((ViStatus)0xBFFA1190)
#define IVISESSION_ERROR_NULL_POINTER ((ViStatus)0xBFFA0058)
#define IVISESSION_ERROR_SYS_RSRC_ALLOC ((ViStatus)0xBFFA0021) /* no handle left or out of memory */

#ifdef __cplusplus
extern "C" {
#endif

/* Writes a new handle to *session. */
IVISESSION_API ViStatus IviSession_New(ViSession* session);
/* Forgets the handle, its data pointer and its error record (the data itself is
 * the caller's). */
IVISESSION_API ViStatus IviSession_Dispose(ViSession session);

/* The caller's data pointer of a session (null until set). */
IVISESSION_API ViStatus IviSession_SetDataPtr(ViSession session, void* data);
IVISESSION_API ViStatus IviSession_GetDataPtr(ViSession session, void** data);

/* Keeps `code` and `description` (null: none) as the session's error,
 * replacing an earlier one. */
IVISESSION_API ViStatus IviSession_SetError(ViSession session, ViStatus code, ViConstString description);
/* Reads the session's error: *code (may be null) gets its code (0 when none),
 * `description` the text, cut to bufferSize - 1 characters and a NUL.
 * Returns 0 when the whole text fitted, and then clears the error. With
 * bufferSize 0 or a null description only the code is read and nothing is
 * cleared; the result is then the size the text needs (with its NUL), which is
 * also the result when the buffer was too small (the error is kept then). */
IVISESSION_API ViStatus IviSession_GetError(ViSession session, ViInt32 bufferSize, ViStatus* code,
                                            ViChar description[]);
/* Clears the session's error. */
IVISESSION_API ViStatus IviSession_ClearError(ViSession session);

#ifdef __cplusplus
}
#endif

#endif /* IVI_IVI_SESSION_H */
