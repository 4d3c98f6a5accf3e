/*
 * Passes all arguments, program name included, to cli::main and returns its result.
 */
#include <string>
#include <vector>

#include "cli/cli.h"

int main(int argc, char** argv) {
  return kavix::cli::main(std::vector<std::string>(argv, argv + argc));
}
