// Fuzz target of the PE resource parser: the input is a Windows executable, as the packager reads
// the runtime before giving it an icon and version information. Whatever it loads is looked up
// again, then edited as the packager edits (a version resource set, one resource removed) and
// saved; a saved file loads again with the edited resources, and the bytes after the image follow
// it unchanged. Whatever it loads, the image-end locator finds the end of.
#include <string>

#include "archive/image_end.h"
#include "archive/pe_resources.h"
#include "fuzz_support.h"
#include "util/stream.h"

namespace lumo::fuzz {
namespace {

bool SameResource(const PeResource& a, const PeResource& b) {
  return a.type == b.type && a.name == b.name && a.language == b.language &&
         a.code_page == b.code_page && a.data == b.data;
}

std::string Describe(const PeResource& r) {
  return r.type.ToString() + "/" + r.name.ToString() + "/" + std::to_string(r.language);
}

}  // namespace

int FuzzPeResources(const uint8_t* data, size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  PeResourceEditor editor;
  const Status st = editor.Load(file);
  if (!st.ok()) {
    LUMO_FUZZ_CHECK(st.code() == Status::Code::kCorruption, "unexpected failure: " + st.message());
    return 0;
  }
  // The packager edits only what the runtime can find the end of: the two read the same headers.
  const MemoryStream original(file);
  uint64_t image_end = 0;
  const Status located = FindImageEnd(original, &image_end);
  LUMO_FUZZ_CHECK(located.ok(), "the editor loads a file whose image end the locator refuses: " +
                                    located.message());
  for (const PeResource& r : editor.resources()) {
    LUMO_FUZZ_CHECK(editor.Find(r.type, r.name, r.language) == &r, "cannot find " + Describe(r));
    LUMO_FUZZ_CHECK(editor.FindAnyLanguage(r.type, r.name) != nullptr,
                    "no language of " + Describe(r));
  }
  std::vector<PeResource> read;
  LUMO_FUZZ_CHECK(ReadPeResources(file, &read).ok() && read.size() == editor.resources().size(),
                  "ReadPeResources reads otherwise");

  // The packager's edit: a version resource in the neutral language; the first resource removed.
  if (!editor.resources().empty()) {
    const PeResource first = editor.resources().front();
    LUMO_FUZZ_CHECK(editor.Remove(first.type, first.name, first.language),
                    "cannot remove " + Describe(first));
  }
  editor.Set(ResourceId::Number(kRtVersion), ResourceId::Number(1), kLanguageNeutral,
             std::string(size % 97, 'v'));
  std::string saved;
  if (!editor.Save(&saved).ok()) return 0;

  PeResourceEditor reloaded;
  const Status again = reloaded.Load(saved);
  LUMO_FUZZ_CHECK(again.ok(), "the saved file does not load: " + again.message());
  LUMO_FUZZ_CHECK(reloaded.resources().size() == editor.resources().size(),
                  "the saved file holds " + std::to_string(reloaded.resources().size()) +
                      " resources, not " + std::to_string(editor.resources().size()));
  for (size_t i = 0; i < editor.resources().size(); ++i) {
    LUMO_FUZZ_CHECK(SameResource(reloaded.resources()[i], editor.resources()[i]),
                    "resource " + Describe(editor.resources()[i]) + " changed on saving");
  }

  LUMO_FUZZ_CHECK(std::string_view(saved).ends_with(std::string_view(file).substr(image_end)),
                  "the bytes after the image did not follow it");
  return 0;
}

}  // namespace lumo::fuzz

LUMO_FUZZ_ENTRY(FuzzPeResources)
