/*
 * Builds the variable service's settings from the board's "variableService" section, leaving each
 * absent key at the struct's default. A failStatus of 0 and any endlessNames other than "no",
 * "fresh" or "same" are reported through faults.fail.
 */
#include "sim/variable_service_config.hpp"

namespace vsim {

VariableServiceConfig parseVariableServiceConfig(const BoardConfig& board) {
    const Section section = board.section("variableService");
    VariableServiceConfig c;
    c.present = section.flagOr("present", true);
    const Section faults = section.object("faults");
    c.getFailsFrom = faults.numberOr("getFailsFrom", 0, ~0ull);
    c.nextNameFailsFrom = faults.numberOr("nextNameFailsFrom", 0, ~0ull);
    c.setFailsFrom = faults.numberOr("setFailsFrom", 0, ~0ull);
    c.failStatus = static_cast<u8>(faults.numberOr("failStatus", c.failStatus, 0xFF));
    // Status 0 would make an injected failure look like success to the program.
    if (c.failStatus == 0) faults.fail("failStatus", "expected a status other than 0, which means success");
    c.storeFull = faults.flagOr("storeFull", false);
    c.powerCutAfter = faults.numberOr("powerCutAfter", 0, ~0ull);
    const std::string endless = faults.textOr("endlessNames", "no");
    if (endless == "fresh")
        c.endlessNames = VariableServiceConfig::Endless::fresh;
    else if (endless == "same")
        c.endlessNames = VariableServiceConfig::Endless::same;
    else if (endless != "no")
        faults.fail("endlessNames", "expected \"no\", \"fresh\" or \"same\"");
    return c;
}

}  // namespace vsim
