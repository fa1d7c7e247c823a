/*
 * Answers --help or --version for the host, and only when it is the sole argument after the
 * program name. Anything else, including --help alongside other arguments, gives nullopt, so the
 * DOS program's command line gets the arguments.
 */
#include "sim/host_options.hpp"

namespace vsim {

std::optional<std::string> hostAnswer(const std::vector<std::string>& arguments, std::string_view program,
                                      std::string_view title) {
    // arguments[0] is the program's own name, so exactly one real argument means a size of 2.
    if (arguments.size() != 2) return std::nullopt;
    // Drops any directory part. With no slash, find_last_of returns npos and npos + 1 wraps to 0,
    // keeping the whole name; "a/b/tool" gives "tool".
    const std::string name(program.substr(program.find_last_of('/') + 1));
    if (arguments[1] == "--version") return name + ": " + std::string(title) + ", on the virtual board (Linux host)\n";
    if (arguments[1] != "--help") return std::nullopt;
    // The usage text uses the name the program was started as, both in the usage line and in the
    // manual page reference at its end.
    return "Usage: " + name + " [Input or Output File Name] [Command]..\n" +
           "\n"
           "The BIOS update utility on a virtual board: programs the image FILE into the\n"
           "board's flash, or with /S saves the flash into FILE.\n"
           "\n"
           "Commands (after the file, each on its own; case matters):\n"
           "  /S /s \\Sphy    save the flash into the file instead of updating\n"
           "  /C /c          clear DMI data: program the image's DMI areas as they are\n"
           "  /R /r          reset the machine after the update\n"
           "  /NR /nr        no count-down and no power-off prompt: back to DOS, exit code 0\n"
           "  /X /x          do not check the image's firmware volumes\n"
           "  /D /d /E /e    accepted; change nothing\n"
           "  \\NoId          waive the identity, date, version, revision and size rules\n"
           "  \\NoOemId       carry the OEM identity over without comparing it\n"
           "  /? -? /h -h    the utility's own usage screen (as the only argument)\n"
           "\n"
           "The board: the directory VELQUARD_BOARD names, or the default board in\n"
           "${XDG_STATE_HOME:-~/.local/state}/velquard/board (made on first use).\n"
           "\n"
           "Exit status: the program's exit code (0 done, 1 a refusal or failure);\n"
           "2 the board cannot be used; 10 reset; 11 global reset (the usual end of an\n"
           "update); 12 power-off; 13 waiting for a key; 14 halted; 15 board fault;\n"
           "130 interrupted by Ctrl-C (recorded as a power cut).\n"
           "\n"
           "--help and --version are answered by this Linux host alone; see " +
           name + "(1).\n";
}

}  // namespace vsim
