// SPDX-License-Identifier: MIT
// The callback thread: the one place where the library calls the host.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "thread/counted.h"
#include "thread/mutex.h"
#include "thread/thread.h"
#include "vexlor/vexlor.h"

class CallbackRequest;
class DiscoveryProtocol;
class _Stream;

// Keeps the registry of the clients that gave a callback (with their user data
// and subscribed cameras) and delivers to them, on its own thread, the events
// posted here and the stream reads that end here. Host code always runs with
// no lock of the library held: each event is delivered from a copy of the
// registry taken under `specs_lock_`, and each call into a client is preceded
// by a look-up of its entry under that lock, which marks the call as under way
// (see wait_for_callback).
//
// One instance at a time, created on first use and deleted when the last
// client that needs it leaves. Creation runs outside the instance slot's lock:
// construction registers, and stopping unregisters, the discovery thread's own
// client through the API lock. A thread that holds the API lock never creates
// the instance, and never waits for one being created.
//
// Whoever uses the instance holds a Ref (a counted reference, see the
// threading model in thread/thread.h). Stopping takes the instance out of its
// slot first (later callers get a new instance), then halts and joins the
// thread; the Refs still out keep only the memory: what they post is refused
// and goes back to its owner, registrations and subscriptions change a
// registry that no event reads any more.
class CallbackSubsystem : public Vexlor::Thread, public Vexlor::Counted<CallbackSubsystem> {
public:
  // One registry entry; `callback` is never null. `registration` tells apart
  // the entries a client handle has had: an entry erased and made again (the
  // allocator may give a new client a departed one's address) has a new one.
  // Numbered from 1; 0 names no entry.
  struct CallbackSpec {
    VX_CALLBACK callback = nullptr;
    void *user_data = nullptr;
    std::unordered_set<VX_CAMERA_HANDLE> subscribed_cameras;
    std::uint64_t registration = 0;
  };

  using Ref = Vexlor::CountedRef<CallbackSubsystem>;

  // The instance, created first when there is none ("Create/start
  // CallbackSubsystem"); waits while another thread creates one. A failed
  // construction leaves no instance and no thread; the next call tries again.
  // Never with api_mutex held. Thread safe.
  static Ref get_instance();

  // The instance, as get_instance, with `client`'s entry made in it as
  // register_callback(client, callback, user_data) makes it. An instance
  // created here has the entry before its discovery thread starts, so that
  // the client receives the camera-found event of every camera present.
  // Never with api_mutex held. Thread safe.
  static Ref get_instance_for(VX_CLIENT_HANDLE client, VX_CALLBACK callback, void *user_data);

  // The instance if one exists; never creates one and never waits. Empty while
  // an instance is being created. Thread safe; may hold api_mutex.
  static Ref find_instance();

  // Takes the instance out of its slot, so that no later caller finds it, and
  // returns it (empty when there is none) for stop_instance. Called with
  // api_mutex held by the client registry, so that taking it and the decision
  // that no client needs it are one step. Thread safe.
  static Ref take_instance();

  // Stops an instance returned by take_instance ("Shutdown/delete
  // CallbackSubsystem"): halts the thread (messages queued before are still
  // delivered), joins it, and stops the discovery thread. Does nothing for an
  // empty Ref. Not with api_mutex held, and not on the callback thread (a
  // host callback must not unregister the last client that has one). Thread safe.
  static void stop_instance(Ref instance);

  // take_instance and stop_instance in one. Thread safe, as stop_instance.
  static void shutdown_instance();

  // Makes `instance` the next hop of `message`'s route, and moves the
  // reference into `hold`, the message's own member, so that the callback
  // thread its route names lives as long as the message. The one way a route
  // names the callback thread. Thread safe.
  static void add_to_route(Vexlor::Message &message, Ref instance, Ref &hold);

  // Whether `client` is the one the discovery thread registered for itself.
  // Thread safe.
  bool is_own_client(VX_CLIENT_HANDLE client) const { return client == discovery_client_; }

  // With a callback: creates the client's entry or replaces its callback and
  // user data (its subscriptions and registration stay). With null: erases the
  // client's entry and its subscriptions, if it has one; no call into it starts
  // afterwards. Returns the registration of the entry made, kept or erased (0
  // when there was none to erase). Thread safe.
  std::uint64_t register_callback(VX_CLIENT_HANDLE client, VX_CALLBACK callback, void *user_data)
      VX_EXCLUDES(specs_lock_);

