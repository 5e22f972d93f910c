// The Content-Type line of served files. Types the built-in table lacks come from what the
// machine registers, so those are asserted only where this machine registers the extension.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archive/zip_reader.h"
#include "archive/zip_writer.h"
#include "page/request_server.h"
#include "util/stream.h"

namespace lumo {
namespace {

// Whether /etc/mime.types or the shared MIME database names `ext` (without its dot). A plain
// text scan, independent of the table's own reader. Windows registrations are not read yet.
bool MachineRegisters(const std::string& ext) {
#ifdef _WIN32
  return false;
#else
  auto read_text = [](const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  std::istringstream types(read_text("/etc/mime.types"));
  for (std::string line; std::getline(types, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string word;
    words >> word;  // the type
    while (words >> word) {
      if (word == ext) return true;
    }
  }
  const std::string globs = read_text("/usr/share/mime/globs2");
  const std::string pattern = ":*." + ext;
  for (size_t at = globs.find(pattern); at != std::string::npos; at = globs.find(pattern, at + 1)) {
    const size_t end = at + pattern.size();
    if (end == globs.size() || globs[end] == '\n' || globs[end] == ':') return true;
  }
  return false;
#endif
}

struct TypeCase {
  const char* ext;
  // Acceptable registered types; the built-in type when the machine registers none ("" if the
  // built-in table has no row either).
  std::vector<std::string> registered;
  const char* built_in;
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << "." << c.ext; }

class ContentTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ContentTypeTest, HeaderCarriesTheTypeAndTheCharset) {
  const TypeCase& c = GetParam();
  const std::string name = std::string("www/file.") + c.ext;
  MemoryStream archive;
  ZipWriter writer(archive, "pw");
  ASSERT_TRUE(writer.AddBytes(name, "x", ToDosDateTime(1700000000)).ok());
  ASSERT_TRUE(writer.Finish().ok());
  ZipArchive zip;
  zip.SetPassword("pw");
  ASSERT_TRUE(zip.SetStream(&archive).ok());
  RequestServer server(&zip, "www", "");
  const ServeResult result = server.Serve(std::string("file:///file.") + c.ext + "?v=1");
  ASSERT_EQ(result.outcome, ServeOutcome::kServed);

  const std::string header = result.response.headers;
  const std::string prefix = "Content-Type: ", suffix = "; charset=utf-8";
  ASSERT_EQ(header.rfind(prefix, 0), 0u) << header;
  ASSERT_GT(header.size(), prefix.size() + suffix.size()) << header;
  ASSERT_EQ(header.substr(header.size() - suffix.size()), suffix) << header;
  const std::string type =
      header.substr(prefix.size(), header.size() - prefix.size() - suffix.size());

  if (MachineRegisters(c.ext)) {
    EXPECT_NE(std::find(c.registered.begin(), c.registered.end(), type), c.registered.end())
        << "." << c.ext << " served as " << type;
  } else if (*c.built_in) {
    EXPECT_EQ(type, c.built_in) << "." << c.ext;
  } else {
    GTEST_SKIP() << "this machine registers no MIME type for ." << c.ext;
  }
}

const std::vector<std::string> kScriptTypes = {"text/javascript", "application/javascript"};

const TypeCase kTypeCases[] = {
    {"html", {"text/html"}, "text/html"},
    {"css", {"text/css"}, "text/css"},
    // Scripts always go out as application/javascript, whatever the machine says.
    {"js", {"application/javascript"}, "application/javascript"},
    {"JS", {"application/javascript"}, "application/javascript"},
    // A registration replaces the built-in row.
    {"png", {"image/png"}, "image/x-png"},
    {"json", {"application/json"}, ""},
    {"wasm", {"application/wasm"}, ""},
    {"mjs", kScriptTypes, ""},
    {"woff2", {"font/woff2"}, ""},
    {"lumo-unknown", {}, "application/octet-stream"},
};

INSTANTIATE_TEST_SUITE_P(ServedFiles, ContentTypeTest, ::testing::ValuesIn(kTypeCases),
                         [](const ::testing::TestParamInfo<TypeCase>& info) {
                           std::string name;
                           for (const char* p = info.param.ext; *p; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name + (info.param.ext[0] == 'J' ? "Upper" : "");
                         });

}  // namespace
}  // namespace lumo
