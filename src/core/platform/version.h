// The product's name and version, as --version prints them.
#pragma once
#include <string>

// "Turnsight 2.0": the name and the build's version.
std::string VersionLine();
