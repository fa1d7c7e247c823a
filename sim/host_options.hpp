// The two questions the Linux host answers itself, before any run: --help
// and --version, each as the only argument. The DOS program's command line
// knows neither (it would take them as an image's name), and stays as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vsim {

// The answer to print (exit status 0), or none when the arguments are the program's.
// `program` is the name it was started as; `title` the edition's title.
std::optional<std::string> hostAnswer(const std::vector<std::string>& arguments, std::string_view program,
                                      std::string_view title);

}  // namespace vsim
