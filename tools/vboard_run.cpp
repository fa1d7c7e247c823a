/*
 * Runs a program on a board directory. A forked child sets VELQUARD_BOARD to the directory and
 * replaces itself with the program, and vboard waits and takes the program's status as its own.
 * nameDefaultRunBoard must rewrite the arguments before parsing, so that a run without DIR still
 * fills the required DIR option.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "sim/board_directory.hpp"
#include "tools/vboard_commands.hpp"

namespace vboard {

// For example, run -- velquard /R becomes run BOARD -- velquard /R, with BOARD taken from the
// environment. A run that names DIR has DIR second, not --, and is left unchanged.
void nameDefaultRunBoard(std::vector<std::string>& arguments) {
    if (arguments.size() >= 2 && arguments[0] == "run" && arguments[1] == "--")
        arguments.insert(arguments.begin() + 1, vsim::boardDirectoryFromEnvironment());
}

void addRunCommand(CLI::App& app, int& status) {
    auto* command = app.add_subcommand("run", "Run a program on a board: vboard run [DIR] -- PROGRAM ARGS... (without DIR, the board the programs use)");
    auto directory = std::make_shared<std::string>();
    auto program = std::make_shared<std::vector<std::string>>();
    command->add_option("DIR", *directory, "Board directory")->required();
    command->add_option("PROGRAM", *program, "The program and its arguments, after --")->required();
    command->callback([directory, program, &status] {
        if (!std::filesystem::is_directory(*directory)) {
            std::cerr << "vboard: " << *directory << ": no such board directory\n";
            status = vsim::statusBoardError;
            return;
        }
        std::vector<char*> argv;
        for (std::string& a : *program) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            setenv("VELQUARD_BOARD", directory->c_str(), 1);
            execvp(argv[0], argv.data());
            std::cerr << "vboard: cannot start " << argv[0] << ": " << std::strerror(errno) << '\n';
            // 127 is the status a shell gives a command it cannot start. _exit leaves the forked
            // copy without running exit handlers.
            _exit(127);
        }
        int wstatus = 0;
        if (child < 0 || waitpid(child, &wstatus, 0) < 0) {
            std::cerr << "vboard: cannot run " << argv[0] << '\n';
            status = vsim::statusBoardError;
            return;
        }
        // A normal exit passes its code through. A kill by a signal gives 128 plus the signal
        // number, so SIGKILL (9) gives 137.
        status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    });
}

}  // namespace vboard
