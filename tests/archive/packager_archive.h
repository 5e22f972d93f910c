// An application archive as the packager's writer makes it, in memory: folders for names that
// end in '/', files for the rest, enciphered with `password`, all at one fixed time.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "archive/zip_writer.h"
#include "util/stream.h"

namespace lumo::testing {

inline std::string PackagerArchive(const std::vector<std::pair<std::string, std::string>>& files,
                                   const std::string& password) {
  MemoryStream out;
  ZipWriter writer(out, password);
  const DosDateTime when = ToDosDateTime(1700000000);
  for (const auto& [name, data] : files) {
    const Status st = !name.empty() && name.back() == '/' ? writer.AddDirectory(name, when)
                                                          : writer.AddBytes(name, data, when);
    EXPECT_TRUE(st.ok()) << name << ": " << st.message();
  }
  EXPECT_TRUE(writer.Finish().ok());
  return out.ToString();
}

}  // namespace lumo::testing
