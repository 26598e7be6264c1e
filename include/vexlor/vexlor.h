/* SPDX-License-Identifier: MIT */
/* Public interface of the camera client library: records, constants and exported functions. */
#ifndef VEXLOR_VEXLOR_H
#define VEXLOR_VEXLOR_H

/**
 * @file vexlor.h
 * @brief The whole interface of libvexlor: records, constants and exported functions.
 *
 * A host registers a client (VX_register()), opens a camera by host name or
 * dotted IPv4 address (VX_get_handle_by_name()), initialises each record with
 * its `VX_*_init` function before a request, reads and writes settings with the
 * synchronous requests, subscribes to the camera's change events
 * (VX_subscribe()), reads frames with the stream reads, and finally releases
 * its camera handles and unregisters its clients before it unloads the library.
 * An unload (`dlclose`) that finds no client registered and no camera open
 * frees all the library's memory; one that finds either frees nothing. An
 * unload never closes the log file: VX_logger_file() with NULL does.
 *
 * @section vx_results Results and the log
 *
 * Functions that return int give 0 on success and 1 on failure. A failing
 * function that takes a client handle, or VX_register(), writes one entry to
 * the log; the record initialisers log nothing. A failing call writes none of
 * its out values. Log lines always go to standard output; VX_logger_file()
 * sends them to a file as well. There is no switch for the host that turns
 * the standard output lines off.
 *
 * @section vx_blocking What a call waits for
 *
 * Host calls have no reply time-out. VX_get_handle_by_name() of a camera that
 * has no open handle probes the camera and returns when the probe has been
 * answered or has failed. The synchronous requests (the `_syn` functions,
 * VX_subscribe() and VX_unsubscribe()) return when the camera has answered
 * or its connection has ended. A connection that never completes its
 * WebSocket handshake ends through the WebSocket library's connect and
 * handshake time-outs; a camera whose connection stays up but that never
 * answers blocks the caller until the connection ends (a dead camera stops
 * answering the WebSocket pings, and its connection is then closed after about
 * five minutes) or the camera's last handle is released, which never waits
 * for the camera (VX_release_handle()). Requests to one camera are carried out one after another,
 * requests to different cameras in parallel. The stream reads VX_download(),
 * VX_live() and VX_play(), and VX_live_enable(), return at once.
 *
 * @section vx_threads Threads
 *
 * Any host thread may call any function at any time, also several at once,
 * and a callback may call any function (see @ref vx_callback), with one
 * exception: a callback must not unregister the last client that has a
 * callback, since that stops the thread the callback runs on.
 *
 * @section vx_handles Handles
 *
 * Handles are pointer-sized opaque values. A client handle is what
 * VX_register() gave out; it is valid until its VX_unregister(). A camera handle
 * is the camera's IPv4 address in network byte order, zero-extended into the
 * pointer; it is never 0, and one camera has one handle whatever name reached
 * it. Camera handles belong to no client: every successful
 * VX_get_handle_by_name() of a camera counts one handle, whichever client
 * asked (the library's own discovery among them), every VX_release_handle()
 * uncounts one, and any registered client may use or release any open handle.
 * The first handle opens the camera; the release of the last one closes it
 * (see VX_release_handle()). A request on a camera that runs at its last
 * release, or starts after it, fails.
 *
 * @section vx_callback The callback
 *
 * All callbacks run on one callback thread of the library, shared by every
 * client, with no lock of the library held, one call at a time: a slow
 * callback delays every later event and stream read of every client. Each
 * call passes the `user_data` given to VX_register() with the callback. Who
 * receives what:
 *
 * - events 1 and 2 (#VX_EVENT_CAMERA_FOUND, #VX_EVENT_CAMERA_LOST) go to
 *   every client that has a callback;
 * - events 3 to 6 and 10 (settings, command state and progress) go to the
 *   clients subscribed to the camera (VX_subscribe());
 * - a stream read (events 7 to 9) goes only to the client that posted it,
 *   and only if that client is subscribed to the camera when the read comes
 *   back; otherwise nobody is called and the host's record is not written.
 *
 * The event data lives until the callback returns: the host copies what it
 * keeps. For events 7 to 9 the data is the host's own #VX_READ_STREAM record.
 * A callback may call any function of the library; one that waits (a
 * synchronous request, an open) holds back every later callback meanwhile.
 * It must not unregister the last client that has a callback. VX_unregister()
 * waits while the callback thread is inside that client's callback, and no
 * call into that client starts once it has returned; called on the callback
 * thread itself it does not wait for itself. A host therefore does not call
 * VX_unregister() while it holds a lock that its callback takes. The
 * callback's result is ignored; an exception it throws (from C++) is logged
 * and goes no further.
 *
 * @section vx_subscriptions Subscriptions
 *
 * VX_subscribe() opens the camera's listener channel for its first subscriber
 * and sends the camera's current state to every client subscribed to the
 * camera, the new subscriber included: events 3, 5, 6 and 4, and event 10
 * while the camera's state is #VX_STATE_3 or #VX_STATE_RECORDED. From then on a
 * change of the camera's registers raises the event of each group that
 * changed. A listener channel that ends on its own (the camera closed it, its
 * connection failed, the camera was lost) leaves its subscribers without
 * change events; the library logs one line naming the camera, and keeps the
 * subscriptions. A subscriber then subscribes again (VX_subscribe() reopens
 * the channel), for instance when the camera-found event comes.
 *
 * @section vx_discovery Discovery
 *
 * While a client with a callback is registered, the library looks for cameras
 * every two seconds on the local IPv4 networks. It opens each camera it accepts through
 * VX_get_handle_by_name() with a client of its own, and reports it with event 1,
 * whose camera handle is that handle: discovery's own. A camera silent for
 * three periods is reported with event 2, after its connections have been
 * closed; discovery releases its handle once that event has come back from
 * every callback, and releases its remaining handles when it stops. A host
 * that means to use a found camera opens its own handle for it
 * (VX_get_handle_by_name() with its dotted address, or the handle's address),
 * so that the camera stays open when discovery lets go of it.
 *
 * @section vx_streams Stream reads
 *
 * VX_live(), VX_play() and VX_download() queue a host buffer at the camera's
 * live-view, playback or download channel and return at once; each read
 * comes back through the posting client's callback (events 8, 9 and 7) once
 * it has been filled, or without data when its session ends. The client must
 * have a callback and be subscribed to the camera, or the read is refused.
 * Reads of one camera and channel are queued, filled and reported in the order
 * they were posted. The buffer and the #VX_READ_STREAM record must stay valid
 * until the read has been reported; the library writes the record only then
 * (or, for VX_download_syn(), before it returns).
 *
 * A buffer holds data of one frame only, from its first byte; a read comes back
 * when its frame has ended or less than 128 KiB of the buffer is left, so a
 * frame larger than the buffer spans several reads. What each read carries is
 * told at #VX_READ_STREAM and with the `STREAM_*` flags. While no buffer is
 * queued the library stops reading, and TCP holds the camera back.
 *
 * - Live view: the camera sends frames only while its live view is switched
 *   on (VX_live_enable()); reads queued meanwhile wait. The switch belongs to
 *   the live-view connection: a session that ends (a stop, a stream the camera
 *   breaks, a failed connection) takes it along, and the next read opens a new
 *   session with live view off, which the host switches on again.
 * - Playback: frames come while the camera plays its recording (the `command`
 *   of VX_setup_playback_syn()).
 * - Download: the first read of a download session starts the camera's
 *   download of the range set with VX_setup_download_syn() (the camera must
 *   be in #VX_STATE_RECORDED); the session closes after the range's last
 *   frame. A download the camera refuses to start brings its read back with
 *   0 bytes and #STREAM_CLOSED | #STREAM_ABORTED.
 * - A NULL record stops the stream: the reads still queued come back with
 *   #STREAM_CLOSED (a download stop also raises an event 7 whose data is NULL;
 *   a live-view or playback stop raises none).
 * - A camera that breaks its stream loses only that session: its reads come
 *   back with #STREAM_CLOSED (and #STREAM_ABORTED when a frame was under way);
 *   the next read opens a new session.
 *
 * A live-view host, for instance: registers a client with a callback, opens
 * the camera, subscribes, queues a few buffers with VX_live() and switches
 * live view on; its callback takes each event 8 whose record has `bytes`
 * (joining the pieces of a frame from #STREAM_FRAME_START to
 * #STREAM_FRAME_END) and queues the record again with VX_live(), which a
 * callback may do. To end, it stops queuing records again, calls VX_live()
 * with NULL, waits until every buffer has come back (the last ones with
 * #STREAM_CLOSED), then unsubscribes, releases the camera and unregisters.
 *
 * Stop a stream, and wait for its reads to come back, before unsubscribing,
 * unregistering or releasing the camera. A read that comes back after its
 * client has unsubscribed from the camera, or has unregistered, is dropped
 * without a call and without a write to its record, but the session may have
 * written frame data into its buffer until then. The last release of a camera
 * closes its download session (its reads come back with #STREAM_CLOSED);
 * live-view and playback sessions stay open and their reads go on being
 * filled and reported, so stop those first, while the handle is still open.
 * The last client's VX_unregister() closes every connection: the reads still
 * queued then come back to nobody, and no buffer is written after it returns.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Marks a function the shared library exports. */
