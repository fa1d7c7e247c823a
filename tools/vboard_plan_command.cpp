/*
 * Adds the plan subcommand. It parses a board directory, an image and the utility's own options,
 * gets the plan from makePlan, and prints it as text or as JSON. The command's status comes from
 * planStatus. An SVG is drawn only after the plan has been printed and the status set, so a failed
 * SVG write throws with both already done.
 */
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "tools/flash_svg.hpp"
#include "tools/vboard_commands.hpp"
#include "tools/vboard_plan.hpp"

namespace vboard {

namespace {

// The velquard built beside this vboard.
std::string siblingProgram() {
    std::error_code error;
    // /proc/self/exe names this running executable on Linux. If it cannot be read, the bare name
    // velquard is answered instead of a path beside vboard.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("velquard") : (self.parent_path() / "velquard").string();
}

}  // namespace

void addPlanCommand(CLI::App& app, int& status) {
    auto* command = app.add_subcommand(
        "plan", "What an update would do on a board, without changing it: vboard plan DIR IMAGE [utility options]");
    struct Options {
        std::string board;
        std::string image;
        std::vector<std::string> utility;
        std::string program;
        bool json = false;
        std::string svg;
    };
    // The options live behind a shared pointer so they outlive this function: CLI11 writes into
    // them during parsing, and the callback reads them later through its own copy of the pointer.
    auto o = std::make_shared<Options>();
    command->add_option("DIR", o->board, "Board directory")->required();
    command->add_option("IMAGE", o->image, "The image file the update would take")->required();
    command->add_option("OPTIONS", o->utility, "The utility's options, as given to it (/R, /NR, \\NoId, ...)");
    command->add_option("--program", o->program, "The program to plan with (default: the velquard beside vboard)");
    command->add_flag("--json", o->json, "Print the plan as JSON");
    command->add_option("--svg", o->svg, "Also draw the flash and the blocks each chip would have erased and written, into this SVG file");
    command->callback([o, &status] {
        const Plan plan = makePlan(o->board, o->image, o->utility, o->program.empty() ? siblingProgram() : o->program);
        if (o->json)
            std::cout << planJson(plan).dump(2) << '\n';
        else
            std::cout << planText(plan);
        status = planStatus(plan);
        if (!o->svg.empty()) {
            if (const auto failure = writeSvg(o->svg, planPicture(plan, o->board))) throw std::runtime_error(*failure);
        }
    });
}

}  // namespace vboard
