#pragma once

/*
 * The boundary between the host program and the application module (app.so).
 *
 * The host loads the module and calls its exported entry point
 * `mirvo_app_main` once with a MirvoEngineApi. Nothing but plain C values and
 * copied bytes crosses this boundary, apart from the view, a QWidget* of the
 * Qt libraries that both sides share.
 *
 * Rules:
 * - Every function of the API is called on the UI thread, and the host calls
 *   the module's callbacks on that thread only.
 * - Byte pointers handed to a callback are valid during that call only.
 * - Messages and replies are delivered queued: a callback never runs inside the
 *   API call that caused it.
 * - `send`: the host calls `reply` (when not null) exactly once with the reply
 *   bytes; an empty reply means no handler or not implemented.
 * - `set_message_handler`: a null handler removes it. Once replaced or removed
 *   the old handler is never called again, so its user data may be freed then.
 * - Every MirvoResponse given to a message handler must be answered exactly
 *   once with `respond` (zero bytes for not implemented); that frees it.
 * - `request_next_frame`: `callback` runs once, after the next paint of the view.
 * - The API, its strings and the view stay valid until the host calls the
 *   optional `mirvo_app_shutdown`; after it the module must not use them.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MIRVO_ENGINE_ABI_VERSION 1u
#define MIRVO_APP_MAIN_SYMBOL "mirvo_app_main"
#define MIRVO_APP_SHUTDOWN_SYMBOL "mirvo_app_shutdown"

#if defined(_WIN32)
#define MIRVO_APP_EXPORT __declspec(dllexport)
#else
#define MIRVO_APP_EXPORT __attribute__((visibility("default")))
#endif

typedef struct MirvoResponse MirvoResponse;

typedef void (*MirvoReplyCallback)(void *user, const uint8_t *data, size_t size);
typedef void (*MirvoMessageCallback)(void *user, const uint8_t *data, size_t size, MirvoResponse *response);
typedef void (*MirvoFrameCallback)(void *user);

typedef struct MirvoEngineApi {
    uint32_t abi_version; /* MIRVO_ENGINE_ABI_VERSION */
    uint32_t struct_size; /* sizeof(MirvoEngineApi) of the host */
    void *context;        /* passed back as the first argument of every function */

    void (*send)(void *context, const char *channel, const uint8_t *data, size_t size, MirvoReplyCallback reply,
                 void *reply_user);
    void (*set_message_handler)(void *context, const char *channel, MirvoMessageCallback handler, void *handler_user);
    void (*respond)(void *context, MirvoResponse *response, const uint8_t *data, size_t size);
    void (*request_next_frame)(void *context, MirvoFrameCallback callback, void *user);

    void *view;               /* QWidget* owned by the host; the module builds its root widget into it */
    const char *assets_path;  /* UTF-8 folder of the module's assets */
    const char *const *arguments; /* UTF-8 entry-point arguments */
    size_t argument_count;
} MirvoEngineApi;

/* Returns 0 when the module started; any other value is a failure. */
typedef int (*MirvoAppMain)(const MirvoEngineApi *api);
/* Called before the host tears the engine down. */
typedef void (*MirvoAppShutdown)(void);

#ifdef __cplusplus
}
#endif
