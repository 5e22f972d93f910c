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
      {"data.bin", "application/octet-stream"},
      {"font.ttc", "application/octet-stream"},
      {"page.html.bak", "application/octet-stream"},
      // A dot in a folder name is not an extension.
      {"www.d/README", "application/octet-stream"},
      {"www.html\\README", "application/octet-stream"},
  };
  MimeTable table;
  for (const auto& c : cases) EXPECT_EQ(table.GetFileType(c.file_name), c.type) << c.file_name;
}

// The web types a packaged app relies on are known without the system's help, so a clean
// machine serves them right; the process's table (with the system's rows over them) agrees.
TEST(MimeTableTest, WebTypesAnAppReliesOnComeFromTheBuiltInRows) {
  const struct {
    const char* file_name;
    const char* type;
  } cases[] = {
      {"app/main.mjs", "text/javascript"},      {"app/engine.wasm", "application/wasm"},
      {"data/levels.json", "application/json"}, {"app.webmanifest", "application/manifest+json"},
      {"fonts/Inter.woff2", "font/woff2"},      {"fonts/Inter.woff", "font/woff"},
      {"img/logo.svg", "image/svg+xml"},        {"img/photo.webp", "image/webp"},
      {"img/photo.AVIF", "image/avif"},
  };
  MimeTable built_in;
  for (const auto& c : cases) {
    EXPECT_EQ(built_in.GetFileType(c.file_name), c.type) << c.file_name;
    EXPECT_EQ(MimeTable::Instance().GetFileType(c.file_name), c.type)
        << c.file_name << " as this system's table has it";
  }
}

TEST(MimeTableTest, AddTypeExtendsAndOverridesTheBuiltInRows) {
  MimeTable table;
  ASSERT_TRUE(table.AddType(".json", "text/json").ok());
  ASSERT_TRUE(table.AddType("PNG", "image/png").ok());  // no dot, upper case
  ASSERT_TRUE(table.AddType(".WEIRD", "application/x-weird").ok());
  EXPECT_EQ(table.GetFileType("a.json"), "text/json");
  EXPECT_EQ(table.GetFileType("a.Png"), "image/png");
  EXPECT_EQ(table.GetFileType("a.weird"), "application/x-weird");
  EXPECT_EQ(table.GetFileType("a.css"), "text/css");

  EXPECT_EQ(table.AddType("", "x/y").code(), Status::Code::kInvalidArgument);
  EXPECT_EQ(table.AddType(".", "x/y").code(), Status::Code::kInvalidArgument);
  EXPECT_EQ(table.GetFileType("README"), "application/octet-stream");

  // Rows added to one table stay out of the others.
  EXPECT_EQ(MimeTable().GetFileType("a.json"), "application/json");
  EXPECT_EQ(MimeTable().GetFileType("a.weird"), "application/octet-stream");
}

TEST(MimeTableTest, MimeTypesRowsAreReadLineByLineAndTheLastLineWins) {
  MimeTable table;
  table.AddMimeTypesRows(
      "# application/x-comment cmt\n"
      "application/json\t\tjson map\r\n"
      "image/png png # apng\n"
      "  text/plain   TXT\n"
      "notatype foo\n"
      "\n"
      "application/x-later json");
  static const struct {
    const char* file_name;
    const char* type;
  } cases[] = {
      {"a.json", "application/x-later"},
      {"a.map", "application/json"},
      {"a.png", "image/png"},
      {"a.txt", "text/plain"},
      {"a.apng", "application/octet-stream"},
      {"a.cmt", "application/octet-stream"},
      {"a.foo", "application/octet-stream"},
      {"a.css", "text/css"},
  };
  for (const auto& c : cases) EXPECT_EQ(table.GetFileType(c.file_name), c.type) << c.file_name;
}

TEST(MimeTableTest, GlobRowsTakeTheBestPlainExtensionPatterns) {
  MimeTable globs2;
  globs2.AddMimeGlobRows(
      "# generated\n"
      "80:text/html:*.html\n"
      "50:application/xhtml+xml:*.html\n"
      "50:application/json:*.json\n"
      "50:application/schema+json:*.json\n"
      "40:text/x-low:*.weigh\n"
      "60:text/x-high:*.weigh\n"
      "50:text/x-c++src:*.C:cs\n"
      "50:text/x-csrc:*.c:cs\n"
      "50:application/x-compressed-tar:*.tar.gz\n"
      "50:text/x-makefile:makefile\n"
      "50:text/x-chdr:*.[ch]\n"
      "50:font/woff2:*.WOFF2\r\n"
      "50:image/png:*.png\n"
      "broken line\n");
  static const struct {
    const char* file_name;
    const char* type;
  } cases[] = {
      {"a.html", "text/html"},         // the higher weight
      {"a.json", "application/json"},  // the first among equal weights
      {"a.weigh", "text/x-high"},      // the higher weight, even when it comes later
      {"a.c", "text/x-csrc"},          // "*.C" is case-sensitive and not ".c"
      {"a.gz", "application/octet-stream"},
      {"makefile", "application/octet-stream"},
      {"a.h", "application/octet-stream"},
      {"a.woff2", "font/woff2"},  // not case-sensitive: any case matches
      {"a.png", "image/png"},     // replaces the built-in row
  };
  for (const auto& c : cases) EXPECT_EQ(globs2.GetFileType(c.file_name), c.type) << c.file_name;

  // The older "type:pattern" form keeps the first line; a later file replaces an earlier one.
  MimeTable globs;
  globs.AddMimeGlobRows("text/html:*.html\napplication/xhtml+xml:*.html\nfont/ttf:*.ttf\n");
  EXPECT_EQ(globs.GetFileType("a.html"), "text/html");
  globs.AddMimeGlobRows("10:font/sfnt:*.ttf\n");
  EXPECT_EQ(globs.GetFileType("a.ttf"), "font/sfnt");
}

TEST(MimeTableTest, GetFileMimeTypeUsesTheProcessTable) {
  EXPECT_EQ(StrUtils::GetFileMIMEType("style.css"), "text/css");
  EXPECT_EQ(StrUtils::GetFileMIMEType("Makefile"), "application/octet-stream");
  ASSERT_TRUE(MimeTable::Instance().AddType(".lumotest", "application/x-lumo-test").ok());
  EXPECT_EQ(StrUtils::GetFileMIMEType("x.LumoTest"), "application/x-lumo-test");
}

}  // namespace
}  // namespace lumo
