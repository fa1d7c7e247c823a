#include "sim/devices.hpp"

namespace vsim {

void installDevices(VirtualBoard& board) {
    (void)board;
}

}  // namespace vsim
