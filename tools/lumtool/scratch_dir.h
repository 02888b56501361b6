// A private scratch folder for a command's work area, so lumtool never shares
// the viewer's; removed with the object.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/datafile/turnsight_doc.h"

class ScratchDir {
 public:
  ScratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumtool-XXXXXX";
    if (char* made = ::mkdtemp(tmpl.data())) m_strPath = made;
  }
  ~ScratchDir() {
    if (!m_strPath.empty()) CTurnsightDoc::DeleteTree(m_strPath);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  // Empty when no folder could be made.
  const std::string& Path() const { return m_strPath; }

 private:
  std::string m_strPath;
};
