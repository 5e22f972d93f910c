// Where an executable's image ends, read from its headers: the appended
// archive begins exactly there. Windows PE files and the ELF files of the
// Linux runtime are understood. Stateless; any thread.
#pragma once

#include <cstdint>

#include "util/status.h"
#include "util/stream.h"

namespace lumo {

// PE: the largest PointerToRawData + SizeOfRawData over the sections with
// file data (0 without any), as DecodePeImage decodes the headers, with its
// checks: the resource editor reads the same end. ELF: the largest end over
// the ELF header, the program segments, the section contents and the section
// header table. Fails with Corruption when the headers are not a PE or ELF
// image or point outside `file`.
Status FindImageEnd(const InputStream& file, uint64_t* end);

}  // namespace lumo
