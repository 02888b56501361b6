// Commands 32783 (save the open data under a new name) and 32785 (convert
// another data file): the file dialogs with the image options, then the
// data save dialog.
#pragma once
#include <QString>

class CTurnsightView;
struct ViewerInfo;

// Asks for the destination ("ＬＵＭデータの保存", presets from the open
// data) and writes the frame store into it. Returns the path written when
// every frame was saved: the document is then no longer modified. Empty on
// Cancel (in the file dialog or during the save) and when anything failed
// (told).
QString OnSaveDataAs(CTurnsightView* view, const ViewerInfo& info);
// Asks for the source ("変化元ＬＵＭデータ") and the destination
// ("変化先ＬＵＭデータ", presets from the source's header) and converts; a
// destination that is the source or the open data is refused with a message.
// Returns the path written when the conversion ran to its end, else empty.
QString OnDataConvert(CTurnsightView* view, const ViewerInfo& info);
// Command 32783's enabling: the view holds a current frame.
bool CanSaveData(const CTurnsightView& view);
