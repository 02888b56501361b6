// Command, control, dialog and resource numbers. Widgets carry their number in
// the "ctrlId" property (and an object name "id<number>") so tests can find them.
#pragma once

// Commands.
constexpr int ID_FILE_NEW = 57600;
constexpr int ID_FILE_OPEN = 57601;
constexpr int ID_FILE_SAVE = 57603;
constexpr int ID_FILE_PRINT_SETUP = 57606;
constexpr int ID_FILE_PRINT = 57607;
constexpr int ID_FILE_MRU_FIRST = 57616;
constexpr int ID_FILE_MRU_LAST = 57631;
constexpr int ID_EDIT_COPY = 57634;
constexpr int ID_EDIT_CUT = 57635;
constexpr int ID_EDIT_PASTE = 57637;
constexpr int ID_EDIT_UNDO = 57643;
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_APP_EXIT = 57665;
constexpr int ID_NEXT_PANE = 57680;
constexpr int ID_PREV_PANE = 57681;
constexpr int ID_VIEW_TOOLBAR = 59392;
constexpr int ID_VIEW_STATUS_BAR = 59393;
constexpr int ID_VIEW_CROSSHAIR = 32774;
constexpr int ID_VIEW_FIT = 32775;
constexpr int ID_SAVE_IMAGE_AS = 32778;
constexpr int ID_COLOR_TONE = 32780;
constexpr int ID_CREATE_SELF_EXTRACT = 32782;
constexpr int ID_SAVE_DATA_AS = 32783;
constexpr int ID_BATCH_EXPORT = 32784;
constexpr int ID_DATA_CONVERT = 32785;
constexpr int ID_EXPORT_WEB_PAGE = 32801;  // the data set as a web page
constexpr int ID_EXPORT_VIDEO = 32802;     // a turn as a video
constexpr int ID_VIEW_ZOOM_IN = 32803;
constexpr int ID_VIEW_ZOOM_OUT = 32804;
constexpr int ID_VIEW_ZOOM_RESET = 32805;
constexpr int ID_VIEW_FULL_SCREEN = 32806;
constexpr int ID_VIEW_WHEEL_TURNS = 32807;  // the plain wheel turns the object
// Stereo view: off, the four modes (in StereoMode's order), the tool-bar
// toggle, and the parallax choices.
constexpr int ID_STEREO_OFF = 32810;
constexpr int ID_STEREO_MODE_FIRST = 32811;  // 32811..32814
constexpr int ID_STEREO_TOGGLE = 32816;
constexpr int ID_STEREO_PARALLAX_FIRST = 32820;  // one per kStereoParallaxChoices
// Calibration, the scale bar (on/off and its corner, in ScaleBarCorner's
// order) and the measuring tool.
constexpr int ID_VIEW_CALIBRATE = 32850;
constexpr int ID_VIEW_SCALE_BAR = 32851;
constexpr int ID_SCALE_BAR_CORNER_FIRST = 32852;  // 32852..32855
constexpr int ID_VIEW_MEASURE = 32856;

// Status bar indicators.
constexpr int ID_INDICATOR_STORE = 61446;
constexpr int ID_INDICATOR_KANA = 59142;
constexpr int ID_INDICATOR_CAPS = 59137;
constexpr int ID_INDICATOR_NUM = 59138;
constexpr int ID_INDICATOR_SCRL = 59139;
constexpr int ID_INDICATOR_CALIBRATION = 32857;  // the calibration in use

// Dialog buttons.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// Resources.
constexpr int IDR_MAINFRAME = 128;  // menu, tool bar, accelerators, document template
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_EXPAND = 131;
constexpr int IDD_CONTROL_PANEL = 133;
constexpr int IDD_SAVE_DATA = 152;
constexpr int IDD_COLOR_TONE = 140;
constexpr int IDD_COLOR_UPDATE = 155;
constexpr int IDD_SELF_EXTRACT = 146;

// Control panel controls.
constexpr int IDC_DIAL = 1001;
constexpr int IDC_STEP_BACK = 1002;
constexpr int IDC_STEP_FORWARD = 1003;
constexpr int IDC_FRAME_SLIDER = 1005;
constexpr int IDC_TILT_0 = 1010;  // 1010..1014
constexpr int IDC_INFO = 1016;
constexpr int IDC_PLAY_BACK = 1019;
constexpr int IDC_PLAY_FORWARD = 1020;
constexpr int IDC_STOP = 1021;
constexpr int IDC_INTERVAL = 1022;

