#include "util/mime_table.h"

#include <gtest/gtest.h>

#include <string>

#include "util/str_utils.h"

namespace lumo {
namespace {

TEST(MimeTableTest, LooksUpTheLowerCasedExtensionAfterTheLastDot) {
  static const struct {
    const char* file_name;
    const char* type;
  } cases[] = {
      {"index.html", "text/html"},
      {"INDEX.HTM", "text/html"},
      {"app/main.js", "text/javascript"},
      {"logo.PNG", "image/x-png"},
      {"photo.jpeg", "image/jpeg"},
      {"clip.mp4", "video/mpeg"},
      {"archive.tar.svg", "image/svg+xml"},
      {".png", "image/x-png"},
      // No row: the default type.
      {"README", "application/octet-stream"},
      {"", "application/octet-stream"},
      {"name.", "application/octet-stream"},
      {"data.json", "application/octet-stream"},
      {"font.woff2", "application/octet-stream"},
      {"module.wasm", "application/octet-stream"},
      {"page.html.bak", "application/octet-stream"},
      // A dot in a folder name is not an extension.
      {"www.d/README", "application/octet-stream"},
      {"www.html\\README", "application/octet-stream"},
  };
  MimeTable table;
  for (const auto& c : cases) EXPECT_EQ(table.GetFileType(c.file_name), c.type) << c.file_name;
}

TEST(MimeTableTest, AddTypeExtendsAndOverridesTheBuiltInRows) {
  MimeTable table;
  ASSERT_TRUE(table.AddType(".json", "application/json").ok());
  ASSERT_TRUE(table.AddType("PNG", "image/png").ok());  // no dot, upper case
  ASSERT_TRUE(table.AddType(".WASM", "application/wasm").ok());
  EXPECT_EQ(table.GetFileType("a.json"), "application/json");
  EXPECT_EQ(table.GetFileType("a.Png"), "image/png");
  EXPECT_EQ(table.GetFileType("a.wasm"), "application/wasm");
  EXPECT_EQ(table.GetFileType("a.css"), "text/css");

  EXPECT_EQ(table.AddType("", "x/y").code(), Status::Code::kInvalidArgument);
  EXPECT_EQ(table.AddType(".", "x/y").code(), Status::Code::kInvalidArgument);
  EXPECT_EQ(table.GetFileType("README"), "application/octet-stream");

  // Rows added to one table stay out of the others.
  EXPECT_EQ(MimeTable().GetFileType("a.json"), "application/octet-stream");
}

TEST(MimeTableTest, GetFileMimeTypeUsesTheProcessTable) {
  EXPECT_EQ(TStrUtils::GetFileMIMEType("style.css"), "text/css");
  EXPECT_EQ(TStrUtils::GetFileMIMEType("Makefile"), "application/octet-stream");
  ASSERT_TRUE(MimeTable::Instance().AddType(".lumotest", "application/x-lumo-test").ok());
  EXPECT_EQ(TStrUtils::GetFileMIMEType("x.LumoTest"), "application/x-lumo-test");
}

}  // namespace
}  // namespace lumo
