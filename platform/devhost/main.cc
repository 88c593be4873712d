// haldenauth-devhost: the development host of the authentication service.
#include <cstdio>
#include <string>

#include "platform/devhost/DevHost.h"
#include "platform/devhost/DevHostOptions.h"

int main(int argc, char** argv) {
  devhost::DevHostOptions options;
  std::string error;
  if (!devhost::ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "haldenauth-devhost: %s\nTry 'haldenauth-devhost --help'.\n",
                 error.c_str());
    return devhost::kExitUsage;
  }
  if (options.help) {
    std::fputs(devhost::HelpText().c_str(), stdout);
    return devhost::kExitOk;
  }
  return devhost::RunDevHost(options);
}
