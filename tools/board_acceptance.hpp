// Whether a board would accept an image: the utility's own update checks,
// run in-process on a copy of the board that is never saved.
#pragma once

#include <ostream>
#include <string>

namespace vboard {

// Prints the verdict and the lines the utility showed; true when accepted.
bool reportAcceptance(const std::string& boardDirectory, const std::string& imageFile, std::ostream& out);

}  // namespace vboard
