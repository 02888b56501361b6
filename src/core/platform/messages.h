// The texts the core shows to the user (messages of the document and the
// jobs, the data's description in the control panel), each in Japanese and
// English, and the language they are given in. The viewer and lumtool choose
// the language once at start-up with the same rule.
#pragma once
#include <string>

enum class Language { Japanese, English };

enum class MessageId {
  // Opening a data file.
  HeaderUnreadable,
  CannotOpen,
  // The reasons added to CannotOpen.
  NotFound,
  AccessDenied,
  IsFolder,
  NotAFile,
  UnknownFormat,  // %u: the format code
  TooLarge,
  NoRoom,  // %u: MB free on the work file's disk, MB the frames need
  NoWorkFile,
  // After an expansion. %u: declared count, frames placed.
  SomeShown,
  NoneShown,  // %u: declared count
  // One line per cause; %u: images.
  WhyUndecodable,
  WhyMissing,
  WhyWrongSize,  // %u: width, height, images
  WhyStoreWrite,
  WhyTempFile,
  WhyNoMemory,
  Surplus,  // %u: declared count, images beyond it
  // Refusals of a destination of saved data, shown before anything is written.
  DestIsSource,
  DestIsOpenData,
  DestIsWorkFile,
  // Failures of saving data, told once when the job has ended.
  SourceUnreadable,
  DestNotCreated,
  DestNotWritten,
  DestDiskFull,
  ImagesWritten,  // %u: images written, images handled
  // %u: the number of images lost for each reason.
  SaveUndecodable,
  SaveNotCopied,
  SaveCutShort,
  SaveMissing,
  SaveNoMemory,
  SaveNotRead,
  SaveNotScaled,
  SaveNotCreated,
  SaveNotEncoded,
  SaveNotAppended,
  // The work file.
  SeekError,
  NotSupported,
  // An output folder whose lock another job holds.
  FolderBusy,
  // The data's description: each label starts a line.
  InfoTaken,
  InfoImageSize,
  InfoMagnification,
  InfoComment,
  // Calibrations: the table's file, a typed value, a drawn line. Line starts
  // a refusal found on a line of the file (%u: the line's number).
  CalibrationLine,
  CalibrationNotANumber,
  CalibrationNotPositive,
  CalibrationNotFinite,
  CalibrationLineTooShort,  // %u: the shortest line, picture pixels
  CalibrationNoVersion,
  CalibrationUnknownVersion,
  CalibrationBadText,
  CalibrationNoValue,
  CalibrationExtraText,
  CalibrationDuplicate,
  CalibrationNotUtf8,
  // The measuring tool's note at a tilt other than 0 (%d: the tilt, degrees).
  MeasurePlaneNote,
  // A frame the pictures written from it could not be had from; %u: its
  // number (1 for the first).
  FrameUnreadable,
  FrameMissing,
  FrameUndecodable,
  FrameWrongSize,
  // Videos and animations.
  PictureTooLarge,    // %u: width, height, the largest picture in MB
  GifIntervalRaised,  // %u: the interval given, the one written (ms)
  Count_
};

// The text of id in the current language (printf formats where noted).
const char* Text(MessageId id);
// A text with %u fields filled in: Format(Text(MessageId::SomeShown), 13, 12).
std::string Format(const char* format, unsigned a, unsigned b = 0, unsigned c = 0, unsigned d = 0);
// The text of id in language.
const char* Text(MessageId id, Language language);

// The language Text() gives; Japanese until set.
Language CurrentLanguage();
void SetLanguage(Language language);

// The user's language from the environment: TURNSIGHT_LANG=ja|en first,
// otherwise the message locale (LANGUAGE unless the locale is C, then
// LC_ALL, LC_MESSAGES, LANG): Japanese for a Japanese locale, English for
// any other. getenv is passed in so tests can give their own environment.
Language LanguageFromEnvironment(const char* (*getenv)(const char*));
Language LanguageFromEnvironment();