#define VX_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define VX_ALIGN8 alignas(8)
#else
/** Aligns a 64-bit member of #VX_READ_STREAM to 8 bytes on every build, 32-bit x86 included. */
#define VX_ALIGN8 __attribute__((aligned(8)))
#endif

/** A client: what VX_register() gave out, valid until its VX_unregister(). */
typedef void *VX_CLIENT_HANDLE;
/** A camera: its IPv4 address in network byte order, zero-extended; never 0 (@ref vx_handles). */
typedef void *VX_CAMERA_HANDLE;

/** Major version of every record; a record handed to a request must carry 1.0. */
#define VX_API_VERSION_MAJOR 1
/** Minor version of every record. */
#define VX_API_VERSION_MINOR 0

/**
 * @name Flag bits
 * Bits of every flag word: an item's own word, a group word and `overall_flags`.
 * A group or overall word holds the OR of the bits of the items below it. The
 * library writes no other bits, and reads only #VX_FLAG_SET of a request.
 * @{
 */
/** Request: write this item. Result: echoed on every item that was asked to be written. */
#define VX_FLAG_SET 0x2u
/** Refused by the library's checks, or the camera did not confirm the write. */
#define VX_FLAG_ERR 0x4u
/** Differs from the input record; in an event, from the state the library last held for the
 *  camera (in the events a subscription sends first: from a freshly initialised record). */
#define VX_FLAG_CHG 0x8u
/** @} */

/**
 * @name Bit modes
 * Pixel storage of a recording (`bit_mode`; a mask of them in
 * `bit_mode_supported`, as the camera's image sensor offers them).
 * @{
 */
#define VX_BIT_MODE_BYTE_1 0x1u     /**< one byte a pixel */
#define VX_BIT_MODE_BYTE_2 0x2u     /**< one byte a pixel */
#define VX_BIT_MODE_BYTE_3 0x4u     /**< one byte a pixel */
#define VX_BIT_MODE_BYTE_4 0x8u     /**< one byte a pixel */
#define VX_BIT_MODE_BYTE_5 0x10u    /**< one byte a pixel */
#define VX_BIT_MODE_PACK32_1 0x20u  /**< three pixels in each 32-bit word */
#define VX_BIT_MODE_PACK32_2 0x40u  /**< three pixels in each 32-bit word */
#define VX_BIT_MODE_PACK32_3 0x80u  /**< three pixels in each 32-bit word */
#define VX_BIT_MODE_PACK64 0x100u   /**< five pixels in each 64-bit word */
/** @} */

