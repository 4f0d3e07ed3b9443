// The script object "Whiteboard": the drawing tools over the shared
// whiteboard or a shared screen (tool, colour, undo, erase, arrows, the
// toolbar, the board's size, others' permission to draw) and saving a
// picture of it. It holds nothing: each method looks the running
// conference's whiteboard controller up at the call and does nothing
// (answering undefined) while no conference runs. The controller's
// "meeting-screensharing-whiteboard-change" tells the pages to read again.
//
// Threading: UI thread. Made and kept by the screen-sharing script object.
#pragma once

#include <string>

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace OM {

class Whiteboard : public sciter::om::asset<Whiteboard> {
 public:
  uie::Value getState();
  void setTool(uie::Value tool);
  void setColor(uie::Value color);
  void clear(uie::Value all);
  void deleteArrows(uie::Value all);
  void undo();
  void getWhiteboardSnapshot();
  void setAnnotationsAllowed(uie::Value allowed);
  void showToolbar(uie::Value visible);
  void setSize(uie::Value width, uie::Value height);
  // file: the token of the page's save-dialog choice; format: its extension.
  void setFileReady(uie::Value file, uie::Value format);
  void saveTool();
  void restoreTool();

  // The script names of the tools: "pen" 1, "eraser" 2, "arrow" 3, any
  // other text 0 (exact, case-sensitive); any other number is "none".
  static int32_t toolNumber(const std::string& name);
  static std::string toolName(int32_t tool);

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~Whiteboard() override = default;
};

}  // namespace OM
