// Base64 for the bridge, which moves the bytes of files as text: decoding what the page sends
// (a canvas image, say) and encoding a file the page reads.
//
// The decoder takes the standard alphabet of RFC 4648 and nothing else: the text must be the
// Base64 data alone. Four characters give three bytes; one or two "=" at the end of the last
// group of four drop the padding bytes; characters after the last complete group of four are
// ignored. A character outside the alphabet (a blank, a line break, a data-URL prefix) or an "="
// anywhere but the end of the last group fails the call with a message that names the character
// and its offset, instead of decoding arbitrary bits into the file.
// The functions keep no state; any thread may call them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/status.h"

namespace lumo {

// Decodes `text` into `*out`, replacing its contents. On failure `*out` is left empty and the
// Status (InvalidArgument) says which character at which offset (counted in bytes from 0) was
// refused. Empty text gives no bytes. Linear time; the output is sized once up front.
Status Base64Decode(std::string_view text, std::vector<uint8_t>* out);

// `bytes` in the standard alphabet with "=" padding and no line breaks, appended to `*out`.
void Base64Encode(std::string_view bytes, std::string* out);

}  // namespace lumo