/**
 * @name Download formats
 * The file format of downloaded frames (`format`; a mask of them in
 * `format_supported`). Each value stands for one code of the camera's
 * download format register, which the library stores with the set-up and
 * with each download start; a code the library does not know reads back as
 * #VX_FORMAT_1. Every camera offers #VX_FORMAT_1, #VX_FORMAT_2, #VX_FORMAT_3
 * and #VX_FORMAT_5; a colour sensor also #VX_FORMAT_DNG.
 * @{
 */
#define VX_FORMAT_1 0x1u   /**< the camera's format code 1; also what an unknown code reads as */
#define VX_FORMAT_2 0x2u   /**< the camera's format code 3 */
#define VX_FORMAT_3 0x4u   /**< the camera's format code 2 */
#define VX_FORMAT_DNG 0x8u /**< DNG, the camera's format code 4: colour sensors only */
#define VX_FORMAT_5 0x10u  /**< the camera's format code 0x80000003 */
/** @} */

/**
 * @name Playback commands
 * `command` of #VX_PLAYBACK_SETTINGS; `command_supported` is all three while
 * the camera holds a recording (#VX_STATE_RECORDED), else 0, and a read
 * outside that state gives #VX_PLAY_PAUSE.
 * @{
 */
#define VX_PLAY_RUN 0x1u     /**< plays the recording */
#define VX_PLAY_RUN_ALT 0x2u /**< plays with the camera's second playback control bit set */
#define VX_PLAY_PAUSE 0x4u   /**< pauses the playback */
/** @} */

/**
 * @name Camera commands
 * What a host writes, with #VX_FLAG_SET, into `state` of #VX_COMMAND
 * (VX_command_syn()); `allowed` is the mask of those the current state
 * accepts. The library sends a command in any state; the camera's answer
 * decides #VX_FLAG_ERR. Any other value is refused with #VX_FLAG_ERR and
 * nothing is sent.
 * @{
 */
/** Allowed in #VX_STATE_1, #VX_STATE_2 and #VX_STATE_RECORDED. With it the library also clears
 *  the camera's recording partition state, so that the recording held can no longer be
 *  downloaded. */
#define VX_CMD_1 0x1u
#define VX_CMD_2 0x2u /**< allowed in #VX_STATE_1 */
#define VX_CMD_3 0x4u /**< allowed in #VX_STATE_2 */
/** @} */

/**
 * @name Camera states
 * The camera's state as VX_command_syn() and event 4 report it in `state` of
 * #VX_COMMAND, with the `allowed` mask of each. Progress events (10) come in
 * #VX_STATE_2, #VX_STATE_3 and #VX_STATE_RECORDED.
 * @{
 */
/** Allowed: #VX_CMD_1 | #VX_CMD_2. A state code the library does not know also reads as this
 *  one, with allowed #VX_CMD_1 alone. */
#define VX_STATE_1 0x1u
/** Allowed: #VX_CMD_1 | #VX_CMD_3. Progress: `recorded_frames` counts up to the trigger. */
#define VX_STATE_2 0x2u
/** Allowed: none. Progress: `recorded_frames` counts the frames before the trigger and after. */
#define VX_STATE_3 0x4u
/** The camera holds a recording: playback and downloads work in this state only. Allowed:
 *  #VX_CMD_1. */
#define VX_STATE_RECORDED 0x8u
/** @} */

/**
 * @name Event codes
 * The `event` argument of the callback, with its data (see @ref vx_callback
 * for who receives each).
 * @{
 */
/** A camera was found (@ref vx_discovery); data: #VX_CAMERA_INFORMATION from its discovery
 *  answer. The camera handle is discovery's own. To every client with a callback. */
#define VX_EVENT_CAMERA_FOUND 1
/** A camera was lost, and its connections have been closed; data: NULL. To every client with a
 *  callback. */
#define VX_EVENT_CAMERA_LOST 2
#define VX_EVENT_CAPTURE_SETTINGS 3  /**< data: #VX_CAPTURE_SETTINGS; to its subscribers */
#define VX_EVENT_COMMAND 4           /**< data: #VX_COMMAND; to its subscribers */
#define VX_EVENT_DOWNLOAD_SETTINGS 5 /**< data: #VX_DOWNLOAD_SETTINGS; to its subscribers */
#define VX_EVENT_PLAYBACK_SETTINGS 6 /**< data: #VX_PLAYBACK_SETTINGS; to its subscribers */
/** A download read came back; data: the host's #VX_READ_STREAM, or NULL for a stop. To the
 *  client that posted it, if subscribed. */
#define VX_EVENT_DOWNLOAD_DATA 7
#define VX_EVENT_LIVEVIEW_DATA 8 /**< a live-view read came back; data: the host's record */
#define VX_EVENT_PLAYBACK_DATA 9 /**< a playback read came back; data: the host's record */
#define VX_EVENT_PROGRESS 10     /**< data: #VX_PROGRESS; to its subscribers */
/** @} */

/**
 * @name Stream completion flags
 * Bits of `flags` in a #VX_READ_STREAM that has come back. A read with data
 * carries #STREAM_FRAME_START on a frame's first piece and #STREAM_FRAME_END
 * on its last: both on a whole frame, neither on a middle piece of a frame
 * larger than one buffer. A read that comes back without data carries 0
 * `bytes`, `frame_length` and `frame_id`, with #STREAM_CLOSED, #STREAM_ABORTED
 * or both.
 * @{
 */
