#pragma once
// The shipped catalogue, read once from the build tree for every test that needs it.

#include "symbols/catalogue.h"

namespace corvane::symbols::test {

const Catalogue& shippedCatalogue();
std::string readText(const std::string& path);

}  // namespace corvane::symbols::test
