#include "tests/support/program_body.hpp"

namespace vtest {

vsim::RunResult runBody(vsim::VirtualBoard& board, const std::function<void(vq::Program&)>& body) {
    return vsim::runOnBoard(
        board,
        [&](vq::Machine& machine, int, const char* const*) {
            // The body runs where the program's own steps run: after the
            // start-up has set the text mode over what DOS left.
            machine.setVideoMode(3);
            vq::Program program{machine};
            body(program);
            machine.exitProgram(0);
        },
        {"test"});
}

}  // namespace vtest