#define STREAM_FRAME_START 0x1u /**< the buffer holds the start of a frame */
#define STREAM_FRAME_END 0x2u   /**< the frame ended in this buffer */
/** The read's session closed while the read was queued: a stop, the last release (download), a
 *  lost camera, a stream the camera broke, the last client's unregister. The read with the end
 *  of a download's last frame carries it too, with its data. */
#define STREAM_CLOSED 0x4u
/** The read came back without data because something failed: with #STREAM_CLOSED when its
 *  session closed with a frame under way, its connection failed or never opened, or a download
 *  did not start; alone when no session could take the read. */
#define STREAM_ABORTED 0x8u
/** @} */

/** The smallest buffer a stream read accepts (1 MiB). */
#define VX_STREAM_BUFFER_MIN 0x100000u

/**
 * The host's event function, given to VX_register(). It runs on the library's
 * one callback thread, with no lock of the library held; @ref vx_callback
 * tells who receives which event and what the callback may call.
 *
 * @param event one of the `VX_EVENT_*` codes
 * @param client the client receiving the event
 * @param camera the camera it is about (for #VX_EVENT_CAMERA_FOUND discovery's handle)
 * @param data the event's data, valid until the callback returns (for events 7 to 9 the host's
 *        own #VX_READ_STREAM); NULL for #VX_EVENT_CAMERA_LOST and a download stop
 * @param user_data what VX_register() was given with this callback
 * @return ignored
 */
typedef int (*VX_CALLBACK)(int event, VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, void *data,
                           void *user_data);

/**
 * The camera's information strings (VX_get_camera_information_syn(), and the
 * data of #VX_EVENT_CAMERA_FOUND). Strings are NUL-terminated. A read marks
 * #VX_FLAG_CHG on every string that is not empty; `overall_flags` stays 0
 * unless the read failed at the camera (#VX_FLAG_ERR). In the found event the
 * strings are those of the camera's discovery answer, and every flag word is 0.
 */
typedef struct VX_CAMERA_INFORMATION {
  uint16_t major;                  /**< 1 */
  uint16_t minor;                  /**< 0 */
  uint32_t overall_flags;          /**< summary of the flag words below */
  char device_version[33];         /**< device version */
  uint32_t device_version_flags;   /**< flags of device_version */
  char manufacturer_info[49];      /**< manufacturer-specific information */
  uint32_t manufacturer_info_flags; /**< flags of manufacturer_info */
  char manufacturer_name[33];      /**< manufacturer name */
  uint32_t manufacturer_name_flags; /**< flags of manufacturer_name */
  char model_name[33];             /**< model name */
  uint32_t model_name_flags;       /**< flags of model_name */
  char serial_number[33];          /**< serial number */
  uint32_t serial_number_flags;    /**< flags of serial_number */
  char user_defined_name[17];      /**< user-defined name; "not known" when the camera holds none */
  uint32_t user_defined_name_flags; /**< flags of user_defined_name */
} VX_CAMERA_INFORMATION;

/**
 * Capture settings (VX_setup_capture_syn(), event 3), in three groups, each
 * headed by a group flag word. An item is a value, its flag word and its
 * read-only limits, which the library alone writes. A read marks
 * #VX_FLAG_CHG on every item whose value or limits differ from the host's
 * input record, on its group word and on `overall_flags`.
 */
typedef struct VX_CAPTURE_SETTINGS {
  uint16_t major;         /**< 1 */
  uint16_t minor;         /**< 0 */
  uint32_t overall_flags; /**< OR of the three group words */

  uint32_t geometry_group_flags; /**< OR of the flags of bit_mode, roi_width and roi_height */
  uint32_t bit_mode; /**< one VX_BIT_MODE_* value */
  uint32_t bit_mode_flags;     /**< flags of bit_mode */
  uint32_t bit_mode_supported; /**< mask of the VX_BIT_MODE_* values the image sensor offers */
  uint32_t roi_width; /**< width of the region of interest, in pixels */
  uint32_t roi_width_flags; /**< flags of roi_width */
  uint32_t roi_width_max;   /**< largest width */
  uint32_t roi_width_min;   /**< smallest width */
  uint32_t roi_width_step;  /**< width granularity */
  uint32_t roi_height; /**< height of the region of interest, in pixels */
  uint32_t roi_height_flags; /**< flags of roi_height */
  uint32_t roi_height_max;   /**< largest height */
  uint32_t roi_height_min;   /**< smallest height */
  uint32_t roi_height_step;  /**< height granularity */

  /** OR of the flags of record_length, trigger_position and frame_rate */
  uint32_t timing_group_flags;
  uint32_t record_length; /**< recording length, in frames */
  uint32_t record_length_flags; /**< flags of record_length */
  uint32_t record_length_max;   /**< most frames the image memory holds at the current geometry */
  uint32_t trigger_position; /**< position of the trigger within the recording, in frames */
  uint32_t trigger_position_flags; /**< flags of trigger_position */
  uint32_t frame_rate; /**< frames per second */
  uint32_t frame_rate_flags; /**< flags of frame_rate */
  uint32_t frame_rate_max;   /**< highest frame rate for the current region of interest */
  uint32_t frame_rate_min;   /**< lowest frame rate */
  uint32_t frame_rate_step;  /**< frame rate granularity */

  uint32_t exposure_group_flags; /**< the flags of exposure */
  uint32_t exposure; /**< exposure time, in microseconds */
  uint32_t exposure_flags; /**< flags of exposure */
  uint32_t exposure_max;   /**< longest exposure at the current frame rate */
  uint32_t exposure_min;   /**< shortest exposure */
  uint32_t exposure_step;  /**< exposure granularity */
} VX_CAPTURE_SETTINGS;

/**
 * Download settings (VX_setup_download_syn(), event 5): the range and format
 * of the next download. Frame numbers count within the camera's recording;
 * the maxima are 0 while the camera holds none. Note the order of the JPEG
 * quality limits. A read leaves every flag word 0.
 */
