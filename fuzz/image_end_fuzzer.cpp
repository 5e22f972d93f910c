// Fuzz target of the image-end locator: the input is an executable, PE or ELF, read where its
// headers point. An image end the locator accepts lies inside the file, whichever the format:
// both formats' headers are checked against the file's size. A second reading gives the same.
#include <string>

#include "archive/image_end.h"
#include "fuzz_support.h"
#include "util/stream.h"

namespace lumo::fuzz {

int FuzzImageEnd(const uint8_t* data, size_t size) {
  const MemoryStream file(std::vector<uint8_t>(data, data + size));
  uint64_t end = 0;
  const Status st = FindImageEnd(file, &end);
  if (!st.ok()) {
    LUMO_FUZZ_CHECK(st.code() == Status::Code::kCorruption, "unexpected failure: " + st.message());
    return 0;
  }
  LUMO_FUZZ_CHECK(end <= size, "image end " + std::to_string(end) + " past the file's " +
                                   std::to_string(size) + " bytes");
  uint64_t again = 0;
  LUMO_FUZZ_CHECK(FindImageEnd(file, &again).ok() && again == end, "a second reading differs");
  return 0;
}

}  // namespace lumo::fuzz

LUMO_FUZZ_ENTRY(FuzzImageEnd)
