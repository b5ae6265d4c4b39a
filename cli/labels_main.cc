// brightpost-labels: the labels job of the brightpost command, which runs this program
// with its own arguments ("brightpost [-C DIR] [--wait S] labels ..."); a program of its
// own so that only it loads the label engine's libraries. The command line is read again
// here exactly as the command read it.

#include <unistd.h>

#include <csignal>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/cmd_labels.h"

int main(int argc, char** argv) {
  namespace cli = brightpost::cli;
  std::ios::sync_with_stdio(false);
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<cli::CommandSpec> commands = {
      {"labels", cli::kLabelsSummary, [](CLI::App& sub) -> cli::RunFunction {
         auto args = std::make_shared<cli::LabelsArgs>();
         cli::AddLabelsOptions(sub, *args);
         return [args](cli::Context& context) { return cli::RunLabels(context, *args); };
       }}};
  const std::vector<std::string> args(argv, argv + argc);
  const int status = cli::Main(args, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1, commands);
  std::cout.flush();
  return std::cout ? status : cli::kExitFailure;
}