typedef struct VX_DOWNLOAD_SETTINGS {
  uint16_t major;             /**< 1 */
  uint16_t minor;             /**< 0 */
  uint32_t overall_flags;     /**< summary of the flag words below */
  uint32_t start_frame;       /**< first frame to download */
  uint32_t start_frame_flags; /**< flags of start_frame */
  uint32_t start_frame_max;   /**< largest start frame: frames in the recording less 2 */
  uint32_t end_frame;         /**< last frame to download */
  uint32_t end_frame_flags;   /**< flags of end_frame */
  uint32_t end_frame_max;     /**< largest end frame: frames in the recording less 1 */
  uint32_t jpeg_quality; /**< JPEG quality, 1 to 100 */
  uint32_t jpeg_quality_flags; /**< flags of jpeg_quality */
  uint32_t jpeg_quality_min;   /**< 1 */
  uint32_t jpeg_quality_max;   /**< 100 */
  uint32_t format; /**< one VX_FORMAT_* value */
  uint32_t format_flags;     /**< flags of format */
  uint32_t format_supported; /**< mask of the VX_FORMAT_* values the camera offers */
} VX_DOWNLOAD_SETTINGS;

/**
 * Playback settings (VX_setup_playback_syn(), event 6). Outside
 * #VX_STATE_RECORDED a read gives #VX_PLAY_PAUSE, no supported commands and
 * zero positions. A read leaves every flag word 0.
 */
typedef struct VX_PLAYBACK_SETTINGS {
  uint16_t major;             /**< 1 */
  uint16_t minor;             /**< 0 */
  uint32_t overall_flags;     /**< summary of the flag words below */
  uint32_t command; /**< one VX_PLAY_* value */
  uint32_t command_flags;     /**< flags of command */
  uint32_t command_supported; /**< mask of the VX_PLAY_* values: all three with a recording */
  uint32_t current_frame;     /**< playback position */
  uint32_t current_frame_flags; /**< flags of current_frame */
  uint32_t current_frame_max; /**< frames in the recording less 1 */
  uint32_t cut_in;            /**< first frame of the played range */
  uint32_t cut_in_flags;      /**< flags of cut_in */
  uint32_t cut_in_max;        /**< frames in the recording less 2 */
  uint32_t cut_out;           /**< last frame of the played range */
  uint32_t cut_out_flags;     /**< flags of cut_out */
  uint32_t cut_out_max;       /**< frames in the recording less 1 */
  uint32_t rate; /**< playback rate; 12 bits (0 to 4095) reach the camera */
  uint32_t rate_flags; /**< flags of rate */
  uint32_t trigger_frame; /**< frame of the recording at which the trigger came; read-only */
  uint32_t trigger_frame_flags; /**< #VX_FLAG_CHG only: the item can never be written */
} VX_PLAYBACK_SETTINGS;

/**
 * A camera command, or the camera's state (VX_command_syn(), event 4). A read
 * marks #VX_FLAG_CHG on `state_flags` and `overall_flags` when `state` or
 * `allowed` differs from the host's input record.
 */
typedef struct VX_COMMAND {
  uint16_t major;         /**< 1 */
  uint16_t minor;         /**< 0 */
  uint32_t overall_flags; /**< summary of state_flags */
  uint32_t state; /**< with #VX_FLAG_SET: one VX_CMD_* to execute; read: one VX_STATE_* */
  uint32_t state_flags; /**< flags of state */
  uint32_t allowed; /**< read-only mask of the VX_CMD_* values the state accepts */
} VX_COMMAND;

/**
 * Recording progress, the data of event 10. Filled by the library alone; it
 * has no initialiser, and only `overall_flags` carries flag bits.
 */
typedef struct VX_PROGRESS {
  uint16_t major;           /**< 1 */
  uint16_t minor;           /**< 0 */
  uint32_t overall_flags;   /**< #VX_FLAG_CHG when any of the counters changed */
  uint32_t reserved; /**< always 0 */
  uint32_t total_frames;    /**< frames of the recording length */
  uint32_t trigger_frames;  /**< frames before the trigger, at most total_frames */
  uint32_t recorded_frames; /**< frames recorded so far, at most total_frames */
} VX_PROGRESS;

/**
 * One stream read (see @ref vx_streams). The host sets `buffer` and `size`
 * after VX_read_stream_init(); the library writes the rest when the read comes
 * back. The buffer and this record must stay valid until the read has been
 * reported. 48 bytes on 32-bit builds, 56 on 64-bit ones.
 */
typedef struct VX_READ_STREAM {
  uint16_t major; /**< 1 */
  uint16_t minor; /**< 0 */
  void *buffer;   /**< the host's buffer, which the frame data fills from its start */
  /** The buffer's size in bytes: at least #VX_STREAM_BUFFER_MIN; used up to 4 GiB less 1. */
  VX_ALIGN8 uint64_t size;
  uint32_t flags;          /**< `STREAM_*` completion flags */
  VX_ALIGN8 uint64_t bytes; /**< bytes of frame data this read wrote at the start of the buffer */
  /** Length in bytes of the whole frame this read holds a piece of, from the frame's header: the
   *  same on every piece of one frame. */
  VX_ALIGN8 uint64_t frame_length;
  /** Number of that frame, from its header: for a download the frame's number in the recording,
   *  for live view and playback as the camera numbers them. */
  uint32_t frame_id;
} VX_READ_STREAM;

/**
 * Registers a client. The first client with a callback starts the callback
 * thread and with it discovery (@ref vx_discovery); a registration waits while
 * another thread is starting them.
 *
 * @param[out] client receives the client handle, only on success
 * @param callback the client's event function, or NULL: a client without one receives no
 *        event, cannot subscribe and cannot post stream reads
 * @param user_data handed back unchanged to every call of `callback` for this client
 * @return 0, or 1 for a NULL `client` or a callback thread that could not be started
 */
