/*
 * Feeds each password byte to the key update in order.
 */
#include "archive/pkware_cipher.h"

namespace lumo {

PkwareCipher::PkwareCipher(std::string_view password) {
  for (char c : password) Update(static_cast<uint8_t>(c));
}

}  // namespace lumo
