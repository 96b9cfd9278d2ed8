/*
 * The C boundary of libquvo_core: every export of the library's function bridge, and the
 * structures that cross it. Any program that follows this header can host the library.
 *
 * Byte vectors: an argument vector is allocated by the library (core_vec_u8_new / _resize),
 * filled by the host and handed back with a call; from then on the library owns it.
 * Synchronous replies are library storage released with core_free_sync_result; posted replies
 * arrive as a handed-over byte list (kind QUVO_HOST_BYTES_HANDED_OVER) whose release function
 * the host calls once it no longer needs the bytes.
 *
 * Nothing here throws or returns an error code, except core_init_host_api (-1 when refused).
 */
#ifndef QUVO_BOUNDARY_H
#define QUVO_BOUNDARY_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define QUVO_EXPORT __attribute__((visibility("default")))
#else
#define QUVO_EXPORT
#endif

/* ---- Host values: what the library posts to a host port ---------------------------------- */

enum {
  QUVO_HOST_NULL = 0,
  QUVO_HOST_FLAG = 1,
  QUVO_HOST_I32 = 2,
  QUVO_HOST_I64 = 3,
  QUVO_HOST_DOUBLE = 4,
  QUVO_HOST_TEXT = 5,
  QUVO_HOST_LIST = 6,
  QUVO_HOST_BYTES_COPIED = 7,
  QUVO_HOST_BYTES_HANDED_OVER = 8
};

/* Element kind of a byte list: unsigned bytes. */
#define QUVO_HOST_ELEMENT_U8 2

typedef struct QuvoHostValue {
  int32_t kind; /* 0 null, 1 flag, 2 i32, 3 i64, 4 double, 5 text, 6 list,
                   7 byte list (copied), 8 byte list (handed over) */
  union {
    bool flag;
    int32_t i32;
    int64_t i64;
    double f64;
    const char* text; /* NUL-terminated UTF-8 */
    struct {
      intptr_t count;
      struct QuvoHostValue** values;
    } list;
    struct {
      int32_t element_kind;
      intptr_t length;
      const uint8_t* bytes;
    } copied;
    struct {
      int32_t element_kind;
      intptr_t length;
      uint8_t* bytes;
      void* release_record;
      void (*release)(void* host_data, void* release_record);
    } handed_over;
  } value;
} QuvoHostValue;

/* The host's posting function. May be called from any thread. During the call the host copies
 * what it keeps, except handed-over byte lists: answering true it owns them and calls
 * release(NULL, release_record) once; answering false the library releases them itself. */
typedef bool (*QuvoPostFn)(int64_t port, QuvoHostValue* message);

/* ---- Host interface table ------------------------------------------------------------------ */

typedef struct {
  const char* name; /* a NULL name ends the list */
  void* function;
} QuvoHostApiEntry;

typedef struct {
  int32_t major; /* must be 2 */
  int32_t minor;
  const QuvoHostApiEntry* entries;
} QuvoHostApi;

/* Names the library looks up in the table, with the function types it expects. */
#define QUVO_HOST_NEW_PERSISTENT_HANDLE "host_new_persistent_handle"       /* void* (void* object) */
#define QUVO_HOST_DELETE_PERSISTENT_HANDLE "host_delete_persistent_handle" /* void (void* handle) */
#define QUVO_HOST_HANDLE_FROM_PERSISTENT "host_handle_from_persistent"     /* void* (void* handle) */
#define QUVO_HOST_CURRENT_CONTEXT "host_current_context"                   /* void* (void) */

typedef void* (*QuvoHostNewPersistentHandleFn)(void* object);
typedef void (*QuvoHostDeletePersistentHandleFn)(void* handle);
typedef void* (*QuvoHostHandleFromPersistentFn)(void* handle);
typedef void* (*QuvoHostCurrentContextFn)(void);

/* ---- Calls ------------------------------------------------------------------------------- */

/* Reply of a synchronous call: an action byte (0 success, 1 error, 2 stream closed, 3 panic)
 * and its payload. The storage is exactly `len` bytes. 16 bytes, returned by value. */
typedef struct {
  uint8_t* ptr;
  int32_t len;
  int32_t padding;
} SyncResult;

/* Reply action bytes. */
enum { QUVO_REPLY_SUCCESS = 0, QUVO_REPLY_ERROR = 1, QUVO_REPLY_STREAM_CLOSED = 2, QUVO_REPLY_PANIC = 3 };

/* The host-object messages posted to a handler port are kind-6 lists:
 *   call:    [i32 1, i64 host object, i32 call id, arguments...]
 *   release: [i32 0, i64 release record]  -> answer with core_host_object_drop(record) */
