/*
 * Reads this process's environment and reshapes it for children, as a map or as entries.
 * exactEnvironment() builds on currentEnvironment() and uses empty values as removal marks, which
 * the Child constructor acts on.
 */
#include "support/environment.h"

extern char** environ;

namespace tavisk::testing {

std::map<std::string, std::string> currentEnvironment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::size_t eq = entry.find('=');
    // Split at the first equals sign, so A=b=c gives the name A and the value b=c.
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return env;
}

std::vector<std::string> currentEnvironmentWithout(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    bool drop = false;
    for (const std::string& name : names) {
      // The equals sign is part of the comparison: HOME drops HOME=/x but keeps HOMEPAGE=/x.
      if (entry.compare(0, name.size() + 1, name + "=") == 0) drop = true;
    }
    if (!drop) out.push_back(entry);
  }
  return out;
}

std::map<std::string, std::string> exactEnvironment(const std::vector<std::string>& environment) {
  std::map<std::string, std::string> env;
  // An empty value removes the variable: everything of ours goes unless the session names it.
  for (const auto& entry : currentEnvironment()) env[entry.first] = "";
  for (const std::string& entry : environment) {
    std::size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return env;
}

std::map<std::string, std::string> exactEnvironment(const std::vector<std::string>& environment,
                                                    const std::string& display) {
  std::map<std::string, std::string> env = exactEnvironment(environment);
  // Set last, so it wins over a DISPLAY among the entries.
  env["DISPLAY"] = display;
  return env;
}

}  // namespace tavisk::testing