VX_API int VX_register(VX_CLIENT_HANDLE *client, VX_CALLBACK callback, void *user_data);
/**
 * Unregisters a client. Its callback and its subscriptions go (no unsubscribe
 * reaches the cameras, whose own subscriber counts still count them); the
 * camera handles it opened stay open, since handles belong to no client. It
 * waits while the callback thread is inside this client's callback (not when
 * it runs on the callback thread itself), and no call into the client starts
 * after it has returned: so a host must not call it while holding a lock that
 * this client's callback takes. The last client with a callback stops the
 * callback thread and discovery; the last client of all stops the WebSocket
 * thread, which closes every camera connection (@ref vx_streams tells what
 * becomes of the reads still queued).
 *
 * @param client a registered client; not, from a callback, the last client with a callback
 * @return 0, or 1 for a client that is not registered
 */
VX_API int VX_unregister(VX_CLIENT_HANDLE client);
/**
 * Opens a camera: resolves `name` to its first IPv4 address and counts one more
 * handle on that camera (@ref vx_handles). The first handle of a camera starts
 * its service and probes the camera over the network, which waits as long as
 * the camera takes to answer; an open of a camera whose last release is under
 * way waits for that release to end.
 *
 * @param client a registered client
 * @param[out] camera receives the camera handle, only on success
 * @param name host name or dotted IPv4 address
 * @return 0, or 1 for a bad client, a NULL pointer or empty name, a name that does not
 *         resolve, or a camera that cannot be reached or whose probe fails
 */
VX_API int VX_get_handle_by_name(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE *camera,
                                 const char *name);
/**
 * Uncounts one handle of a camera, whichever client opened it. The last
 * release closes the camera without waiting for it: a request still running
 * on it fails, its listener and download sessions are closed, and its
 * live-view and playback connections stay open (@ref vx_streams). Its
 * subscribers get no more change events; after a reopen they subscribe
 * again. The handle is not valid until the camera is opened again.
 *
 * @param client a registered client
 * @param camera an open camera
 * @return 0, or 1 for a bad client or a camera that is not open
 */
VX_API int VX_release_handle(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera);

/**
 * Initialises a #VX_CAMERA_INFORMATION. Each record initialiser clears the
 * whole record and writes version 1.0; it takes no lock, logs nothing, needs
 * no client and may be called from any thread.
 *
 * @param record the record
 * @param size sizeof the record in this build
 * @return 0, or 1 (the record untouched) for a NULL record or a wrong size
 */
VX_API int VX_camera_information_init(VX_CAMERA_INFORMATION *record, int size);
/** Initialises a #VX_CAPTURE_SETTINGS. @copydetails VX_camera_information_init */
VX_API int VX_capture_settings_init(VX_CAPTURE_SETTINGS *record, int size);
/** Initialises a #VX_DOWNLOAD_SETTINGS. @copydetails VX_camera_information_init */
VX_API int VX_download_settings_init(VX_DOWNLOAD_SETTINGS *record, int size);
/** Initialises a #VX_PLAYBACK_SETTINGS. @copydetails VX_camera_information_init */
VX_API int VX_playback_settings_init(VX_PLAYBACK_SETTINGS *record, int size);
/** Initialises a #VX_COMMAND. @copydetails VX_camera_information_init */
VX_API int VX_command_init(VX_COMMAND *record, int size);
/** Initialises a #VX_READ_STREAM. @copydetails VX_camera_information_init */
VX_API int VX_read_stream_init(VX_READ_STREAM *record, int size);

/**
 * Reads the camera's information strings; may wait for the camera (no time-out).
 * A read that failed at the camera returns 0 with #VX_FLAG_ERR in
 * `overall_flags`.
 *
 * @param client a registered client
 * @param camera an open camera
 * @param[out] out receives the information, only on success
 * @return 0, or 1 for a bad handle, a NULL `out`, or a request the camera's service did not
 *         take (a camera closed meanwhile)
 */
VX_API int VX_get_camera_information_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                         VX_CAMERA_INFORMATION *out);
/**
 * Reads or writes the camera's capture settings. Each settings request
 * writes the items of `in` that carry #VX_FLAG_SET and reads the result back,
 * or, when no item carries it, reads; it may wait for the camera (no time-out).
 * The outcome of each item is in the flag words of `out`: Set echoed,
 * #VX_FLAG_ERR where the library's checks refused the value or the camera did
 * not confirm it, #VX_FLAG_CHG as the record tells. A request that failed at
 * the camera still returns 0, with Err on its Set items and on
 * `overall_flags`.
 *
 * @param client a registered client
 * @param camera an open camera
 * @param in the request, version 1.0
 * @param[out] out receives the result; may be the same record as `in`
 * @return 0, or 1 (nothing sent, `out` untouched) for a bad handle, a NULL record, a record
 *         that is not version 1.0, or a request the camera's service did not take (a camera
 *         closed meanwhile)
 */
VX_API int VX_setup_capture_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                const VX_CAPTURE_SETTINGS *in, VX_CAPTURE_SETTINGS *out);
/** Reads or writes the download settings: the range and format of the next download.
 *  @copydetails VX_setup_capture_syn */
VX_API int VX_setup_download_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                 const VX_DOWNLOAD_SETTINGS *in, VX_DOWNLOAD_SETTINGS *out);
/** Reads or writes the playback settings; its `command` runs or pauses the playback.
 *  @copydetails VX_setup_capture_syn */
VX_API int VX_setup_playback_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                 const VX_PLAYBACK_SETTINGS *in, VX_PLAYBACK_SETTINGS *out);
/** Reads the camera's state, or sends the camera command written with #VX_FLAG_SET in `state`
 *  and reads the state back (see #VX_CMD_1). @copydetails VX_setup_capture_syn */
