#include "page/entry_prefetch.h"

#include <utility>

#include "archive/zip_reader.h"
#include "util/ascii.h"
#include "util/stream.h"

namespace lumo {

EntryPrefetch::EntryPrefetch(const ZipArchive& archive, std::string_view folder_prefix,
                             Budget budget)
    : archive_(archive) {
  uint64_t planned_bytes = 0;
  for (size_t i = 0; i < archive.Count(); ++i) {
    const ZipItem& item = archive.Item(i);
    // Names are matched as the archive's lookup matches them: letters without regard to case.
    if (item.IsDirectory() || item.uncompressed_size == 0 ||
        !StartsWithIgnoringAsciiCase(item.name, folder_prefix)) {
      continue;
    }
    if (item.uncompressed_size > budget.entry_bytes ||
        item.uncompressed_size > budget.total_bytes - planned_bytes) {
      continue;
    }
    planned_bytes += item.uncompressed_size;
    order_.push_back(i);
    slots_.emplace(i, Slot{});
  }
  if (!order_.empty()) thread_ = std::thread([this] { Run(); });
}

EntryPrefetch::~EntryPrefetch() {
  Drop();
  if (thread_.joinable()) thread_.join();
}

void EntryPrefetch::Run() {
  ReadPlannedEntries();
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  changed_.notify_all();
}

void EntryPrefetch::ReadPlannedEntries() {
  for (const size_t index : order_) {
    {
      std::lock_guard lock(mutex_);
      if (dropped_) return;
      Slot& slot = slots_[index];
      if (slot.state != State::kPending) continue;  // taken before it was reached
      slot.state = State::kReading;
    }
    const ZipItem& item = archive_.Item(index);
    MemoryStream body;
    body.bytes().reserve(static_cast<size_t>(item.uncompressed_size));
    const bool whole =
        archive_.ReadItem(index, body).ok() && body.bytes().size() == item.uncompressed_size;
    {
      std::lock_guard lock(mutex_);
      Slot& slot = slots_[index];
      if (whole && !dropped_) {
        slot.state = State::kReady;
        slot.bytes = std::move(body.bytes());
      } else {
        slot.state = State::kGone;
      }
    }
    changed_.notify_all();
  }
}

std::optional<std::vector<uint8_t>> EntryPrefetch::Take(size_t index, Wait wait) {
  std::unique_lock lock(mutex_);
  const auto found = slots_.find(index);
  if (found == slots_.end()) return std::nullopt;
  Slot& slot = found->second;
  if (wait == Wait::kIfUnderWay) {
    changed_.wait(lock, [&] { return slot.state != State::kReading; });
  }
  switch (slot.state) {
    case State::kPending:
      slot.state = State::kGone;  // its request reads it; reading it here too would be waste
      return std::nullopt;
    case State::kReady: {
      std::optional<std::vector<uint8_t>> bytes(std::move(slot.bytes));
      slot = Slot{State::kGone, {}};
      return bytes;
    }
    case State::kReading:
    case State::kGone:
      return std::nullopt;
  }
  return std::nullopt;
}

void EntryPrefetch::WaitUntilDone() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return done_ || order_.empty(); });
}

void EntryPrefetch::Drop() {
  std::unordered_map<size_t, Slot> freed;
  {
    std::lock_guard lock(mutex_);
    if (dropped_) return;
    dropped_ = true;
    for (auto& [index, slot] : slots_) {
      // The entry under way stays marked as such until the thread finishes it, so that a
      // waiting Take does not return before the thread has let go of it.
      if (slot.state == State::kReading) continue;
      freed[index] = std::move(slot);
      slot = Slot{State::kGone, {}};
    }
  }
  changed_.notify_all();
  // `freed` goes out of scope here, outside the lock.
}

}  // namespace lumo