enum { QUVO_HOST_MESSAGE_RELEASE = 0, QUVO_HOST_MESSAGE_CALL = 1 };

QUVO_EXPORT SyncResult core_dispatch_sync(int32_t func_id, uint8_t* vec, int32_t vec_len, int32_t data_len);
QUVO_EXPORT void core_dispatch_primary(int32_t func_id, int64_t reply_port, uint8_t* vec, int32_t vec_len,
                                       int32_t data_len);
QUVO_EXPORT void core_free_sync_result(SyncResult result);
QUVO_EXPORT void core_free_sync_message(void* message);
QUVO_EXPORT void core_callback_deliver_output(int32_t call_id, uint8_t* vec, int32_t vec_len, int32_t data_len);

/* ---- Argument vectors -------------------------------------------------------------------- */

QUVO_EXPORT uint8_t* core_vec_u8_new(int32_t len);
QUVO_EXPORT uint8_t* core_vec_u8_resize(uint8_t* vec, int32_t old_len, int32_t new_len);
QUVO_EXPORT void core_vec_u8_free(uint8_t* vec, int32_t len);

/* ---- Host link --------------------------------------------------------------------------- */

QUVO_EXPORT void core_store_post_function(QuvoPostFn post);
QUVO_EXPORT intptr_t core_init_host_api(const QuvoHostApi* api);
QUVO_EXPORT void (*core_create_shutdown_callback(void))(void*);
QUVO_EXPORT int32_t core_get_content_hash(void);

/* ---- Host objects ------------------------------------------------------------------------ */

QUVO_EXPORT uintptr_t core_host_object_encode(void* object, int64_t handler_port);
QUVO_EXPORT void* core_host_object_decode(uintptr_t host_object);
QUVO_EXPORT void core_host_object_drop(uintptr_t handle_box);

/* ---- Library objects --------------------------------------------------------------------- */

/* The 52 opaque types, each with a pool of counted handles and one increment/decrement pair.
 * X(Name) */
#define QUVO_OPAQUE_TYPES(X)                                                                      \
  X(AdvancedKeyBinding) X(AdvancedSystemConfig) X(AmbientLED) X(AnalogKeyInfo) X(AnalogKeyInfo2)  \
  X(BroadCastHandler) X(BroadCast) X(BroadCastData) X(ByteArray) X(ColorTable) X(DeviceInfo)      \
  X(DeviceStatus) X(DisplayAssets) X(DisplayAssetsPacket) X(DisplayData) X(GamePadCfg)            \
  X(HidReportHeader) X(InputEvent) X(KeyData) X(KeyInfo) X(LCDFill) X(LCDFont) X(LCDInfo)         \
  X(LCDPic) X(LCDWidget) X(LEDInfo) X(LcdDrawData) X(LedData) X(LedEffect) X(OptionalBytes)       \
  X(RFConfig) X(ReportDecoder) X(RwBytes) X(SafeCallback2u128Vecu8) X(SafeCallback2u128bool)      \
  X(SafeCallback2u8bool) X(SafeCallbackDeviceStatus) X(SafeCallbackInputEvent)                    \
  X(SafeCallbackString) X(SafeCallbackVecu8) X(SafeCallbackf64) X(QuvoColorData) X(QuvoScript)    \
  X(QuvoScriptPacket) X(ScreenBuffer) X(StringContent) X(SystemInfo) X(TouchSensitivity)          \
  X(TriggerKeyboardHid) X(TriggerMeidaHid) X(TriggerMouseHid) X(Vecu8)

/* The handle's 64-bit value is passed as the pointer. */
#define QUVO_DECLARE_ARC_EXPORTS(Name)                                  \
  QUVO_EXPORT void core_arc_increment_##Name(const void* handle);       \
  QUVO_EXPORT void core_arc_decrement_##Name(const void* handle);
QUVO_OPAQUE_TYPES(QUVO_DECLARE_ARC_EXPORTS)
#undef QUVO_DECLARE_ARC_EXPORTS

/* Releases a byte array handed to the host without copying: `peer` is the release record. */
#define QUVO_ZERO_COPY_ELEMENTS(X) X(i8) X(u8) X(i16) X(u16) X(i32) X(u32) X(f32) X(i64) X(u64) X(f64)
#define QUVO_DECLARE_ZERO_COPY_EXPORT(Element) \
  QUVO_EXPORT void core_free_zero_copy_buffer_##Element(void* host_data, void* peer);
QUVO_ZERO_COPY_ELEMENTS(QUVO_DECLARE_ZERO_COPY_EXPORT)
#undef QUVO_DECLARE_ZERO_COPY_EXPORT

#ifdef __cplusplus
}
#endif

#endif /* QUVO_BOUNDARY_H */