VX_API int VX_command_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, const VX_COMMAND *in,
                          VX_COMMAND *out);
/**
 * Subscribes the client to the camera's events 3 to 6 and 10
 * (@ref vx_subscriptions), which also lets it post stream reads on the camera.
 * Waits until the camera's service has opened the listener channel and sent
 * the current state as events, which may reach the callback before this call
 * returns. A second subscription of the same client counts twice at the
 * camera: one unsubscribe then leaves the listener open.
 *
 * @param client a registered client with a callback
 * @param camera an open camera
 * @return 0, or 1 for a bad handle, a client without a callback, or a subscription the
 *         camera's service could not complete (the client is then not subscribed)
 */
VX_API int VX_subscribe(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera);
/**
 * Ends a subscription: lowers the camera's subscriber count, closing the
 * listener channel at 0, then removes the camera from the client's
 * subscriptions. Waits for the camera's service. Stop the client's streams on
 * the camera, and wait for their reads, first (@ref vx_streams).
 *
 * @param client a registered client
 * @param camera an open camera
 * @return 0, or 1 for a bad handle, a request the camera's service could not complete, or a
 *         client without a callback (whose call still lowered the camera's count)
 */
VX_API int VX_unsubscribe(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera);

/**
 * Queues one read at the camera's download channel, or stops its download,
 * and returns at once. The read comes back through the client's callback as
 * event 7 (@ref vx_streams); the first read of a session starts the camera's
 * download. A stop brings the queued reads back with #STREAM_CLOSED and
 * raises one event 7 with NULL data, in no fixed order with those reads.
 *
 * @param client a registered client with a callback, subscribed to `camera`
 * @param camera an open camera
 * @param record the read (`buffer` not NULL, `size` at least #VX_STREAM_BUFFER_MIN, version
 *        1.0), or NULL to stop the stream
 * @return 0, or 1 (nothing queued) for a bad handle, a bad buffer, a record that is not version
 *         1.0, or a client that has no callback or is not subscribed to the camera; what fails
 *         later comes back in the read's flags
 */
VX_API int VX_download(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, VX_READ_STREAM *record);
/**
 * Reads one download buffer and waits, with no time-out, until the read has
 * been filled or refused; the record is then written whatever happened: a
 * download that did not start comes back with 0 bytes and
 * #STREAM_CLOSED | #STREAM_ABORTED. Needs no callback or subscription. Reads
 * of one download session continue where the last one ended; the read after
 * the range's last frame starts the download again.
 *
 * @param client a registered client
 * @param camera an open camera
 * @param record the read: `buffer` not NULL, `size` at least #VX_STREAM_BUFFER_MIN, version 1.0
 * @return 0 once the read came back, or 1 (nothing sent) for a bad handle, a NULL record, a bad
 *         buffer, a record that is not version 1.0 or a camera closed meanwhile
 */
VX_API int VX_download_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, VX_READ_STREAM *record);
/**
 * Queues one read at the camera's live-view channel, or stops live view, and
 * returns at once. The read comes back as event 8 (@ref vx_streams); frames
 * come only while live view is switched on (VX_live_enable()). A stop closes
 * the live-view session: its queued reads come back with #STREAM_CLOSED, no
 * event of its own is raised, and live view is off on the next session.
 *
 * @param client a registered client with a callback, subscribed to `camera`
 * @param camera an open camera
 * @param record the read (`buffer` not NULL, `size` at least #VX_STREAM_BUFFER_MIN, version
 *        1.0), or NULL to stop the stream
 * @return 0, or 1 (nothing queued) for a bad handle, a bad buffer, a record that is not version
 *         1.0, or a client that has no callback or is not subscribed to the camera; what fails
 *         later comes back in the read's flags
 */
VX_API int VX_live(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, VX_READ_STREAM *record);
/**
 * Switches the camera's live view on or off on its live-view connection,
 * opening the connection when there is none, and returns at once; no event
 * comes of it. Needs no callback, subscription or buffer. A live-view session
 * that ends (a stop, a stream the camera broke, a failed connection) comes
 * back switched off: switch it on again.
 *
 * @param client a registered client
 * @param camera an open camera
 * @param on 0 switches live view off, any other value on
 * @return 0, or 1 for a bad handle
 */
VX_API int VX_live_enable(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, int on);
/**
 * Queues one read at the camera's playback channel, or stops it, and returns
 * at once. The read comes back as event 9 (@ref vx_streams); frames come while
 * the camera plays (VX_setup_playback_syn()). A stop closes the playback
 * session: its queued reads come back with #STREAM_CLOSED, and no event of its
 * own is raised.
 *
 * @param client a registered client with a callback, subscribed to `camera`
 * @param camera an open camera
 * @param record the read (`buffer` not NULL, `size` at least #VX_STREAM_BUFFER_MIN, version
 *        1.0), or NULL to stop the stream
 * @return 0, or 1 (nothing queued) for a bad handle, a bad buffer, a record that is not version
 *         1.0, or a client that has no callback or is not subscribed to the camera; what fails
 *         later comes back in the read's flags
 */
VX_API int VX_play(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, VX_READ_STREAM *record);

/**
 * Switches the optional trace lines on or off, for the whole process. Takes
 * no lock, needs no client.
 *
 * @param on 0 switches them off (the library's start setting); any other value switches them
 *        all on
 */
VX_API void VX_trace(int on);
/**
 * Writes the text of a flag word: "Err | Set | Chg", with "---" for each
 * clear bit (other bits are ignored). Takes no lock, needs no client.
 *
 * @param flags a flag word
 * @param[out] out the host's buffer; with NULL nothing is written
 * @param size the buffer's size: 16 bytes or more take the text, a smaller one receives the
 *        empty string, 0 nothing
 */
