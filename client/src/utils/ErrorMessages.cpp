#include "utils/ErrorMessages.h"

namespace Utils {

// The table of texts per code comes with the translated messages; until then
// every code gets the same sentence with its number.
std::string webErrorMessage(int code) {
  return "The request to the Quorvane service failed (error " + std::to_string(code) + ").";
}

}  // namespace Utils
