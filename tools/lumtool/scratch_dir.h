// A private scratch folder for a command's work area, so lumtool never shares
// the viewer's: "run-XXXXXX" in lumtool's own area of the temporary directory
// (TempWorkArea("lumtool")), locked while the run lives and removed with the
// object. Folders of runs that were killed are removed by the next run, by
// the viewer's rule for its work folders (core/platform/work_area.h).
#pragma once
#include <string>

#include "core/platform/work_area.h"

class ScratchDir {
 public:
  ScratchDir() { m_folder.Create(TempWorkArea("lumtool"), "run-"); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  // Empty when no folder could be made.
  const std::string& Path() const { return m_folder.Path(); }

 private:
  WorkFolder m_folder;
};
