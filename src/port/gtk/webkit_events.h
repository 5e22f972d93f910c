// The queue that reports the WebKit engine's notifications later, in the order
// WebKit emitted them.
//
// WebKit emits some signals inside the call that caused them (a zoom change
// inside the zoom setter, a URI change inside a load call); the engine seam
// wants reports to come later. Notifications therefore go through an
// EventQueue flushed from an idle source; reports that need an answer at once
// (a navigation to cancel, a request to serve) are made directly, after the
// queue has been flushed so that the order stays WebKit's.
//
// Owned by the web view object; UI thread only.
#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "port/engine.h"
#include "port/gtk/gtk_support.h"

namespace lumo::port {

// Runs posted notifications from an idle source of the default main context,
// in order. Flush runs them at once (before an event that needs an answer).
class EventQueue {
 public:
  EventQueue() = default;
  ~EventQueue() {
    *alive_ = false;
    Clear();
  }
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  void Post(std::function<void()> notification) {
    pending_.push_back(std::move(notification));
    if (source_id_ == 0) {
      source_id_ = g_idle_add_full(G_PRIORITY_DEFAULT, &EventQueue::OnIdle, this, nullptr);
    }
  }

  // Runs what is queued, including what handlers queue meanwhile. A handler
  // may destroy the queue's owner: the loop then stops. Called directly, this
  // runs inside the WebKit signal that needs the queue emptied first.
  void Flush() { FlushFrom(/*idle_turn=*/false); }

  // True while the queue runs from its own idle turn, after WebKit's signals
  // have returned; false while it is flushed from inside one of them.
  bool InIdleTurn() const { return in_idle_turn_; }

  // Drops what is queued (the web view is closed).
  void Clear() {
    pending_.clear();
    if (source_id_ != 0) {
      g_source_remove(source_id_);
      source_id_ = 0;
    }
  }

 private:
  static gboolean OnIdle(gpointer data) {
    auto* queue = static_cast<EventQueue*>(data);
    queue->source_id_ = 0;
    queue->FlushFrom(/*idle_turn=*/true);
    return G_SOURCE_REMOVE;
  }

  void FlushFrom(bool idle_turn) {
    const std::shared_ptr<bool> alive = alive_;
    const bool outer = in_idle_turn_;
    in_idle_turn_ = idle_turn;
    while (*alive && !pending_.empty()) {
      std::function<void()> next = std::move(pending_.front());
      pending_.pop_front();
      // A handler may run a nested loop (a modal dialog answering a web message): what is
      // still queued behind it then runs from that loop instead of waiting for it to end.
      if (!pending_.empty() && source_id_ == 0) {
        source_id_ = g_idle_add_full(G_PRIORITY_DEFAULT, &EventQueue::OnIdle, this, nullptr);
      }
      CallGuarded(kGtkPort, "a web view notification", next);
    }
    if (*alive) in_idle_turn_ = outer;
  }

  std::deque<std::function<void()>> pending_;
  guint source_id_ = 0;
  bool in_idle_turn_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lumo::port
