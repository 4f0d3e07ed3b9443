#include "ui/pages/UIArchive.h"

// Defined by the assembler file that includes the packed archive.
extern "C" const uint8_t qrv_ui_archive_begin[];
extern "C" const uint8_t qrv_ui_archive_end[];

namespace Controllers {

std::span<const uint8_t> uiArchiveData() {
  return {qrv_ui_archive_begin, static_cast<size_t>(qrv_ui_archive_end - qrv_ui_archive_begin)};
}

}  // namespace Controllers
