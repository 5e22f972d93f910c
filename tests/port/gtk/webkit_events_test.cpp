// The queue that reports WebKit's notifications later: whether a report runs from its own turn
// of the loop or inside a signal that flushed it, and what runs while a report holds a nested
// loop open (a modal dialog answering a web message).
#include "port/gtk/webkit_events.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumo::port {
namespace {

// Runs the default main context until nothing is pending.
void RunPending() {
  for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) {
    g_main_context_iteration(nullptr, FALSE);
  }
}

TEST(EventQueueTest, TellsItsOwnTurnFromAFlushInsideASignal) {
  EventQueue queue;
  std::vector<bool> idle_turns;
  const auto record = [&] { idle_turns.push_back(queue.InIdleTurn()); };

  queue.Post(record);
  EXPECT_TRUE(idle_turns.empty()) << "a report ran inside the call that caused it";
  RunPending();
  queue.Post(record);
  queue.Flush();  // as a signal that needs an answer at once does
  RunPending();
  EXPECT_EQ(idle_turns, (std::vector<bool>{true, false}));
  EXPECT_FALSE(queue.InIdleTurn());
}

TEST(EventQueueTest, ReportsQueuedBehindANestedLoopRunFromThatLoopInOrder) {
  EventQueue queue;
  std::vector<std::string> ran;
  bool inside_flush_ran = false;
  queue.Post([&] {
    ran.push_back("dialog opens");
    // The nested loop of a modal dialog: what was queued behind this report runs meanwhile.
    RunPending();
    // A signal inside the nested loop flushes the queue: its reports are not the idle turn's.
    queue.Post([&] { inside_flush_ran = !queue.InIdleTurn(); });
    queue.Flush();
    ran.push_back("dialog closes");
    EXPECT_TRUE(queue.InIdleTurn()) << "the outer turn's state was not restored";
  });
  queue.Post([&] { ran.push_back("second"); });
  queue.Post([&] { ran.push_back("third"); });
  RunPending();
  EXPECT_EQ(ran, (std::vector<std::string>{"dialog opens", "second", "third", "dialog closes"}));
  EXPECT_TRUE(inside_flush_ran);
}

}  // namespace
}  // namespace lumo::port
