#include "page/entry_prefetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "archive/packager_archive.h"
#include "archive/zip_fixture.h"
#include "archive/zip_reader.h"
#include "test_support.h"
#include "util/stream.h"

namespace lumo {
namespace {

constexpr char kPassword[] = "prefetch-secret";

std::string Text(const std::optional<std::vector<uint8_t>>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
}

// An enciphered archive as the packager writes it, opened as the runtime opens it.
class EntryPrefetchTest : public ::testing::Test {
 protected:
  void Open(const std::vector<std::pair<std::string, std::string>>& files) {
    OpenBytes(testing::PackagerArchive(files, kPassword));
  }

  void OpenBytes(const std::string& bytes) {
    stream_ = MemoryStream(bytes);
    zip_.SetPassword(kPassword);
    ASSERT_TRUE(zip_.SetStream(&stream_).ok());
  }

  size_t Index(const std::string& name) const { return static_cast<size_t>(zip_.FindFile(name)); }

  MemoryStream stream_;
  ZipArchive zip_;
};

TEST_F(EntryPrefetchTest, ReadsTheFoldersFilesWithinTheBudgetAndGivesEachOnce) {
  Open({{"lumo.ini", "[App]"},
        {"www/", ""},
        {"www/a.js", std::string(300, 'a')},
        {"www/b.css", std::string(300, 'b')},
        {"www/big.bin", std::string(2000, 'x')},  // over the entry budget
        {"www/c.html", std::string(300, 'c')},    // over what is left of the total
        {"www/d.txt", std::string(100, 'd')},     // still fits the total after c is passed by
        {"www/empty.txt", ""},
        {"WWW/upper.txt", "U"},  // the folder's name matched as the archive's lookup matches it
        {"www-other/e.js", "e"}});
  EntryPrefetch prefetch(zip_, "www/", {/*total_bytes=*/701, /*entry_bytes=*/1000});
  prefetch.WaitUntilDone();

  const struct {
    const char* name;
    std::string expected;  // "<none>": not read ahead
  } cases[] = {
      {"www/a.js", std::string(300, 'a')}, {"www/b.css", std::string(300, 'b')},
      {"www/d.txt", std::string(100, 'd')}, {"WWW/upper.txt", "U"},
      {"www/big.bin", "<none>"},           {"www/c.html", "<none>"},
      {"www/empty.txt", "<none>"},         {"www/", "<none>"},
      {"lumo.ini", "<none>"},              {"www-other/e.js", "<none>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Text(prefetch.Take(Index(c.name), EntryPrefetch::Wait::kNo)), c.expected) << c.name;
    // Given once: the request that took it owns it now.
    EXPECT_EQ(Text(prefetch.Take(Index(c.name), EntryPrefetch::Wait::kNo)), "<none>") << c.name;
  }
}

TEST_F(EntryPrefetchTest, DamagedEntriesAreLeftToTheirRequestsAndDroppingFreesTheRest) {
  std::string bytes = testing::BuildZip({{"www/damaged.txt", "damaged content 1234567890"},
                                         {"www/deflated.txt", std::string(4000, 'z'), 8},
                                         {"www/locked.txt", "locked", 0, true},
                                         {"www/fine.txt", "fine"},
                                         {"www/kept.txt", "kept"}},
                                        "another password");
  bytes[bytes.find("damaged content") + 3] ^= 0x20;
  OpenBytes(bytes);
  EntryPrefetch prefetch(zip_, "www/", {});
  prefetch.WaitUntilDone();
  for (const char* name : {"www/damaged.txt", "www/locked.txt"}) {
    EXPECT_EQ(Text(prefetch.Take(Index(name), EntryPrefetch::Wait::kIfUnderWay)), "<none>") << name;
  }
  EXPECT_EQ(Text(prefetch.Take(Index("www/deflated.txt"), EntryPrefetch::Wait::kNo)),
            std::string(4000, 'z'));
  EXPECT_EQ(Text(prefetch.Take(Index("www/fine.txt"), EntryPrefetch::Wait::kNo)), "fine");
  prefetch.Drop();
  EXPECT_EQ(Text(prefetch.Take(Index("www/kept.txt"), EntryPrefetch::Wait::kNo)), "<none>");
}

// Requests on several threads take entries while they are being read: every entry reaches at
// most one of them, whole, and one that waits for the entry under way gets it.
TEST_F(EntryPrefetchTest, RequestsRacingTheReaderGetWholeEntriesAtMostOnce) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 200; ++i) {
    files.push_back({"www/f" + std::to_string(i), testing::RandomBytes(5000 + i, i)});
  }
  Open(files);
  EntryPrefetch prefetch(zip_, "www/", {});
  std::vector<std::atomic<int>> given(files.size());
  std::atomic<int> wrong{0};
  std::vector<std::thread> requests;
  for (int t = 0; t < 4; ++t) {
    requests.emplace_back([&, t] {
      for (size_t k = 0; k < files.size(); ++k) {
        const size_t i = (k * 7 + t * 50) % files.size();
        const auto wait = t % 2 ? EntryPrefetch::Wait::kIfUnderWay : EntryPrefetch::Wait::kNo;
        if (auto bytes = prefetch.Take(Index(files[i].first), wait)) {
          ++given[i];
          if (std::string(bytes->begin(), bytes->end()) != files[i].second) ++wrong;
        }
      }
    });
  }
  for (std::thread& request : requests) request.join();
  EXPECT_EQ(wrong, 0);
  for (size_t i = 0; i < files.size(); ++i) EXPECT_LE(given[i], 1) << files[i].first;
}

}  // namespace
}  // namespace lumo
