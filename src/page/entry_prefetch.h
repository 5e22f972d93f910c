// EntryPrefetch: reads the application's archive entries before the engine asks for them.
// While the web view is being made and its first page loads, one background thread deciphers
// (and inflates) the entries of the application's folder into memory, in archive order, up to a
// budget. A request then takes its entry's bytes instead of reading them, and a request whose
// entry is ready can be answered at once on the user-interface thread, without a trip through
// the request workers. Each entry is given once; what the page never asks for is freed when the
// prefetch is dropped (after the first page has loaded) or destroyed.
//
// Only entries read whole and checked (CRC, recorded size) are kept: a damaged entry is left to
// the request's own read, which reports it. The prefetch borrows the archive, which must stay
// open and whose stream must allow reads from several threads at once (a mapped file or bytes in
// memory, as ZipArchive::ReadItem says). Take and Drop may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace lumo {

class ZipArchive;

class EntryPrefetch {
 public:
  struct Budget {
    uint64_t total_bytes = 64u << 20;  // the most held at once, and read in all
    uint64_t entry_bytes = 4u << 20;   // larger entries are left to their requests
  };

  // Starts reading the entries whose names begin with `folder_prefix` ("www/").
  EntryPrefetch(const ZipArchive& archive, std::string_view folder_prefix, Budget budget);
  // Stops reading (the entry under way is finished and discarded) and frees everything.
  ~EntryPrefetch();
  EntryPrefetch(const EntryPrefetch&) = delete;
  EntryPrefetch& operator=(const EntryPrefetch&) = delete;

  enum class Wait {
    kNo,          // answers only what is ready now: for the user-interface thread
    kIfUnderWay,  // waits for the entry being read right now: for a request worker
  };

  // The bytes of the entry at `index`, moved out; nullopt when it was not read ahead (outside
  // the folder or the budget, damaged, not reached yet, already taken, dropped). An entry not
  // reached yet is struck from the list, since its request reads it itself.
  std::optional<std::vector<uint8_t>> Take(size_t index, Wait wait);

  // Frees what was read and stops reading: from now on every Take answers nullopt.
  void Drop();

  // Waits until every planned entry has been read, struck or dropped.
  void WaitUntilDone();

  // The number of entries the prefetch means to read (for tests and diagnostics).
  size_t planned() const { return order_.size(); }

 private:
  enum class State { kPending, kReading, kReady, kGone };
  struct Slot {
    State state = State::kPending;
    std::vector<uint8_t> bytes;
  };

  void Run();
  void ReadPlannedEntries();

  const ZipArchive& archive_;
  std::vector<size_t> order_;  // the entries to read, in archive order
  std::mutex mutex_;
  std::condition_variable changed_;
  std::unordered_map<size_t, Slot> slots_;
  bool dropped_ = false;
  bool done_ = false;
  std::thread thread_;  // last: it starts once everything above is in place
};

}  // namespace lumo