// Expansion dialog controls.
constexpr int IDC_EXPAND_PROGRESS = 1000;
constexpr int IDC_EXPAND_TEXT = 1009;

// Data save dialog controls.
constexpr int IDC_SAVE_DATA_PROGRESS = 1000;
constexpr int IDC_SAVE_DATA_TEXT = 1009;

// Colour tone dialog controls and its "All update" result.
constexpr int IDC_TONE_HUE = 1001;
constexpr int IDC_TONE_BRIGHTNESS = 1002;
constexpr int IDC_TONE_CONTRAST = 1004;
constexpr int IDC_TONE_SATURATION = 1005;
constexpr int IDC_TONE_HUE_TEXT = 1009;
constexpr int IDC_TONE_SATURATION_TEXT = 1064;
constexpr int IDC_TONE_BRIGHTNESS_TEXT = 1011;
constexpr int IDC_TONE_CONTRAST_TEXT = 1012;
constexpr int IDC_TONE_RESET = 1017;
constexpr int IDC_TONE_PREVIEW = 1018;
constexpr int IDC_TONE_ALL_UPDATE = 1019;
constexpr int ID_ALL_UPDATE_RESULT = 102;

// Colour update dialog controls.
constexpr int IDC_UPDATE_PROGRESS = 1000;
constexpr int IDC_UPDATE_TEXT = 1009;
// Self-extract dialog controls.
constexpr int IDC_SELF_EXTRACT_PROGRESS = 1000;
constexpr int IDC_SELF_EXTRACT_PATH = 1009;
constexpr int IDC_SELF_EXTRACT_COUNT = 1064;

// Cursors.
constexpr int IDR_CURSOR_TILT = 143;
constexpr int IDR_CURSOR_HAND = 144;
constexpr int IDR_CURSOR_GRAB = 145;

// Angle dial's entry field (a child of the dial).
constexpr int IDC_DIAL_EDIT = 1004;

// Control panel button pictures (normal, hover, pressed).
constexpr int IDB_STEP_BACK = 139;
constexpr int IDB_STEP_BACK_HOVER = 135;
constexpr int IDB_STEP_BACK_PRESSED = 136;
constexpr int IDB_STEP_FORWARD = 137;
constexpr int IDB_STEP_FORWARD_HOVER = 138;
constexpr int IDB_STEP_FORWARD_PRESSED = 134;
constexpr int IDB_PLAY_BACK = 159;
constexpr int IDB_PLAY_BACK_HOVER = 160;
constexpr int IDB_PLAY_BACK_PRESSED = 156;
constexpr int IDB_STOP = 164;
constexpr int IDB_STOP_HOVER = 163;
constexpr int IDB_STOP_PRESSED = 162;
constexpr int IDB_PLAY_FORWARD = 161;
constexpr int IDB_PLAY_FORWARD_HOVER = 157;
constexpr int IDB_PLAY_FORWARD_PRESSED = 158;

// Save-as options panel (template 150) of CSaveAsDlg.
constexpr int IDD_SAVE_AS_OPTIONS = 150;
constexpr int IDC_SAVEAS_SIZE = 1020;
constexpr int IDC_SAVEAS_FORMAT = 1021;
constexpr int IDC_SAVEAS_RESIZE_X = 1024;
constexpr int IDC_SAVEAS_RESIZE_Y = 1025;

// Batch export dialog.
constexpr int IDD_BATCH_EXPORT = 153;
constexpr int IDC_EXPORT_PROGRESS = 1000;
constexpr int IDC_EXPORT_BROWSE = 1002;
constexpr int IDC_EXPORT_TEXT = 1009;
constexpr int IDC_EXPORT_SIZE = 1020;
constexpr int IDC_EXPORT_FOLDER = 1021;
constexpr int IDC_EXPORT_FORMAT = 1022;
constexpr int IDC_EXPORT_ROTATE = 1023;
constexpr int IDC_EXPORT_RESIZE_X = 1024;
constexpr int IDC_EXPORT_RESIZE_Y = 1025;