  // Waits until no call into the entry `registration` (as register_callback
  // returned it on erasing) is under way. Returns at once on the callback
  // thread itself, whose call is the caller, and for 0. With no lock of the
  // library held (see the threading model in thread/thread.h). Thread safe.
  void wait_for_callback(std::uint64_t registration) VX_EXCLUDES(specs_lock_);

  // Adds (on) or removes (off) `camera` in the client's subscribed cameras; a
  // camera is held at most once. Returns whether the set changed. Throws
  // Vexlor::RuntimeError "No callback registered for client; cannot subscribe
  // camera" (or "... unsubscribe camera") when the client has no entry.
  // Thread safe.
  bool subscribe(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, bool on)
      VX_EXCLUDES(specs_lock_);

  // Whether `client` has an entry that holds `camera`. Thread safe.
  bool subscribed(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera) const VX_EXCLUDES(specs_lock_);

  // The registration of `client`'s entry, 0 when it has none, with
  // `subscribed` set to whether that entry holds `camera`, in one look-up:
  // what a stream read notes where it is posted. Thread safe.
  std::uint64_t registration_of(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                bool &subscribed) const VX_EXCLUDES(specs_lock_);

  // On the callback thread only: events, stream reads at the end of their
  // route, registrations, subscription changes and the HALT.
  void handle_message(Vexlor::Message *message) override;

private:
  friend class Vexlor::Counted<CallbackSubsystem>;

  using Registry = std::unordered_map<VX_CLIENT_HANDLE, CallbackSpec>;

  // With a callback, `client`'s entry is the registry's first, made before
  // anything can be delivered. Its gate stays closed until get_instance_for
  // has put the instance in its slot.
  CallbackSubsystem(VX_CLIENT_HANDLE client, VX_CALLBACK callback, void *user_data);
  // By the last reference only, once stopped.
  ~CallbackSubsystem() override;

  // What a call into a client needs of its entry, copied without allocating:
  // the callback and its user data. No callback when the entry is gone (or is
  // another registration's), and then no call is under way either.
  struct CallTarget {
    VX_CALLBACK callback = nullptr;
    void *user_data = nullptr;
  };

  // Ends the call that a CallTarget with a callback began, on every way out.
  class CallUnderWay {
  public:
    CallUnderWay(CallbackSubsystem &owner, const CallTarget &target)
        : owner_(target.callback != nullptr ? &owner : nullptr) {}
    ~CallUnderWay() {
      if (owner_ != nullptr)
        owner_->end_call();
    }
    CallUnderWay(const CallUnderWay &) = delete;
    CallUnderWay &operator=(const CallUnderWay &) = delete;

  private:
    CallbackSubsystem *owner_;
  };

  Registry copy_registry() const VX_EXCLUDES(specs_lock_);
  // On the callback thread: the target of a call into `client` if its entry
  // is still `registration` and, with `camera`, is subscribed to it; the call
  // is marked as under way until end_call.
  CallTarget begin_call(VX_CLIENT_HANDLE client, std::uint64_t registration,
                        const VX_CAMERA_HANDLE *camera) VX_EXCLUDES(specs_lock_);
  void end_call() VX_EXCLUDES(specs_lock_);
  void dispatch_event(const CallbackSpec &spec, VX_CLIENT_HANDLE client,
                      const CallbackRequest &request);
  void dispatch_stream(Vexlor::Message &message, _Stream &request);

  // The client the discovery thread registers for itself; it needs no
  // callback thread of its own and is left out when deciding whether anyone
  // still needs this one.
  VX_CLIENT_HANDLE discovery_client_ = nullptr;
  std::unique_ptr<DiscoveryProtocol> discovery_;

  mutable Vexlor::Mutex specs_lock_;
  Registry callback_specs_ VX_GUARDED_BY(specs_lock_);
  std::uint64_t last_registration_ VX_GUARDED_BY(specs_lock_) = 0;
  // The registration whose callback the callback thread is in, 0 for none;
  // the unregistering threads waiting for it are counted, so that ending a
  // call wakes someone only when someone waits.
  std::uint64_t calling_ VX_GUARDED_BY(specs_lock_) = 0;
  int callback_waiters_ VX_GUARDED_BY(specs_lock_) = 0;
  Vexlor::ConditionVariable call_ended_;

};