VX_API void VX_str_flags(uint32_t flags, char *out, uint32_t size);
/**
 * Opens the log file: every log line then goes to it as well as to standard
 * output. The file is created if need be (mode 0666 less the umask) and
 * truncated; each line goes out in one write, so lines of different threads
 * never interleave. NULL flushes, syncs and closes an open log file. Needs no
 * client, and writes no log entry when it fails.
 *
 * @param path the file's path, or NULL to close the log file
 * @return 0, or 1 when a log file is open already or the file cannot be opened
 */
VX_API int VX_logger_file(const char *path);

/**
 * @name C# twins
 * Each `CS_VX_` function takes the arguments of its `VX_` function and gives
 * its result and log lines; with VX_trace() on it also logs its arguments. The
 * twins use the standard calling convention on 32-bit x86 (x86-64 has only
 * one) and are exported under their plain names. A twin that returns a
 * handle writes it only on success; a NULL result pointer fails as in the
 * `VX_` function.
 * @{
 */
#if defined(__i386__)
#define VX_STDCALL __attribute__((stdcall))
#else
/** The calling convention of the C# twins: standard call on 32-bit x86, the only one elsewhere. */
#define VX_STDCALL
#endif

VX_API int VX_STDCALL CS_VX_VersionMaj(void); /**< The major version every record carries: 1. */
VX_API int VX_STDCALL CS_VX_VersionMin(void); /**< The minor version every record carries: 0. */

/** Twin of VX_trace(). */
VX_API void VX_STDCALL CS_VX_trace(int on);
/**
 * The text of VX_str_flags() in a buffer of the calling thread, valid until
 * the same thread's next call or its end; never free it. A C# host declares
 * the result IntPtr and reads it with Marshal.PtrToStringAnsi: a string result
 * makes the marshaller free the buffer.
 *
 * @param flags a flag word
 * @return the text, "Err | Set | Chg" with "---" for each clear bit
 */
VX_API const char *VX_STDCALL CS_VX_str_flags(uint32_t flags);
/** Twin of VX_logger_file(). */
VX_API int VX_STDCALL CS_VX_logger_file(const char *path);

/** Twin of VX_register(). */
VX_API int VX_STDCALL CS_VX_register(VX_CLIENT_HANDLE *client, VX_CALLBACK callback,
                                     void *user_data);
/** Twin of VX_unregister(). */
VX_API int VX_STDCALL CS_VX_unregister(VX_CLIENT_HANDLE client);
/** Twin of VX_get_handle_by_name(). */
VX_API int VX_STDCALL CS_VX_get_handle_by_name(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE *camera,
                                               const char *name);
/** Twin of VX_release_handle(). */
VX_API int VX_STDCALL CS_VX_release_handle(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera);

/** Twin of VX_camera_information_init(). */
VX_API int VX_STDCALL CS_VX_camera_information_init(VX_CAMERA_INFORMATION *record, int size);
/** Twin of VX_capture_settings_init(). */
VX_API int VX_STDCALL CS_VX_capture_settings_init(VX_CAPTURE_SETTINGS *record, int size);
/** Twin of VX_download_settings_init(). */
VX_API int VX_STDCALL CS_VX_download_settings_init(VX_DOWNLOAD_SETTINGS *record, int size);
/** Twin of VX_playback_settings_init(). */
VX_API int VX_STDCALL CS_VX_playback_settings_init(VX_PLAYBACK_SETTINGS *record, int size);
/** Twin of VX_command_init(). */
VX_API int VX_STDCALL CS_VX_command_init(VX_COMMAND *record, int size);
/** Twin of VX_read_stream_init(). */
VX_API int VX_STDCALL CS_VX_read_stream_init(VX_READ_STREAM *record, int size);

/** Twin of VX_get_camera_information_syn(). */
VX_API int VX_STDCALL CS_VX_get_camera_information_syn(VX_CLIENT_HANDLE client,
                                                       VX_CAMERA_HANDLE camera,
                                                       VX_CAMERA_INFORMATION *out);
/** Twin of VX_setup_capture_syn(). */
VX_API int VX_STDCALL CS_VX_setup_capture_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                              const VX_CAPTURE_SETTINGS *in,
                                              VX_CAPTURE_SETTINGS *out);
/** Twin of VX_setup_download_syn(). */
VX_API int VX_STDCALL CS_VX_setup_download_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                               const VX_DOWNLOAD_SETTINGS *in,
                                               VX_DOWNLOAD_SETTINGS *out);
/** Twin of VX_setup_playback_syn(). */
VX_API int VX_STDCALL CS_VX_setup_playback_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                               const VX_PLAYBACK_SETTINGS *in,
                                               VX_PLAYBACK_SETTINGS *out);
/** Twin of VX_command_syn(). */
VX_API int VX_STDCALL CS_VX_command_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                        const VX_COMMAND *in, VX_COMMAND *out);
/** Twin of VX_subscribe(). */
VX_API int VX_STDCALL CS_VX_subscribe(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera);
/** Twin of VX_unsubscribe(). */
VX_API int VX_STDCALL CS_VX_unsubscribe(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera);
/** Twin of VX_download(). */
VX_API int VX_STDCALL CS_VX_download(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                     VX_READ_STREAM *record);
/** Twin of VX_download_syn(). */
VX_API int VX_STDCALL CS_VX_download_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                         VX_READ_STREAM *record);
/** Twin of VX_live(). */
VX_API int VX_STDCALL CS_VX_live(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                 VX_READ_STREAM *record);
/** Twin of VX_live_enable(). */
VX_API int VX_STDCALL CS_VX_live_enable(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, int on);
/** Twin of VX_play(). */
VX_API int VX_STDCALL CS_VX_play(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                 VX_READ_STREAM *record);
/** @} */

#ifdef __cplusplus
}
#endif

#endif /* VEXLOR_VEXLOR_H */
