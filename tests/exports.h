// The library's exports as tests/exports.def lists them, for a test that
// must call every one: it calls them through a CallLog, which notes each one
// called, and exports_without_a_case says which listed ones it left out.
#ifndef TARN_TESTS_EXPORTS_H
#define TARN_TESTS_EXPORTS_H

#include <array>
#include <cstddef>
#include <set>
#include <string>
#include <utility>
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

inline constexpr std::size_t kExportCount = 0
#define TARN_EXPORT(name) +1
#include "exports.def"
#undef TARN_EXPORT
    ;

// Calls exports and notes which it called, so that what a test says it
// covers is what it ran. No heap: the no-heap test calls through it while it
// counts allocations.
class CallLog {
 public:
  template <typename... Params, typename... Args>
  void operator()(void (*function)(Params...), Args&&... args) {
    note(export_address(function));
    function(std::forward<Args>(args)...);
  }

  std::vector<ExportAddress> called() const {
    return {seen_.begin(), seen_.begin() + static_cast<std::ptrdiff_t>(count_)};
  }

 private:
  void note(ExportAddress address) {
    for (std::size_t i = 0; i < count_; ++i) {
      if (seen_[i] == address) return;
    }
    // Anything beyond the table's size is not an export and stays unnoted.
    if (count_ < seen_.size()) seen_[count_++] = address;
  }

  std::array<ExportAddress, kExportCount> seen_{};
  std::size_t count_ = 0;
};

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
