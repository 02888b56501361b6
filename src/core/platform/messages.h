// The texts the core shows to the user (messages of the document and the
// jobs, the data's description in the control panel), each in Japanese and
// English, and the language they are given in. The viewer and lumtool choose
// the language once at start-up with the same rule.
#pragma once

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
  // The data's description: each label starts a line.
  InfoTaken,
  InfoImageSize,
  InfoMagnification,
  InfoComment,
  Count_
};

// The text of id in the current language (printf formats where noted).
const char* Text(MessageId id);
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
