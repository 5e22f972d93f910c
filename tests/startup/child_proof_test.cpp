/*
 * Makes one proof from a password, an application ID, a page and a time, then asks the checker
 * about it under changed conditions. The first row changes nothing; each later one alters one
 * argument or edits the proof's text. The proof must pass only for the same three strings and
 * within a minute of its time, either way.
 */
#include "startup/child_proof.h"

#include <gtest/gtest.h>

#include <string>

namespace lumo {
namespace {

TEST(ChildProofTest, OnlyTheProofMadeForThisChildWithThePasswordPasses) {
  // Fixed instead of read from the clock, so both limits are exact: now + 60 and now - 60 pass,
  // now + 61 and now - 61 fail.
  const int64_t now = 1'800'000'000;
  const std::string proof = MakeChildProof("Open Sesame", "demo", "file:///a.html", now);
  const struct {
    const char* what;
    // The text is a decimal time, a colon and a digest. Rows that edit the time cut at the first
    // colon and keep the digest.
    std::string proof;
    std::string password = "Open Sesame";
    std::string app_id = "demo";
    std::string uri = "file:///a.html";
    int64_t checked_at = 1'800'000'000;
    bool passes;
  } cases[] = {
      {"as made", proof, "Open Sesame", "demo", "file:///a.html", now, true},
      {"a minute later", proof, "Open Sesame", "demo", "file:///a.html", now + 60, true},
      {"clock stepped back", proof, "Open Sesame", "demo", "file:///a.html", now - 60, true},
      {"too late", proof, "Open Sesame", "demo", "file:///a.html", now + 61, false},
      {"from the future", proof, "Open Sesame", "demo", "file:///a.html", now - 61, false},
      {"other password", proof, "open sesame", "demo", "file:///a.html", now, false},
      {"other ID", proof, "Open Sesame", "demo2", "file:///a.html", now, false},
      {"other page", proof, "Open Sesame", "demo", "file:///b.html", now, false},
      {"time changed", std::to_string(now + 1) + proof.substr(proof.find(':')), "Open Sesame",
       "demo", "file:///a.html", now, false},
      {"digest cut short", proof.substr(0, proof.size() - 1), "Open Sesame", "demo",
       "file:///a.html", now, false},
      {"empty", "", "Open Sesame", "demo", "file:///a.html", now, false},
      {"no time", proof.substr(proof.find(':')), "Open Sesame", "demo", "file:///a.html", now,
       false},
      {"not a number", "x" + proof.substr(1), "Open Sesame", "demo", "file:///a.html", now, false},
      {"a huge number", "9999999999999999999999" + proof.substr(proof.find(':')), "Open Sesame",
       "demo", "file:///a.html", now, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckChildProof(c.proof, c.password, c.app_id, c.uri, c.checked_at), c.passes)
        << c.what;
  }
}

}  // namespace
}  // namespace lumo
