// File dialogs start in the folder last used for their kind of file; each
// kind keeps its own folder, remembered between runs.
#pragma once
#include <QString>

class QFileDialog;

enum class FolderKind { Open, SavePicture, SaveData, Export, WebPage, Video, Bundle };

// Starts the dialog in the kind's last folder, when it still exists, and
// remembers the folder of what the user accepts in it (the chosen folder
// itself for a folder dialog). Call before exec().
void UseLastFolder(QFileDialog& dialog, FolderKind kind);

// The kind's remembered folder; empty before any was chosen.
QString LastFolder(FolderKind kind);
