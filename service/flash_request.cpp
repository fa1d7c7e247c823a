/*
 * Reads the part name that a probe answer leaves in the FlashRequest, stopping at its first zero
 * byte or at the block's end.
 */
#include "service/flash_request.hpp"

namespace vq {

std::string_view FlashRequest::partName() const {
    const char* const name = reinterpret_cast<const char*>(bytes_.data() + partNameOffset);
    const void* const zero = std::memchr(name, 0, partNameBytes);
    const std::size_t length = zero == nullptr ? partNameBytes : static_cast<std::size_t>(static_cast<const char*>(zero) - name);
    return {name, length};
}

}  // namespace vq
