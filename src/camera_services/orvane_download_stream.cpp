// SPDX-License-Identifier: MIT
// Download streams: handing synchronous reads to the download session, starting the camera's download.
#include <string>
#include <utility>

#include "camera_services/orvane_operations.h"
#include "camera_services/setup_rules.h"
#include "camera_services/stream.h"
#include "errors/exception.h"
#include "errors/logger.h"
#include "thread/message.h"
#include "thread/sync_message.h"
#include "vexlor/vexlor.h"
#include "websocket/download_message.h"
#include "websocket/protocol_names.h"
#include "websocket/web_socket.h"
#include "websocket/ws_session.h"

namespace {

constexpr uint32_t START_DOWNLOAD_BIT = 0x800;
constexpr uint32_t STATE_RECORDED = 8;     // 0xE854
constexpr uint32_t PARTITION_RECORDED = 3; // 0xC100

// Ends a read that no session holds: its sender, or the rest of its route, learns at once.
void answer_aborted(Vexlor::Message *message, _Stream &read) {
  VX_READ_STREAM copy;
  read.copy_out(&copy);
  read.set_result(static_cast<uint32_t>(copy.frame_length), copy.frame_id, copy.flags | STREAM_ABORTED,
                  static_cast<uint32_t>(copy.bytes));
  message->status = 2;
  message->forward();
}

} // namespace

void OrvaneOperations::handle_stream(Vexlor::Message *message) {
  if (auto *notice = dynamic_cast<_DownloadMessage *>(message)) {
    // A download session's notice that it asks for its download's start.
    message->status = start_download(notice->address(), notice->start()) ? 1 : 2;
    notice->set_end_frame(download_end_frame_);
    // Held across the post: a stopped WebSocket thread frees the notice there.
    const WebSocket::Ref web_socket = std::move(notice->owner_hold);
    message->forward();
    return;
  }
  auto *read = dynamic_cast<_Stream *>(message);
  if (read == nullptr)
    throw Vexlor::LogicError(__FILE__, __LINE__, "Wrong message type (need _Stream)");
  if (read->protocol() != ProtocolNames::DOWNLOAD) {
    Vexlor::LogicError error;
    error.add(__FILE__, __LINE__, "Wrong protocol id: %.*s", static_cast<int>(read->protocol().size()),
              read->protocol().data());
    throw error;
  }
  if (message->status != 0)
    // Back from the session, which marked it and closed itself as needed.
    complete_message(message, message->status);
  else if (dynamic_cast<Vexlor::SyncMessage *>(message) != nullptr)
    open_download_stream(message);
  else
    // Posted reads go from the WebSocket thread straight to their owner;
    // one that came here all the same has no session, and comes back aborted.
    answer_aborted(message, *read);
}

void OrvaneOperations::open_download_stream(Vexlor::Message *message) {
  auto &read = dynamic_cast<_Stream &>(*message);
  DownloadMessage<Vexlor::SyncMessage> handover(message);
  try {
    handover.send(WebSocket::get_instance().get());
  } catch (const Vexlor::Exception &exception) {
    logger_print(__FILE__, __LINE__, "Download read for %s not handed over:\n%s", read.address().c_str(),
                 exception.str().c_str());
    handover.status = 2;
  }
  if (handover.status == 1 && handover.stream() == nullptr)
    return; // the session holds the read now: it is never touched here again
  // The read still names this thread as its way back from the session.
  // Answered from here without that hop, it goes straight to its sender: a
  // post back to this thread would be refused after a HALT, and that
  // refusal answers the sender, who may then destroy the read at once.
  message->route.pop_back();
  answer_aborted(message, read);
}

bool OrvaneOperations::start_download(const std::string &address, const DownloadStart *start) {
  LoadChanges changes;
  try {
    load_registers(command_registers_, address, &command_sn_);
    // The end frame in force for this download, whatever the cache held before.
    load_registers(download_registers_, address, &download_sn_);
    {
      Vexlor::MutexLock lock(database_lock_);
      reread(changes, Group::command, false);
      reread(changes, Group::download, true);
    }
    download_end_frame_ = cached_download_.end_frame;
    const uint32_t state = value(command_registers_, "0xE854");
    const uint32_t partition = value(command_registers_, "0xC100");
    if (state != STATE_RECORDED || partition != PARTITION_RECORDED) {
      logger_print(__FILE__, __LINE__, "Cannot download (wrong camera/partition state: 0x%08X/0x%08X)", state,
                   partition);
      return false;
    }
    if (start != nullptr && start->called_off.load()) {
      // The session that asked was stopped meanwhile: the camera stays unstarted.
      logger_print(__FILE__, __LINE__, "Download start for %s called off: its session was stopped", address.c_str());
      return false;
    }
    const uint32_t code = download_format_code() | START_DOWNLOAD_BIT;
    plain_stores_.clear();
    plain_stores_.queue("0xC290", code);
    const StoreResults result = store_registers(plain_stores_.stores, address);
    uint32_t status = 4;
    const auto found = result.find("0xC290");
    if (found != result.end())
      status = found->second;
    else
      logger_print(__FILE__, __LINE__, "Did not receive expected status for start download register (0xC290)");
    if (status != 0) {
      logger_print(__FILE__, __LINE__,
                   "Camera returned error for start download register (0xC290):\n  0xC290 <- 0x%08X, flags 0x%08X",
                   code, status);
      return false;
    }
    return true;
  } catch (const Vexlor::Exception &exception) {
    logger_print(__FILE__, __LINE__, "Could not start the download of %s:\n%s", address.c_str(),
                 exception.str().c_str());
  } catch (const std::exception &exception) {
    logger_print(__FILE__, __LINE__, "Could not start the download of %s:\n%s", address.c_str(), exception.what());
  }
  return false;
}
