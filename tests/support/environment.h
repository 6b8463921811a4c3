#pragma once

// The environments a test hands its children: its own with changes, or exactly a session's.

#include <map>
#include <string>
#include <vector>

namespace tavisk::testing {

// This process's environment, by name.
std::map<std::string, std::string> currentEnvironment();

// This process's environment as "NAME=value" entries, the names given left out.
std::vector<std::string> currentEnvironmentWithout(const std::vector<std::string>& names);

// Child::Options::env that gives a child exactly this environment ("NAME=value" entries, as a
// desktop session hands out): every variable of ours that the entries do not name is removed.
std::map<std::string, std::string> exactEnvironment(const std::vector<std::string>& environment);
// The same, on the display.
std::map<std::string, std::string> exactEnvironment(const std::vector<std::string>& environment,
                                                    const std::string& display);

}  // namespace tavisk::testing
