// The library's exports as tests/exports.def lists them, for a test that
// must call every one: it names the export each of its cases calls, and
// exports_without_a_case says which listed ones it left out.
#ifndef TARN_TESTS_EXPORTS_H
#define TARN_TESTS_EXPORTS_H

#include <set>
#include <string>
#include <vector>

#include "tarn_math.h"

namespace tarn_test {

// An export's address, whatever its signature, for comparing.
using ExportAddress = void (*)();
template <typename Function>
ExportAddress export_address(Function* function) {
  return reinterpret_cast<ExportAddress>(function);
}

struct Export {
  const char* name;
  ExportAddress address;
};

inline const std::vector<Export>& exports() {
  static const std::vector<Export> table = {
#define TARN_EXPORT(name) {#name, export_address(&name)},
#include "exports.def"
#undef TARN_EXPORT
  };
  return table;
}

// The names of the listed exports that no case calls, space-separated
// (empty when every one has a case).
inline std::string exports_without_a_case(const std::vector<ExportAddress>& called) {
  const std::set<ExportAddress> have(called.begin(), called.end());
  std::string missing;
  for (const Export& e : exports()) {
    if (have.count(e.address) == 0) missing += std::string(missing.empty() ? "" : " ") + e.name;
  }
  return missing;
}

}  // namespace tarn_test

#endif  // TARN_TESTS_EXPORTS_H
