// Command 32778, save the image as: the picture the view shows, exactly as
// last rendered and at the data's own size (a stereo picture at its own
// size), written as BMP, JPEG or PNG, with the scale bar drawn in while the
// view shows one.
#pragma once
#include <QString>

class CTurnsightView;
struct ViewerInfo;

// Asks for the path (filter BMP, JPEG, PNG; default extension ".bmp") and
// writes the view's display surface in the format the path's extension names
// (any letter case), else in the format of the chosen filter. Tells the user
// when the file could not be written. Returns the path written, empty when
// none was.
QString OnSaveImageAs(const CTurnsightView& view, const ViewerInfo& info);
// True while the view holds a current frame: the command's enabling.
bool CanSaveImage(const CTurnsightView& view);
