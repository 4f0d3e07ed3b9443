// The process-wide list of native behaviour factories that windows search by
// the behaviour name a page's style sheet gives.
#pragma once

#include <string_view>

namespace sciter {

// Constructing a factory links it at the head of the list, so the newest comes
// first. Factories are static objects: they link themselves during static
// initialisation, on the main thread before any other thread exists, and are
// never unlinked; afterwards the list is only read.
//
// Hook for the UI engine layer: it adds the virtual operation that creates a
// behaviour for an element; until then a factory carries only its name.
class behavior_factory {
 public:
  explicit behavior_factory(const char* name);
  behavior_factory(const behavior_factory&) = delete;
  behavior_factory& operator=(const behavior_factory&) = delete;

  const char* name() const { return name_; }
  const behavior_factory* next() const { return next_; }

  static const behavior_factory* head() { return head_; }
  // The first factory of that name, or null.
  static const behavior_factory* find(std::string_view name);

 private:
  const char* name_;
  behavior_factory* next_;
  // Constant-initialised, so it is null before any factory is constructed.
  static constinit behavior_factory* head_;
};

}  // namespace sciter
